/*
 * Sets up the flat file list and handles what is dropped on it. Each drag event is judged by the
 * local paths it carries: none means it is ignored, otherwise it is accepted as a copy and, on the
 * drop, the paths go to the handler.
 */
#include "ui/FileList.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QUrl>

CFileList::CFileList(QWidget* pParent) : QTreeWidget(pParent) {
    setColumnCount(3);
    setHeaderLabels({QStringLiteral("fileName"), QStringLiteral("LBA"), QStringLiteral("size")});
    setColumnWidth(0, 300);
    setColumnWidth(1, 80);
    setColumnWidth(2, 100);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header()->setSectionsMovable(false);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Makes a right click arrive as the customContextMenuRequested signal, for the owner to
    // answer.
    setContextMenuPolicy(Qt::CustomContextMenu);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
}

std::vector<std::filesystem::path> CFileList::LocalPaths(const QMimeData* pMime) {
    std::vector<std::filesystem::path> paths;
    if (!pMime || !pMime->hasUrls()) return paths;
    for (const QUrl& url : pMime->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) paths.emplace_back(url.toLocalFile().toStdString());
    return paths;
}

void CFileList::dragEnterEvent(QDragEnterEvent* pEvent) {
    if (LocalPaths(pEvent->mimeData()).empty()) {
        pEvent->ignore();
        return;
    }
    // Always a copy, whatever the source proposes: a source told "move" might delete its files
    // afterwards.
    pEvent->setDropAction(Qt::CopyAction);
    pEvent->accept();
}

// Overridden too, because the base class would judge the position by its items and could refuse
// the drop.
void CFileList::dragMoveEvent(QDragMoveEvent* pEvent) {
    if (LocalPaths(pEvent->mimeData()).empty()) {
        pEvent->ignore();
        return;
    }
    pEvent->setDropAction(Qt::CopyAction);
    pEvent->accept();
}

void CFileList::dropEvent(QDropEvent* pEvent) {
    std::vector<std::filesystem::path> paths = LocalPaths(pEvent->mimeData());
    if (paths.empty()) {
        pEvent->ignore();
        return;
    }
    pEvent->setDropAction(Qt::CopyAction);
    // Answered before the handler runs; with no handler set the drop is accepted and nothing
    // follows.
    pEvent->accept();
    if (m_onDrop) m_onDrop(paths);
}
