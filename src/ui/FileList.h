#pragma once
// The three-column list of the current image folder; takes local files and folders dropped on it.
#include <filesystem>
#include <functional>
#include <vector>

#include <QTreeWidget>

class CFileList : public QTreeWidget {
    Q_OBJECT
public:
    using DropHandler = std::function<void(const std::vector<std::filesystem::path>&)>;

    explicit CFileList(QWidget* pParent = nullptr);
    void SetDropHandler(DropHandler handler) { m_onDrop = std::move(handler); }

    // Local paths carried by a drop, in the order given; other URLs are skipped.
    static std::vector<std::filesystem::path> LocalPaths(const QMimeData* pMime);

protected:
    void dragEnterEvent(QDragEnterEvent* pEvent) override;
    void dragMoveEvent(QDragMoveEvent* pEvent) override;
    void dropEvent(QDropEvent* pEvent) override;

private:
    DropHandler m_onDrop;
};
