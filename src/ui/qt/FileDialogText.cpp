#include "file/ZOLT_Lang.h"
#include "ui/qt/FileDialogText.h"

#include <algorithm>

#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QTreeView>

namespace {

// The columns of QFileSystemModel.
enum { kName = 0, kSize = 1, kType = 2, kDate = 3 };

class CChineseFileColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int nRole) const override {
        const QVariant value = QIdentityProxyModel::data(index, nRole);
        const auto* pFs = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (nRole != Qt::DisplayRole || !pFs || !index.isValid()) return value;
        const QModelIndex source = mapToSource(index);
        const QLocale chinese(QLocale::Chinese, QLocale::China);
        switch (index.column()) {
        case kSize: return pFs->isDir(source) ? value : chinese.formattedDataSize(pFs->size(source));
        case kType: return pFs->isDir(source) ? QString::fromUtf8(ZT("文件夹")) : Type(value.toString());
        case kDate: return chinese.toString(pFs->lastModified(source), QLocale::ShortFormat);
        default: return value;
        }
    }

private:
    // Types the MIME database does not know come as "File" or "XYZ File".
    static QString Type(const QString& strType) {
        if (strType == QLatin1String("File")) return QString::fromUtf8(ZT("文件"));
        if (strType.endsWith(QLatin1String(" File"))) return strType.chopped(5) + QString::fromUtf8(ZT(" 文件"));
        return strType;
    }
};

}  // namespace

void ZOLT_FitFileDialog(QFileDialog& dlg) {
    dlg.setProxyModel(new CChineseFileColumns(&dlg));
    // Room for a long name and the three detail columns side by side.
    const QFontMetrics metrics = dlg.fontMetrics();
    dlg.resize(std::max(dlg.width(), metrics.averageCharWidth() * 100), std::max(dlg.height(), metrics.height() * 28));
    if (auto* pTree = dlg.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* pHeader = pTree->header();
        pHeader->setStretchLastSection(false);
        pHeader->setSectionResizeMode(kName, QHeaderView::Stretch);
        for (int c : {kSize, kType, kDate}) pHeader->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    }
}
