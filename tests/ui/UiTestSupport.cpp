#include "UiTestSupport.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTreeWidget>

#include "iso/ZOLT_IsoLayout.h"
#include "support/PsfCraft.h"
#include "ui/qt/FileList.h"
#include "ui/qt/QtLanguage.h"
#include "ui/qt/QtUmdWindow.h"

// fontconfig keeps its font caches until the process ends; under LeakSanitizer that is not
// the window's leak. Only that library is excused.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace uit {

void EnsureApp() {
    static int argc = 1;
    static char name[] = "test_ui";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* app = new QApplication(argc, argv);
        EXPECT_TRUE(ZOLT_LoadQtChinese(*app)) << "qt6-translations-l10n is installed";
    }
}

namespace {

template <class T>
T Next(std::deque<T>& script, const char* what, T fallback) {
    if (script.empty()) {
        ADD_FAILURE() << "unscripted " << what;
        return fallback;
    }
    T v = script.front();
    script.pop_front();
    return v;
}

class FakeBusy : public IBusy {
public:
    FakeBusy(FakeHost& host, bool bCancellable) : m_host(host), m_bCancellable(bCancellable) { ++m_host.busyOpen; }
    ~FakeBusy() override { --m_host.busyOpen; }
    bool Update(uint64_t nDone, uint64_t nTotal) override {
        EXPECT_LE(nDone, nTotal);
        ++m_host.busyUpdates;
        // Only a busy indication with Cancel can be stopped.
        if (m_bCancellable && m_host.cancelAfterUpdates >= 0 && m_host.busyUpdates > m_host.cancelAfterUpdates)
            m_bCancelled = true;
        return !m_bCancelled;
    }
    bool Cancelled() const override { return m_bCancelled; }

private:
    FakeHost& m_host;
    bool m_bCancellable;
    bool m_bCancelled = false;
};

}  // namespace

void FakeHost::Message(const std::string& text, const std::string& caption) {
    EXPECT_EQ(busyOpen, 0) << "message shown while the busy indication is up: " << text;
    messages.push_back({text, caption});
}

EAnswer FakeHost::AskYesNoCancel(const std::string& text, const std::string& caption) {
    questions.push_back({text, caption});
    return Next(answers, "question", EAnswer::Cancel);
}

bool FakeHost::AskYesNo(const std::string& text, const std::string& caption) {
    questions.push_back({text, caption});
    return Next(answers, "question", EAnswer::No) == EAnswer::Yes;
}

std::optional<fs::path> FakeHost::PickFile(const FilePickRequest& req) {
    fileRequests.push_back(req);
    return Next(files, "file picker", std::optional<fs::path>());
}

std::optional<fs::path> FakeHost::PickFolder(const std::string& title, const fs::path& startDir) {
    folderTitles.push_back(title);
    folderStarts.push_back(startDir);
    return Next(folders, "folder picker", std::optional<fs::path>());
}

std::optional<uint32_t> FakeHost::AskNumber(const std::string& caption, const std::string& prompt,
                                            uint32_t initial, uint32_t max, ENumberKind kind) {
    numberRequests.push_back({caption, prompt, initial, max, kind});
    return Next(numbers, "number box", std::optional<uint32_t>());
}

int FakeHost::ExecMenu(const MenuModel& menu, ScreenPos) {
    MenuSeen seen{menu.strTitle, {}, {}};
    for (const MenuItem& item : menu.items)
        if (item.nId != 0) {
            seen.items.emplace_back(item.strText, item.bEnabled);
            seen.tips.push_back(item.strToolTip);
        }
    menus.push_back(seen);
    const std::string choice = Next(menuChoices, "menu", std::string());
    for (const MenuItem& item : menu.items)
        if (!choice.empty() && item.nId != 0 && item.strText == choice) return item.nId;
    return 0;
}

void FakeHost::ShowAbout(const AboutInfo& info) {
    abouts.push_back(info);
}

std::unique_ptr<IBusy> FakeHost::BeginBusy(const std::string& label, bool cancellable) {
    busyLabels.push_back(label);
    return std::make_unique<FakeBusy>(*this, cancellable);
}

std::vector<std::string> FakeHost::MessageTexts() const {
    std::vector<std::string> out;
    for (const Shown& m : messages) out.push_back(m.text);
    return out;
}

std::vector<std::string> FakeView::Names() const {
    std::vector<std::string> names;
    for (const ListRow& row : rows) names.push_back(row.strName);
    return names;
}

int FakeView::IndexOf(const std::string& name) const {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].strName == name) return int(i);
    return -1;
}

void FakeView::Select(const std::vector<std::string>& names) {
    selected.clear();
    for (const std::string& name : names) {
        const int i = IndexOf(name);
        ASSERT_GE(i, 0) << name << " is not listed";
        selected.push_back(size_t(i));
    }
    std::sort(selected.begin(), selected.end());
    if (!selected.empty()) current = int(selected.front());
}

std::vector<std::string> FakeView::SelectedNames() const {
    std::vector<std::string> names;
    for (size_t i : selected) names.push_back(rows.at(i).strName);
    return names;
}

std::vector<std::string> RowNames(const QTreeWidget& list) {
    std::vector<std::string> names;
    for (int i = 0; i < list.topLevelItemCount(); ++i) names.push_back(list.topLevelItem(i)->text(0).toStdString());
    return names;
}

QTreeWidgetItem* FindRow(const QTreeWidget& list, const std::string& name) {
    for (int i = 0; i < list.topLevelItemCount(); ++i)
        if (list.topLevelItem(i)->text(0).toStdString() == name) return list.topLevelItem(i);
    return nullptr;
}

void SelectRows(QTreeWidget& list, const std::vector<std::string>& names) {
    list.clearSelection();
    for (const std::string& name : names) {
        QTreeWidgetItem* row = FindRow(list, name);
        ASSERT_NE(row, nullptr) << name << " is not listed";
        row->setSelected(true);
    }
}

void Activate(CQtUmdWindow& dlg, const std::string& name) {
    QTreeWidget* list = dlg.List();
    QTreeWidgetItem* row = FindRow(*list, name);
    ASSERT_NE(row, nullptr) << name << " is not listed";
    if (!dlg.isVisible()) {
        dlg.show();
        QApplication::processEvents();
    }
    list->scrollToItem(row);
    const QPoint at = list->visualItemRect(row).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

Space IndependentSpace(const fs::path& iso2048) {
    std::ifstream in(iso2048, std::ios::binary);
    uint8_t pvdSector[2048];
    in.seekg(16 * 2048);
    in.read(reinterpret_cast<char*>(pvdSector), sizeof pvdSector);
    EXPECT_TRUE(in.good());
    const uint32_t total = zolt::GetLE32(pvdSector + pvd::kVolumeSpaceSize);
    const uint8_t* root = pvdSector + pvd::kRootRecord;
    const uint32_t rootLba = zolt::GetLE32(root + 2);
    const uint32_t rootSize = zolt::GetLE32(root + 10);

    // Used: everything in front of the root folder, then every extent.
    std::vector<bool> used(total, false);
    auto mark = [&](uint32_t lba, uint32_t size) {
        for (uint32_t i = 0; i < (size + 2047) / 2048 && lba + i < total; ++i) used[lba + i] = true;
    };
    mark(0, rootLba * 2048);
    mark(rootLba, rootSize);
    for (const zt::IsoItem& item : zt::IndependentList(iso2048)) mark(item.lba, item.size);

    Space s{total, 0, 0, 0};
    uint32_t run = 0;
    for (uint32_t i = 0; i <= total; ++i) {
        if (i < total && !used[i]) {
            ++run;
            ++s.free;
            continue;
        }
        if (run) {
            ++s.runs;
            s.largest = std::max(s.largest, run);
        }
        run = 0;
    }
    return s;
}

std::string ExpectedStatus(int dirs, int files, const Space& s) {
    char buf[512];
    std::snprintf(
        buf, sizeof buf,
        "文件夹 %d , 文件 %d\r\nLBA总数: %u , 空闲LBA总数: %u \r\n空闲的LBA block数为: %u , 最大的空闲LBA block为: %u",
        dirs, files, s.total, s.free, s.runs, s.largest);
    return buf;
}

std::string MakePng(int w, int h, const QColor& colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour.lighter(170));
        const int d = std::min(w, h) * 2 / 3;
        p.drawEllipse(QRect((w - d) / 2, (h - d) / 2, d, d));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return bytes.toStdString();
}

std::vector<zt::TreeItem> GameTree() {
    std::vector<zt::TreeItem> items = zt::SampleTree();
    for (zt::TreeItem& it : items) {
        if (it.path == "PSP_GAME/PARAM.SFO") it.content = zt::BuildPsf(zt::GamePsfFields());
        if (it.path == "UMD_DATA.BIN") it.content = "ULJM-05047|7A3C0F9E21D4B658|0001|G";
    }
    items.push_back({"PSP_GAME/ICON0.PNG", MakePng(144, 80, QColor(40, 120, 90))});
    return items;
}

fs::path MakeGameIso(const fs::path& dir) {
    const fs::path iso = dir / "game.iso";
    if (!fs::exists(iso)) {
        zt::WriteTree(dir / "tree", GameTree());
        zt::MakeIso(dir / "tree", iso);
    }
    return iso;
}

ReadOnlyHold::ReadOnlyHold(const fs::path& image) : m_image(image) {
    ::chmod(image.c_str(), 0444);
    EXPECT_TRUE(m_file.OpenFile(image, 1, 3, true)) << "cannot hold " << image;
}

ReadOnlyHold::~ReadOnlyHold() {
    m_file.Close();
    ::chmod(m_image.c_str(), 0644);
}

}  // namespace uit
