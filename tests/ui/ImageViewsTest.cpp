// What the window shows of the open image besides its folders: the game beside the list (icon,
// title, disc identifier, or one line on what is missing or damaged) and the bar of sectors
// under it, checked pixel by pixel against what isoinfo reads, after every kind of change.
#include <algorithm>
#include <functional>
#include <set>

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>
#include <QTreeWidget>

#include "WindowFixture.h"
#include "support/OutsideReaders.h"
#include "support/PsfCraft.h"
#include "support/SectorOwners.h"
#include "ui/qt/GamePanel.h"
#include "ui/qt/SectorBar.h"

namespace {

using namespace uit;

constexpr int kMarkRow = 5;  // a row of the band above the bar that marks highlighted runs

// Who holds each sector, read without the program, in the bar's kinds.
struct Owner {
    ExtentKind kind;
    std::string path;
};
std::vector<Owner> IndependentOwners(const fs::path& iso) {
    static constexpr ExtentKind kKinds[] = {ExtentKind::kFree, ExtentKind::kSystem, ExtentKind::kFolder,
                                            ExtentKind::kFile};
    std::vector<Owner> owners;
    for (const zt::SectorOwner& o : zt::IndependentOwners(iso)) owners.push_back({kKinds[o.kind], o.path});
    return owners;
}

bool UnderAny(const std::string& path, const std::set<std::string>& lit) {
    for (const std::string& p : lit)
        if (!path.empty() && (path == p || path.rfind(p + "/", 0) == 0)) return true;
    return false;
}

class ImageViews : public QtWindowTest {
protected:
    fs::path CopyGame(const std::string& name) {
        const fs::path copy = tmp / name;
        fs::copy_file(MakeGameIso(tmp / "game"), copy, fs::copy_options::overwrite_existing);
        return copy;
    }
    fs::path MakeVariant(const std::string& name, const std::vector<zt::TreeItem>& items) {
        zt::WriteTree(tmp / (name + "_tree"), items);
        const fs::path iso = tmp / (name + ".iso");
        zt::MakeIso(tmp / (name + "_tree"), iso);
        return iso;
    }
    void ShowWindow() {
        dlg->resize(760, 480);
        dlg->show();
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    CGamePanel& Panel() const { return *dlg->GamePanel(); }
    CSectorBar& Bar() const { return *dlg->SectorBar(); }
    bool Visible(const QWidget* w) const { return w->isVisibleTo(dlg.get()); }
    QColor IconPixel(int x, int y) const { return Panel().Icon()->pixmap().toImage().pixelColor(x, y); }

    // The column in the middle of sector s, from the bar's frame and the image's sector total.
    int ColumnOf(uint32_t s, size_t total) const {
        const QRect r = Bar().BarRect();
        return r.left() + int((s + 0.5) * r.width() / double(total));
    }
    // Every sector's column shows its owner's colour, or the highlight for the lit paths and
    // everything below them; the band above the bar points only at lit columns.
    void ExpectBarShows(const fs::path& iso, const std::set<std::string>& lit, const std::string& what) {
        QApplication::processEvents();
        const std::vector<Owner> owners = IndependentOwners(iso);
        EXPECT_EQ(Bar().Layout().nTotal, owners.size()) << what;
        const QImage pic = Bar().grab().toImage();
        const QRect r = Bar().BarRect();
        ASSERT_GE(r.width(), int(owners.size())) << "every sector gets a column of its own";
        std::string wrong;
        for (uint32_t s = 0; s < owners.size(); ++s) {
            const bool bLit = UnderAny(owners[s].path, lit);
            const QColor want = bLit ? CSectorBar::SelectedColour() : CSectorBar::KindColour(owners[s].kind);
            const int x = ColumnOf(s, owners.size());
            if (pic.pixelColor(x, r.center().y()) != want) wrong += " " + std::to_string(s);
            if ((pic.pixelColor(x, kMarkRow) == CSectorBar::SelectedColour()) != bLit) wrong += " mark" + std::to_string(s);
        }
        EXPECT_EQ(wrong, "") << what << ": sectors drawn in the wrong colour";
    }
};

TEST_F(ImageViews, GameIconTitleAndDiscIdBesideTheListUntilTheImageCloses) {
    EXPECT_FALSE(Visible(&Panel()));
    EXPECT_FALSE(Visible(&Bar()));
    ShowWindow();
    OpenGood(CopyGame("game.iso"));
    ASSERT_TRUE(Visible(&Panel()));
    EXPECT_TRUE(Visible(&Bar()));
    EXPECT_EQ(Panel().Title()->text().toStdString(), "汉化测试 ゲーム");
    EXPECT_EQ(Panel().DiscId()->text().toStdString(), "ULJM-05047  版本 1.01");
    EXPECT_FALSE(Visible(Panel().Problem())) << Panel().Problem()->text().toStdString();
    ASSERT_TRUE(Visible(Panel().Icon()));
    EXPECT_EQ(Panel().Icon()->pixmap().size(), QSize(144, 80));
    EXPECT_EQ(IconPixel(2, 2), QColor(40, 120, 90));
    EXPECT_EQ(IconPixel(72, 40), QColor(40, 120, 90).lighter(170));
    // Beside the list, not over it; the bar under both.
    const QRect list = dlg->List()->geometry(), panel = Panel().geometry(), bar = Bar().geometry();
    EXPECT_GE(panel.left(), list.right());
    EXPECT_GE(bar.top(), list.bottom());
    EXPECT_GE(bar.width(), list.width());

    // A second image shows its own state, nothing of the first.
    OpenGood(image);
    EXPECT_FALSE(Visible(Panel().Icon()));
    EXPECT_FALSE(Visible(Panel().Title()));
    EXPECT_TRUE(Visible(Panel().Problem()));

    dlg->Logic().CloseImage();
    EXPECT_FALSE(Visible(&Panel()));
    EXPECT_FALSE(Visible(&Bar()));
    EXPECT_TRUE(Panel().Title()->text().isEmpty());
    EXPECT_TRUE(Panel().Problem()->text().isEmpty());
    EXPECT_TRUE(Panel().Icon()->pixmap().isNull());
    EXPECT_EQ(Bar().Layout().nTotal, 0u);
}

TEST_F(ImageViews, MissingOrDamagedFilesAreNamedInOneLineAndTheWindowKeepsWorking) {
    auto without = [](std::vector<zt::TreeItem> items, const std::set<std::string>& gone) {
        items.erase(std::remove_if(items.begin(), items.end(), [&](const zt::TreeItem& it) { return gone.count(it.path); }),
                    items.end());
        return items;
    };
    auto with = [](std::vector<zt::TreeItem> items, const std::string& path, const std::string& content) {
        for (zt::TreeItem& it : items)
            if (it.path == path) it.content = content;
        return items;
    };
    const std::string png = MakePng(144, 80, QColor(40, 120, 90));
    std::vector<zt::PsfField> untitled = zt::GamePsfFields();
    untitled.pop_back();  // TITLE, the last key
    const struct {
        const char* name;
        std::vector<zt::TreeItem> tree;
        std::string line, tooltip;
        bool bTitle, bIcon;
    } rows[] = {
        {"nogame", without(GameTree(), {"PSP_GAME/PARAM.SFO", "PSP_GAME/ICON0.PNG", "UMD_DATA.BIN"}),
         "缺少 PARAM.SFO、ICON0.PNG、UMD_DATA.BIN", "", false, false},
        {"sample", zt::SampleTree(), "缺少 ICON0.PNG; PARAM.SFO、UMD_DATA.BIN 已损坏",
         "PARAM.SFO: 不是 PSF 文件(标志不对)\nUMD_DATA.BIN: ", false, false},
        {"notpng", with(GameTree(), "PSP_GAME/ICON0.PNG", "GIF89a" + std::string(200, '\1')), "ICON0.PNG 已损坏",
         "ICON0.PNG: 不是PNG图像", true, false},
        {"halfpng", with(GameTree(), "PSP_GAME/ICON0.PNG", png.substr(0, png.size() / 2)), "ICON0.PNG 已损坏",
         "ICON0.PNG: PNG图像无法解码", true, false},
        {"hugepng", with(GameTree(), "PSP_GAME/ICON0.PNG", MakePng(2000, 8, Qt::red)), "ICON0.PNG 已损坏",
         "ICON0.PNG: 图像过大 (2000×8)", true, false},
        {"untitled", with(GameTree(), "PSP_GAME/PARAM.SFO", zt::BuildPsf(untitled)), "PARAM.SFO 没有标题", "",
         false, true},
        {"bigpng", with(GameTree(), "PSP_GAME/ICON0.PNG", MakePng(288, 160, QColor(40, 120, 90))), "", "", true,
         true},
    };
    ShowWindow();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OpenGood(MakeVariant(row.name, row.tree));
        EXPECT_TRUE(host.messages.empty()) << ::testing::PrintToString(host.MessageTexts());
        EXPECT_EQ(Panel().Problem()->text().toStdString(), row.line);
        EXPECT_EQ(Visible(Panel().Problem()), !row.line.empty());
        const std::string tip = Panel().Problem()->toolTip().toStdString();
        EXPECT_EQ(tip.substr(0, row.tooltip.size()), row.tooltip) << tip;
        EXPECT_EQ(Visible(Panel().Title()), row.bTitle);
        EXPECT_EQ(Visible(Panel().Icon()), row.bIcon);
        if (row.bIcon) {
            EXPECT_EQ(Panel().Icon()->pixmap().size(), QSize(144, 80)) << "a larger icon is scaled down";
        }
        // The rest of the window works as for any image.
        EXPECT_GE(dlg->List()->topLevelItemCount(), 5);
        Activate(*dlg, "PSP_GAME");
        EXPECT_EQ(dlg->IsoDir(), "/PSP_GAME");
        ExpectBarShows(tmp / (std::string(row.name) + ".iso"), {}, row.name);
    }
}

TEST_F(ImageViews, ReplacedSfoAndIconShowAtOnceAndUndoBringsThemBack) {
    image = CopyGame("work.iso");
    OpenGood(image);
    Activate(*dlg, "PSP_GAME");
    auto replace = [&](const std::string& row, const std::string& content) {
        const fs::path src = tmp / ("new_" + row);
        zt::WriteBytes(src, content);
        host.files.push_back(src);
        SelectRows(*dlg->List(), {row});
        host.answers.push_back(EAnswer::Yes);  // the question with the plan
        dlg->Logic().OnReplace();
        EXPECT_TRUE(host.messages.empty()) << ::testing::PrintToString(host.MessageTexts());
    };
    std::vector<zt::PsfField> fields = zt::GamePsfFields();
    fields.back() = zt::PsfText("TITLE", "新的标题", 128);
    replace("PARAM.SFO", zt::BuildPsf(fields));
    EXPECT_EQ(Panel().Title()->text().toStdString(), "新的标题");

    replace("ICON0.PNG", MakePng(144, 80, QColor(200, 60, 30)));
    EXPECT_EQ(IconPixel(2, 2), QColor(200, 60, 30));

    replace("ICON0.PNG", "not a picture");
    EXPECT_FALSE(Visible(Panel().Icon()));
    EXPECT_EQ(Panel().Problem()->text().toStdString(), "ICON0.PNG 已损坏");

    host.answers.push_back(EAnswer::Yes);
    dlg->Logic().OnUndo();
    EXPECT_EQ(host.MessageTexts(), std::vector<std::string>{"撤销成功"});
    ASSERT_TRUE(Visible(Panel().Icon()));
    EXPECT_EQ(IconPixel(2, 2), QColor(200, 60, 30));
    EXPECT_FALSE(Visible(Panel().Problem()));
    EXPECT_EQ(Panel().Title()->text().toStdString(), "新的标题");
}

TEST_F(ImageViews, BarDrawsEverySectorWhereIsoinfoSaysItLies) {
    ShowWindow();
    OpenGood(image);
    dlg->List()->clearSelection();
    ExpectBarShows(image, {}, "as opened");
    // Going into folders changes nothing but the highlight.
    Activate(*dlg, "PSP_GAME");
    dlg->List()->clearSelection();
    ExpectBarShows(image, {}, "in /PSP_GAME");
}

TEST_F(ImageViews, SelectedRowsLightTheirExtentsAndEverythingBelowAFolder) {
    ShowWindow();
    OpenGood(image);
    Activate(*dlg, "PSP_GAME");
    SelectRows(*dlg->List(), {"USRDIR"});
    ExpectBarShows(image, {"/PSP_GAME/USRDIR"}, "a folder");
    SelectRows(*dlg->List(), {"PARAM.SFO", "SYSDIR"});
    ExpectBarShows(image, {"/PSP_GAME/PARAM.SFO", "/PSP_GAME/SYSDIR"}, "a file and a folder");
    dlg->Logic().OnUp();  // selects the folder left
    ExpectBarShows(image, {"/PSP_GAME"}, "after UP");
    SelectRows(*dlg->List(), {"F2049.BIN"});
    ExpectBarShows(image, {"/F2049.BIN"}, "a file of two sectors");
}

TEST_F(ImageViews, BarFollowsImportReplaceGrowPatchAndUndo) {
    // A patch that adds a file, made with the tool from a changed copy.
    const fs::path base = CopySample("base.iso"), changed = CopySample("changed.iso");
    zt::WriteBytes(tmp / "PATCHED.BIN", zt::RandomBytes(30000, 5));
    {
        CUmdTool mod, orig;
        ASSERT_TRUE(mod.Open(changed, true, 2));
        ASSERT_TRUE(mod.Import(tmp / "PATCHED.BIN", "/PSP_GAME"));
        ASSERT_TRUE(orig.Open(base, false, 2));
        CZOLT_File out;
        ASSERT_TRUE(out.OpenFile(tmp / "add.zopk", 4, 3));
        ASSERT_TRUE(mod.CreatePatch(orig, out, false)) << mod.GetErrorText();
    }
    zt::WriteBytes(tmp / "DROPPED.BIN", zt::RandomBytes(100000, 6));
    zt::WriteBytes(tmp / "bigger.bin", zt::RandomBytes(9000, 7));
    ShowWindow();
    OpenGood(image);
    const struct {
        const char* what;
        std::function<void()> change;
        std::set<std::string> lit;
    } steps[] = {
        {"drop",
         [&] {
             host.answers.push_back(EAnswer::Yes);  // the question with the plan
             dlg->Logic().OnDropFiles({tmp / "DROPPED.BIN"});
         },
         {}},
        {"replace with a larger file (moves)",
         [&] {
             host.files.push_back(tmp / "bigger.bin");
             SelectRows(*dlg->List(), {"F1.BIN"});
             host.answers.push_back(EAnswer::Yes);
             dlg->Logic().OnReplace();
         },
         {"/F1.BIN"}},
        {"grow",
         [&] {
             dlg->List()->clearSelection();
             host.numbers.push_back(60u);
             dlg->Logic().OnExpand();
         },
         {}},
        {"undo of the growth",
         [&] {
             host.answers.push_back(EAnswer::Yes);
             dlg->Logic().OnUndo();
         },
         {}},
        {"patch",
         [&] {
             host.files.push_back(tmp / "add.zopk");
             host.answers.push_back(EAnswer::Yes);
             dlg->Logic().OnApplyPatch();
         },
         {}},
    };
    for (const auto& step : steps) {
        const uint32_t before = Bar().Layout().nTotal;
        step.change();
        ExpectBarShows(image, step.lit, step.what);
        if (std::string(step.what) == "grow") {
            EXPECT_EQ(Bar().Layout().nTotal, before + 60);
        }
    }
    EXPECT_EQ(host.MessageTexts(), (std::vector<std::string>{"扩容成功", "撤销成功", "打补丁成功"}));
    ASSERT_NE(zt::FindItem(zt::IsoinfoList(image), "/PSP_GAME/PATCHED.BIN"), nullptr);
}

TEST_F(ImageViews, TooltipNamesWhatLiesUnderTheMouse) {
    ShowWindow();
    OpenGood(image);
    dlg->List()->clearSelection();
    const std::vector<Owner> owners = IndependentOwners(image);
    const auto items = zt::IsoinfoList(image);
    const zt::IsoItem* data = zt::FindItem(items, "/PSP_GAME/USRDIR/DATA.BIN");
    const zt::IsoItem* game = zt::FindItem(items, "/PSP_GAME");
    ASSERT_TRUE(data && game);
    uint32_t rootLba = 0, freeFrom = uint32_t(owners.size());
    while (owners[rootLba].kind == ExtentKind::kSystem) ++rootLba;
    while (owners[freeFrom - 1].kind == ExtentKind::kFree) --freeFrom;
    const uint32_t last = uint32_t(owners.size() - 1);
    auto lba = [](uint32_t a, uint32_t b) {
        return "LBA " + std::to_string(a) + " - " + std::to_string(b) + " (" + std::to_string(b - a + 1) + " 个LBA)";
    };
    const struct {
        uint32_t sector;
        std::string text;
    } rows[] = {
        {data->lba + 2, "文件 /PSP_GAME/USRDIR/DATA.BIN\n" + lba(data->lba, data->lba + 4)},
        {game->lba, "文件夹 /PSP_GAME\n" + lba(game->lba, game->lba)},
        {0, "系统区 (卷描述符、路径表)\n" + lba(0, rootLba - 1)},
        {last, "空闲\n" + lba(freeFrom, last)},
    };
    for (const auto& row : rows) {
        const int x = ColumnOf(row.sector, owners.size());
        EXPECT_EQ(Bar().ToolTipAt(x).toStdString(), row.text) << row.sector;
    }
    EXPECT_EQ(Bar().ToolTipAt(Bar().BarRect().right() + 1).toStdString(), "");
    EXPECT_EQ(Bar().ToolTipAt(-1).toStdString(), "");

    // As the mouse asks for it: shown over the bar, not over the legend.
    const QPoint over(ColumnOf(data->lba, owners.size()), Bar().BarRect().center().y());
    QHelpEvent help(QEvent::ToolTip, over, Bar().mapToGlobal(over));
    QApplication::sendEvent(&Bar(), &help);
    EXPECT_TRUE(help.isAccepted());
    EXPECT_EQ(QToolTip::text().toStdString(), rows[0].text);
    const QPoint legend(over.x(), Bar().height() - 3);
    QHelpEvent away(QEvent::ToolTip, legend, Bar().mapToGlobal(legend));
    QApplication::sendEvent(&Bar(), &away);
    EXPECT_FALSE(away.isAccepted()) << "no tooltip over the legend";
}

// A 1.8 GB image: far more sectors and extents than columns. Each column shows the share of
// what it holds; a one-sector highlight still takes its column; the tooltip counts the parts.
TEST(SectorBarWidget, BinsALargeImageIntoColumns) {
    EnsureApp();
    constexpr uint32_t kTotal = 900000, kFiles = 60000, kFirst = 23;
    ImageLayout layout;
    layout.nTotal = kTotal;
    layout.extents.push_back({0, 22, ExtentKind::kSystem, ""});
    layout.extents.push_back({22, 1, ExtentKind::kFolder, "/"});
    // 12-sector files with 2 free sectors after each, then free space to the end.
    for (uint32_t i = 0; i < kFiles; ++i) {
        const uint32_t at = kFirst + 14 * i;
        layout.extents.push_back({at, 12, ExtentKind::kFile, "/F/" + std::to_string(i)});
        layout.extents.push_back({at + 12, 2, ExtentKind::kFree, ""});
    }
    const uint32_t end = kFirst + 14 * kFiles;
    layout.extents.push_back({end, kTotal - end, ExtentKind::kFree, ""});
    const ImageLayout copy = layout;

    CSectorBar bar;
    bar.resize(602, bar.sizeHint().height());
    bar.SetLayout(std::move(layout));
    bar.SetHighlight({"/F/30000"});
    const QImage pic = bar.grab().toImage();
    const QRect r = bar.BarRect();
    ASSERT_EQ(r.width(), 600);  // 1500 sectors a column

    const int mixed = r.left() + 100;  // sectors 150000 to 151499: files with gaps
    EXPECT_EQ(pic.pixelColor(mixed, r.bottom()), CSectorBar::KindColour(ExtentKind::kFile));
    EXPECT_EQ(pic.pixelColor(mixed, r.top()), CSectorBar::KindColour(ExtentKind::kFree));
    const int nFileRows = [&] {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y) n += pic.pixelColor(mixed, y) == CSectorBar::KindColour(ExtentKind::kFile);
        return n;
    }();
    EXPECT_EQ(nFileRows, 17) << "12 of every 14 sectors are files: 17 of 20 rows";
    EXPECT_EQ(pic.pixelColor(r.right(), r.center().y()), CSectorBar::KindColour(ExtentKind::kFree));
    // The system area is 22 of the first column's 1500 sectors: still a row of its own.
    int nSystemRows = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) nSystemRows += pic.pixelColor(r.left(), y) == CSectorBar::KindColour(ExtentKind::kSystem);
    EXPECT_EQ(nSystemRows, 1);

    const uint32_t lit = kFirst + 14 * 30000;
    const int litX = r.left() + int(uint64_t(lit) * 600 / kTotal);
    for (int x = r.left(); x <= r.right(); ++x) {
        const bool bRed = pic.pixelColor(x, r.center().y()) == CSectorBar::SelectedColour();
        EXPECT_EQ(bRed, x == litX) << x;
    }
    EXPECT_EQ(pic.pixelColor(litX, kMarkRow), CSectorBar::SelectedColour()) << "the mark above it";

    // The column's sectors and how many extents share them, counted from the layout here.
    const uint32_t s0 = uint32_t(uint64_t(litX - r.left()) * kTotal / 600), s1 = s0 + 1500;
    int nParts = 0;
    for (const ImageExtent& e : copy.extents) nParts += e.nLba < s1 && e.nLba + e.nCount > s0;
    const std::string tip = bar.ToolTipAt(litX).toStdString();
    const std::string tail = "\n这一像素含 1500 个LBA, 共 " + std::to_string(nParts) + " 段";
    ASSERT_GE(tip.size(), tail.size());
    EXPECT_EQ(tip.substr(tip.size() - tail.size()), tail) << tip;
}

TEST(SectorBarWidget, ClearedBarDrawsNoColumnsAndGivesNoTooltip) {
    EnsureApp();
    CSectorBar bar;
    bar.resize(300, bar.sizeHint().height());
    ImageLayout layout;
    layout.nTotal = 10;
    layout.extents.push_back({0, 10, ExtentKind::kFile, "/A.BIN"});
    bar.SetLayout(layout);
    const QPoint mid = bar.BarRect().center();
    EXPECT_EQ(bar.grab().toImage().pixelColor(mid), CSectorBar::KindColour(ExtentKind::kFile));
    EXPECT_EQ(bar.ToolTipAt(mid.x()).toStdString(), "文件 /A.BIN\nLBA 0 - 9 (10 个LBA)");

    bar.Clear(QStringLiteral("读取扇区分布失败: 原因"));
    EXPECT_NE(bar.grab().toImage().pixelColor(bar.BarRect().right() - 1, mid.y()),
              CSectorBar::KindColour(ExtentKind::kFile));
    EXPECT_EQ(bar.ToolTipAt(mid.x()).toStdString(), "");
    EXPECT_EQ(bar.XOfSector(0), -1);
    EXPECT_EQ(bar.Reason().toStdString(), "读取扇区分布失败: 原因");
}

}  // namespace
