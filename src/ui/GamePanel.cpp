/*
 * Shows a game's icon, title, identifier and any trouble with its identity files. Each Show starts
 * from a cleared panel and reveals just the labels that get content. Problems are gathered along
 * the way, including an icon that turns out not to decode, and end up as one line with the reasons
 * in its tooltip.
 */
#include "ui/GamePanel.h"

#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "tool/ZOLT_GameInfo.h"

namespace {

QLabel* MakeLabel(const char* pName, bool bWrap) {
    auto* pLabel = new QLabel;
    pLabel->setObjectName(QString::fromLatin1(pName));
    pLabel->setWordWrap(bWrap);
    pLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return pLabel;
}

// The icon as a picture, or the reason it is none.
QPixmap DecodeIcon(const std::vector<uint8_t>& bytes, QString& strWhy) {
    // The buffer reads from this array without owning it, so the array has to outlive both buffer
    // and reader.
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    // The size comes from the PNG header, before any pixels are decoded, so an oversized image is
    // refused without the memory for it being claimed.
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid()) {
        strWhy = QStringLiteral("不是PNG图像");
        return {};
    }
    // Either side alone can refuse the image; one of exactly kMaxIconSide still passes.
    if (size.width() > CGamePanel::kMaxIconSide || size.height() > CGamePanel::kMaxIconSide) {
        strWhy = QStringLiteral("图像过大 (%1×%2)").arg(size.width()).arg(size.height());
        return {};
    }
    const QImage image = reader.read();
    // A sound header does not prove the rest: cut-off or damaged pixel data shows up only here.
    if (image.isNull()) {
        strWhy = QStringLiteral("PNG图像无法解码");
        return {};
    }
    return QPixmap::fromImage(image);
}

// What is wrong with the identity files: missing and damaged ones in one line, and the reason
// of each for the tooltip.
struct Problems {
    QStringList missing, damaged, other, details;
    void Add(GameFileState state, const char* pName, const std::string& strWhy) {
        // Sound files leave no trace, so a panel without problems gets an empty line.
        if (state == GameFileState::Ok) return;
        const QString name = QString::fromLatin1(pName);
        (state == GameFileState::Missing ? missing : damaged) << name;
        // Only damaged files have a reason to tell; a missing one is named in the line alone.
        if (state == GameFileState::Damaged) details << name + QStringLiteral(": ") + QString::fromStdString(strWhy);
    }
    QString Line() const {
        QStringList parts;
        // With A and B missing and C damaged the line reads "缺少 A、B; C 已损坏".
        if (!missing.isEmpty()) parts << QStringLiteral("缺少 ") + missing.join(QStringLiteral("、"));
        if (!damaged.isEmpty()) parts << damaged.join(QStringLiteral("、")) + QStringLiteral(" 已损坏");
        parts << other;
        return parts.join(QStringLiteral("; "));
    }
};

}  // namespace

CGamePanel::CGamePanel(QWidget* pParent) : QWidget(pParent) {
    setObjectName(QStringLiteral("gamePanel"));
    m_pIcon = new QLabel;
    m_pIcon->setObjectName(QStringLiteral("gameIcon"));
    m_pIcon->setFixedSize(kIconWidth, kIconHeight);
    m_pIcon->setAlignment(Qt::AlignCenter);
    m_pTitle = MakeLabel("gameTitle", true);
    QFont bold = m_pTitle->font();
    bold.setBold(true);
    m_pTitle->setFont(bold);
    m_pDiscId = MakeLabel("gameDiscId", false);
    m_pProblem = MakeLabel("gameProblem", true);

    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(6, 0, 0, 0);
    pLayout->addWidget(m_pIcon);
    pLayout->addWidget(m_pTitle);
    pLayout->addWidget(m_pDiscId);
    pLayout->addWidget(m_pProblem);
    pLayout->addStretch(1);
    // The icon's width plus the left margin of 6 set above; change them together.
    setFixedWidth(kIconWidth + 6);
    Clear();
}

void CGamePanel::Clear() {
    m_pIcon->clear();
    m_pIcon->hide();
    // Tooltips are cleared with the texts, or the reasons for the previous game would stay behind.
    for (QLabel* p : {m_pTitle, m_pDiscId, m_pProblem}) {
        p->clear();
        p->setToolTip({});
        p->hide();
    }
}

void CGamePanel::Show(const GameIdentity& id) {
    Clear();
    Problems problems;
    problems.Add(id.sfoState, kParamSfoName, id.strSfoProblem);

    // Copies, because decoding below may turn a file that was read well into a damaged one, and id
    // is const.
    GameFileState iconState = id.iconState;
    std::string strIconWhy = id.strIconProblem;
    if (iconState == GameFileState::Ok) {
        QString strWhy;
        const QPixmap icon = DecodeIcon(id.icon, strWhy);
        if (icon.isNull()) {
            iconState = GameFileState::Damaged;
            strIconWhy = strWhy.toStdString();
        } else {
            // Only shrinks, keeping the proportions: an icon twice the box's width and height is
            // halved, a smaller one is shown at its own size.
            m_pIcon->setPixmap(icon.width() > kIconWidth || icon.height() > kIconHeight
                                   ? icon.scaled(kIconWidth, kIconHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                   : icon);
            m_pIcon->show();
        }
    }
    // Added after decoding so that its verdict counts; the order of the Add calls is the order of
    // the names in the line.
    problems.Add(iconState, kIconName, strIconWhy);
    problems.Add(id.umdState, kUmdDataName, id.strUmdProblem);

    // A missing title is reported only when the file itself is sound; otherwise the file's own
    // problem already explains it.
    if (id.sfoState == GameFileState::Ok) {
        const std::string strTitle = id.sfo.Text("TITLE");
        if (!strTitle.empty()) {
            m_pTitle->setText(QString::fromStdString(strTitle));
            m_pTitle->show();
        } else {
            problems.other << QStringLiteral("PARAM.SFO 没有标题");
        }
    }
    // The identifier UMD_DATA.BIN carries ("ULJM-05047"), else the one of PARAM.SFO.
    QString discId = QString::fromStdString(id.umdState == GameFileState::Ok ? id.strDiscId : id.sfo.Text("DISC_ID"));
    const std::string strVersion = id.sfo.Text("DISC_VERSION");
    // The two blanks only separate: "ULJM-05047" with version 1.00 gives "ULJM-05047  版本 1.00",
    // and without an identifier the text starts at "版本".
    if (!strVersion.empty())
        discId += (discId.isEmpty() ? QString() : QStringLiteral("  ")) + QStringLiteral("版本 ") +
                  QString::fromStdString(strVersion);
    if (!discId.isEmpty()) {
        m_pDiscId->setText(discId);
        m_pDiscId->show();
    }
    const QString line = problems.Line();
    // The label stays hidden when there is nothing to report, as Clear left it.
    if (!line.isEmpty()) {
        m_pProblem->setText(line);
        m_pProblem->setToolTip(problems.details.join(QStringLiteral("\n")));
        m_pProblem->show();
    }
}
