#pragma once
// The number box: a prompt, a decimal and a hexadecimal field kept in step, the maximum under
// them, OK and Cancel.
#include <QDialog>

#include "ui/logic/InputBoxLogic.h"

class QLabel;
class QLineEdit;

class CInputBox : public QDialog {
    Q_OBJECT
public:
    CInputBox(const std::string& strCaption, const std::string& strPrompt, uint32_t nInitial, uint32_t nMax,
              ENumberKind eKind = ENumberKind::Offset, QWidget* pParent = nullptr);

    // The value shown; after OK, the result.
    uint32_t Value() const { return m_logic.Value(); }

protected:
    // Opens with the decimal field's text selected, so typing replaces it.
    void showEvent(QShowEvent* pEvent) override;

private:
    void OnDecEdited(const QString& strText);
    void OnHexEdited(const QString& strText);
    void ShowTexts();

    CInputBoxLogic m_logic;
    QLineEdit* m_pDec;
    QLineEdit* m_pHex;
    QLabel* m_pLimit;
};
