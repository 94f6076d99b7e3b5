#pragma once
// The game of the open image, beside the list: its icon (PSP_GAME/ICON0.PNG), title, disc
// identifier and version, and one line naming what is missing or damaged. The window hides the
// panel while no image is open.
#include <QWidget>

class QLabel;
struct GameIdentity;

class CGamePanel : public QWidget {
    Q_OBJECT
public:
    // The size game icons are made in; larger pictures are scaled down to it.
    static constexpr int kIconWidth = 144;
    static constexpr int kIconHeight = 80;
    // Sides beyond this are not decoded: no icon is that large, and the picture would only
    // cost memory.
    static constexpr int kMaxIconSide = 1024;

    explicit CGamePanel(QWidget* pParent = nullptr);
    void Show(const GameIdentity& id);
    void Clear();

    QLabel* Icon() const { return m_pIcon; }
    QLabel* Title() const { return m_pTitle; }
    QLabel* DiscId() const { return m_pDiscId; }
    QLabel* Problem() const { return m_pProblem; }

private:
    QLabel* m_pIcon = nullptr;
    QLabel* m_pTitle = nullptr;
    QLabel* m_pDiscId = nullptr;
    QLabel* m_pProblem = nullptr;
};
