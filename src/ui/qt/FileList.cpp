#include "ui/qt/FileList.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QUrl>

#include "ui/logic/UiTexts.h"

namespace {

// Grid lines: each cell closes its right and bottom edge, as a report list draws them.
class CGridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* pPainter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(pPainter, option, index);
        pPainter->save();
        pPainter->setPen(option.palette.color(QPalette::Mid));
        pPainter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        pPainter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        pPainter->restore();
    }
};

}  // namespace

CFileList::CFileList(QWidget* pParent) : QTreeWidget(pParent) {
    setColumnCount(3);
    setHeaderLabels({QString::fromUtf8(ZT(ui_text::kColumnName)), QString::fromUtf8(ui_text::kColumnLba),
                     QString::fromUtf8(ZT(ui_text::kColumnSize))});
    setColumnWidth(0, 300);
    setColumnWidth(1, 80);
    setColumnWidth(2, 100);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header()->setSectionsMovable(false);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setIndentation(0);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new CGridDelegate(this));
    setContextMenuPolicy(Qt::CustomContextMenu);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);

    m_pHint = new QLabel(viewport());
    m_pHint->setObjectName(QStringLiteral("dropHint"));
    m_pHint->setAlignment(Qt::AlignCenter);
    m_pHint->setAutoFillBackground(true);
    // Its own colours: inside the list it would take the list's roles (base and text) instead.
    m_pHint->setBackgroundRole(QPalette::Window);
    m_pHint->setForegroundRole(QPalette::WindowText);
    m_pHint->setMargin(4);
    m_pHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_pHint->hide();
}

void CFileList::SetDropTarget(bool bAccepts, const QString& strHint) {
    m_bAcceptsDrops = bAccepts;
    m_pHint->setText(strHint);
    QPalette pal = m_pHint->palette();
    pal.setColor(QPalette::Window, bAccepts ? pal.color(QPalette::Highlight) : QColor(190, 40, 40));
    pal.setColor(QPalette::WindowText, bAccepts ? pal.color(QPalette::HighlightedText) : QColor(Qt::white));
    m_pHint->setPalette(pal);
}

void CFileList::ShowHint(bool bShow) {
    if (bShow) {
        const int nHeight = m_pHint->sizeHint().height();
        m_pHint->setGeometry(0, viewport()->height() - nHeight, viewport()->width(), nHeight);
        m_pHint->raise();
    }
    m_pHint->setVisible(bShow);
}

std::vector<std::filesystem::path> CFileList::LocalPaths(const QMimeData* pMime) {
    std::vector<std::filesystem::path> paths;
    if (!pMime || !pMime->hasUrls()) return paths;
    for (const QUrl& url : pMime->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) paths.emplace_back(url.toLocalFile().toStdString());
    return paths;
}

void CFileList::keyPressEvent(QKeyEvent* pEvent) {
    const Qt::KeyboardModifiers mods = pEvent->modifiers() & ~Qt::KeypadModifier;
    if ((pEvent->key() == Qt::Key_F10 && mods == Qt::ShiftModifier) || pEvent->key() == Qt::Key_Menu) {
        // At the current row, or at the top of the list when no row has the focus.
        const QTreeWidgetItem* pCurrent = currentItem();
        const QRect row = pCurrent ? visualItemRect(pCurrent) : QRect();
        emit menuRequested(row.isValid() ? QPoint(row.left() + 20, row.center().y()) : QPoint(20, 10));
        return;
    }
    QTreeWidget::keyPressEvent(pEvent);
}

// A drag that carries local files is taken in so its hint shows; it is refused (the
// platform's "no drop" cursor) when the image cannot take files now.
void CFileList::dragEnterEvent(QDragEnterEvent* pEvent) {
    if (LocalPaths(pEvent->mimeData()).empty()) {
        pEvent->ignore();
        return;
    }
    ShowHint(true);
    pEvent->setDropAction(Qt::CopyAction);
    pEvent->accept();
}

void CFileList::dragMoveEvent(QDragMoveEvent* pEvent) {
    if (!m_bAcceptsDrops || LocalPaths(pEvent->mimeData()).empty()) {
        pEvent->ignore();
        return;
    }
    pEvent->setDropAction(Qt::CopyAction);
    pEvent->accept();
}

void CFileList::dragLeaveEvent(QDragLeaveEvent* pEvent) {
    ShowHint(false);
    QTreeWidget::dragLeaveEvent(pEvent);
}

void CFileList::dropEvent(QDropEvent* pEvent) {
    ShowHint(false);
    std::vector<std::filesystem::path> paths = LocalPaths(pEvent->mimeData());
    if (paths.empty()) {
        pEvent->ignore();
        return;
    }
    pEvent->setDropAction(Qt::CopyAction);
    pEvent->accept();
    if (m_onDrop) m_onDrop(paths);
}
