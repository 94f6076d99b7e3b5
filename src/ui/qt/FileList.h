#pragma once
// The three-column list of the current image folder, with grid lines and full-row selection;
// takes local files and folders dropped on it and shows, while they are dragged over it,
// where they will go or why they cannot.
#include <filesystem>
#include <functional>
#include <vector>

#include <QTreeWidget>

class QLabel;

class CFileList : public QTreeWidget {
    Q_OBJECT
public:
    using DropHandler = std::function<void(const std::vector<std::filesystem::path>&)>;

    explicit CFileList(QWidget* pParent = nullptr);
    void SetDropHandler(DropHandler handler) { m_onDrop = std::move(handler); }
    // Whether drops are taken now, and the line shown while dragging: the folder they go into,
    // or the reason they are refused.
    void SetDropTarget(bool bAccepts, const QString& strHint);
    bool AcceptsDrops() const { return m_bAcceptsDrops; }
    // The line shown while something is dragged over the list (hidden otherwise).
    QLabel* DropHint() const { return m_pHint; }

    // Local paths carried by a drop, in the order given; other URLs are skipped.
    static std::vector<std::filesystem::path> LocalPaths(const QMimeData* pMime);

signals:
    // Shift+F10 or the menu key: the context menu for the selected rows, at pos (viewport).
    void menuRequested(const QPoint& pos);

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void dragEnterEvent(QDragEnterEvent* pEvent) override;
    void dragMoveEvent(QDragMoveEvent* pEvent) override;
    void dragLeaveEvent(QDragLeaveEvent* pEvent) override;
    void dropEvent(QDropEvent* pEvent) override;

private:
    void ShowHint(bool bShow);

    DropHandler m_onDrop;
    bool m_bAcceptsDrops = false;
    QLabel* m_pHint = nullptr;
};
