#pragma once
// The game of the open image, beside the list: its icon, title, disc identifier and version,
// and one line naming what is missing or damaged (what it shows is decided by
// ZOLT_MakeGamePanel). The window hides the panel while no image is open.
#include <cstdint>
#include <vector>

#include <QPixmap>
#include <QWidget>

#include "ui/logic/GamePanelData.h"

class QLabel;

class CGamePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIconWidth = kGameIconWidth;
    static constexpr int kIconHeight = kGameIconHeight;

    explicit CGamePanel(QWidget* pParent = nullptr);
    void Show(const GamePanelData& data);
    void Clear();

    // The picture of PNG bytes; null when they cannot be decoded.
    static QPixmap Decode(const std::vector<uint8_t>& png);

    QLabel* Icon() const { return m_pIcon; }
    QLabel* Title() const { return m_pTitle; }
    QLabel* DiscId() const { return m_pDiscId; }
    QLabel* Problem() const { return m_pProblem; }

private:
    void FitHeight();

    QLabel* m_pIcon = nullptr;
    QLabel* m_pTitle = nullptr;
    QLabel* m_pDiscId = nullptr;
    QLabel* m_pProblem = nullptr;
};
