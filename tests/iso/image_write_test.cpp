// Writing into images through the image core, in all three sector formats: every placement
// case of a file write (same sectors, shrink, grow in place, first free run, growth of the
// image, new files and folders, offset writes) and every refusal. After each case the image
// reopens and isoinfo, iso-read (and pycdlib where it accepts the image) see exactly the
// expected files, changed and untouched; raw images pass the independent sector checker.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cctype>
#include <csignal>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>

#include "file/ZOLT_memFile.h"
#include "iso/ZOLT_ISO_Interface.h"
#include "support/ErrorText.h"
#include "support/Fixtures.h"
#include "support/ImageCraft.h"
#include "support/OutsideReaders.h"

namespace {

namespace fs = std::filesystem;
using zt::kSec;
using zt::MessageOf;

const std::string kCore = "iso/ZOLT_ISO_BASE";

struct Step {
    std::string dir;  // "" root, "/PSP_GAME/SYSDIR"
    std::string name;
    std::string data;
    int64_t offset = 0;
    bool bNewFile = true;
    bool bDir = false;
};

Step NewFile(std::string dir, std::string name, size_t n, uint32_t seed = 7) {
    return {std::move(dir), std::move(name), zt::RandomBytes(n, seed), 0, true, false};
}
Step AtOffset(std::string dir, std::string name, size_t n, int64_t offset, bool bNewFile = false) {
    return {std::move(dir), std::move(name), zt::RandomBytes(n, uint32_t(offset + n)), offset, bNewFile, false};
}
Step Folder(std::string dir, std::string name) { return {std::move(dir), std::move(name), "", 0, true, true}; }

std::string Lower(std::string s) {
    for (char& c : s) c = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    return s;
}
// The model's spelling of a path, matched without regard to case.
std::optional<std::string> FindNoCase(const zt::TreeModel& m, const std::string& path) {
    for (const auto& [p, content] : m)
        if (Lower(p) == Lower(path)) return p;
    return std::nullopt;
}

// What a successful step leaves, by the rules of a write (not by the program's code).
void ApplyToModel(zt::TreeModel& m, const Step& s) {
    const std::string path = s.dir + "/" + s.name;
    if (s.bDir) {
        if (!FindNoCase(m, path)) m.emplace(path, std::nullopt);
        return;
    }
    std::string content = m.count(path) ? *m.at(path) : std::string();
    if (s.bNewFile) content.resize(size_t(s.offset));
    if (content.size() < s.offset + s.data.size()) content.resize(s.offset + s.data.size(), '\0');
    content.replace(size_t(s.offset), s.data.size(), s.data);
    m[path] = content;
}

bool FindFolder(CZOLT_ISO_Base& iso, const std::string& path, DirEnt& out) {
    out = iso.RootDirEnt();
    std::string rest = path;
    while (!rest.empty()) {
        rest.erase(0, 1);
        const size_t slash = std::min(rest.find('/'), rest.size());
        if (iso.FindFile(out, rest.substr(0, slash).c_str(), &out) < 0) return false;
        rest.erase(0, slash);
    }
    return true;
}

bool RunStep(CZOLT_ISO_Base& iso, const Step& s) {
    DirEnt dir;
    if (!FindFolder(iso, s.dir, dir)) return false;
    if (s.bDir) return iso.CreateDir(dir, s.name.c_str());
    CZOLT_memFile src;
    if (!s.data.empty() && src.Write(s.data.data(), uint32_t(s.data.size())) != s.data.size()) return false;
    if (!src.Seek(0)) return false;
    return iso.WriteFile(dir, s.name.c_str(), &src, int64_t(s.data.size()), s.offset, nullptr, s.bNewFile, false);
}

// LBAs of the untouched fixture, to say where a file is expected to land.
struct Layout {
    std::vector<zt::IsoItem> items;
    uint32_t total = 0;
    uint32_t Lba(const std::string& path) const { return zt::FindItem(items, path)->lba; }
    // First sector behind every extent: the start of the free tail of a genisoimage image.
    uint32_t Tail() const {
        uint32_t t = 0;
        for (const auto& it : items) t = std::max(t, it.lba + (it.size + 2047) / 2048);
        return t;
    }
};

struct WriteCase {
    const char* what;
    std::vector<Step> pre;  // must all succeed
    Step step;
    std::string msg = {};  // empty: the step succeeds
    std::function<int64_t(const Layout&)> lba = nullptr;  // where the target lands (success only)
    std::function<int64_t(const Layout&)> grow = nullptr;  // sectors the image grows by
    std::function<void(std::string&)> craft = nullptr;  // patch of the 2048-byte fixture first
};

std::vector<Step> FillEmptyDir() {
    std::vector<Step> steps;
    // 8-byte names make 56-byte records: 34 fit behind the dot records, up to offset 2000.
    for (int i = 0; i < 34; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "FILL%04d", i);
        steps.push_back(NewFile("/EMPTYDIR", name, 0));
    }
    return steps;
}

auto Same(const char* path) {
    return [=](const Layout& l) { return int64_t(l.Lba(path)); };
}
auto TailPlus(int n) {
    return [=](const Layout& l) { return int64_t(l.Tail()) + n; };
}
auto FreeSectors(int extra) {
    return [=](const Layout& l) { return int64_t(l.total) - l.Tail() + extra; };
}

const char* kSys = "/PSP_GAME/SYSDIR";
const char* kUsr = "/PSP_GAME/USRDIR";

std::vector<WriteCase> Cases() {
    return {
        {"same sector count", {}, NewFile("", "F2047.BIN", 2048), "", Same("/F2047.BIN")},
        {"same sector count, two sectors", {}, NewFile("", "F2049.BIN", 4096), "", Same("/F2049.BIN")},
        {"shrink in place", {}, NewFile(kSys, "EBOOT.BIN", 3000), "", Same("/PSP_GAME/SYSDIR/EBOOT.BIN")},
        {"shrink to nothing keeps the address", {}, NewFile(kSys, "EBOOT.BIN", 0), "",
         Same("/PSP_GAME/SYSDIR/EBOOT.BIN")},
        {"shrink in place with a free run in front",
         {NewFile("", "F2049.BIN", 0), NewFile("", "UMD_DATA.BIN", 0)},
         NewFile(kSys, "EBOOT.BIN", 3000), "", Same("/PSP_GAME/SYSDIR/EBOOT.BIN")},
        {"grow in place with a free run in front",
         // Empty files keep their address but own no sectors: a 4-sector run in front of
         // EBOOT.BIN and free sectors behind it.
         {NewFile("", "F2049.BIN", 0), NewFile("", "UMD_DATA.BIN", 0), NewFile("/PSP_GAME", "PARAM.SFO", 0),
          NewFile(kUsr, "DATA.BIN", 0)},
         NewFile(kSys, "EBOOT.BIN", 8000), "", Same("/PSP_GAME/SYSDIR/EBOOT.BIN")},
        {"grow in place into free sectors", {}, NewFile(kUsr, "DATA.BIN", 20000), "",
         Same("/PSP_GAME/USRDIR/DATA.BIN")},
        {"grow in place into sectors freed by a shrink",
         {NewFile(kSys, "EBOOT.BIN", 100)},
         NewFile(kSys, "EBOOT.BIN", 6000), "", Same("/PSP_GAME/SYSDIR/EBOOT.BIN")},
        {"grow moves to the free tail when the next sector is taken", {}, NewFile("", "F1.BIN", 3000), "",
         TailPlus(0)},
        {"grow moves to the first free run large enough",
         // Holes: one sector behind F2049.BIN's first, two behind EBOOT.BIN's first.
         {NewFile("", "F2049.BIN", 100), NewFile(kSys, "EBOOT.BIN", 100)},
         NewFile("", "F1.BIN", 4000), "", [](const Layout& l) { return int64_t(l.Lba("/PSP_GAME/SYSDIR/EBOOT.BIN")) + 1; }},
        {"new file takes a one-sector hole",
         {NewFile("", "F2049.BIN", 100)},
         NewFile("", "ONE.BIN", 2048), "", [](const Layout& l) { return int64_t(l.Lba("/F2049.BIN")) + 1; }},
        {"grow past every free run grows the image", {}, NewFile("", "F1.BIN", 0),
         "", nullptr},  // replaced below with the real size, which depends on the fixture
        {"new file goes to the first free run", {}, NewFile(kSys, "NEW.BIN", 3000), "", TailPlus(0)},
        {"new file with a 9-byte name", {}, NewFile("", "ABCDE.BIN", 10), "", TailPlus(0)},
        {"new file larger than any free run grows the image", {}, NewFile("", "BIG.BIN", 0), "", nullptr},
        {"empty new file claims one sector", {NewFile("", "E1.BIN", 0)}, NewFile("", "E2.BIN", 0), "", TailPlus(1)},
        {"new folder, then a file in it", {Folder("", "NEWDIR")}, NewFile("/NEWDIR", "IN.BIN", 5000), "", TailPlus(1)},
        {"new folder inside a folder", {}, Folder("/PSP_GAME", "SUB_1"), "", TailPlus(0)},
        // The full one-sector folder has a folder behind it: it moves to the free tail (behind the
        // 34 empty files), and the new entry takes the first free run, the folder's old sector.
        {"full folder grows", FillEmptyDir(), NewFile("/EMPTYDIR", "FULL.BIN", 10), "", Same("/EMPTYDIR")},
        {"full folder grows for a new folder", FillEmptyDir(), Folder("/EMPTYDIR", "FULLDIR"), "", Same("/EMPTYDIR")},
        {"full folder still replaces its files", FillEmptyDir(), NewFile("/EMPTYDIR", "FILL0033", 3000), "",
         TailPlus(34)},
        {"offset write within the file", {}, AtOffset(kSys, "EBOOT.BIN", 10, 100), "",
         Same("/PSP_GAME/SYSDIR/EBOOT.BIN")},
        {"offset write across sectors", {}, AtOffset(kUsr, "DATA.BIN", 5000, 1000), "",
         Same("/PSP_GAME/USRDIR/DATA.BIN")},
        {"offset write at the end, same sectors", {}, AtOffset(kSys, "EBOOT.BIN", 100, 5000), "",
         Same("/PSP_GAME/SYSDIR/EBOOT.BIN")},
        {"offset write at the end, grown in place", {}, AtOffset(kUsr, "DATA.BIN", 500, 10000), "",
         Same("/PSP_GAME/USRDIR/DATA.BIN")},
        {"offset write at the end, next sector taken", {}, AtOffset(kSys, "EBOOT.BIN", 2000, 5000),
         "当前LAB块不足以容得下写入的数据，你可以先写偏移0，扩大文件后再写偏移"},
        {"offset write needing more than the free sectors", {}, AtOffset(kSys, "EBOOT.BIN", 0, 5000),
         "当前LAB块不足以容得下写入的数据，你可以先写偏移0，扩大文件后再写偏移"},  // size set below
        {"offset write past the end, inside the last sector", {}, AtOffset(kSys, "EBOOT.BIN", 10, 5500), "",
         Same("/PSP_GAME/SYSDIR/EBOOT.BIN")},
        {"offset write past the end, next sector taken", {}, AtOffset(kSys, "EBOOT.BIN", 10, 8000),
         "当前LAB块不足以容得下写入的数据，你可以先写偏移0，扩大文件后再写偏移"},
        {"offset 0 longer than the file moves it", {}, AtOffset(kSys, "EBOOT.BIN", 7000, 0), "", TailPlus(0)},
        {"offset write with truncation keeps the start", {}, AtOffset(kSys, "EBOOT.BIN", 10, 100, true), "",
         Same("/PSP_GAME/SYSDIR/EBOOT.BIN")},
        {"offset write to a missing file", {}, AtOffset(kSys, "NONE.BIN", 10, 0), "没找到文件"},
        {"new file at an offset", {}, AtOffset(kSys, "NONE.BIN", 10, 100, true), "添加文件只能从偏移 0 开始"},
        {"replaced zero-length file keeps its free address", {}, NewFile(kUsr, "EMPTY.BIN", 3000), "",
         Same("/PSP_GAME/USRDIR/EMPTY.BIN")},
        {"replaced zero-length file whose address is taken moves",
         {NewFile("", "X.BIN", 100)},
         NewFile(kUsr, "EMPTY.BIN", 3000), "", TailPlus(1)},
        {"existing folder name", {}, Folder("", "PSP_GAME"), "", Same("/PSP_GAME")},
        {"existing folder, other case", {}, Folder("", "psp_game"), "", Same("/PSP_GAME")},
        {"a file where a folder is asked for", {}, Folder("", "F1.BIN"), "创建目录失败,已存在同名文件"},
        {"a folder where a file is written", {}, NewFile("", "EMPTYDIR", 10), "不能写目录"},
        {"a folder written at an offset", {}, AtOffset("", "PSP_GAME", 10, 0), "不能写目录"},
        {"name of 30 characters and an extension dot", {}, NewFile("", std::string(27, 'A') + ".BIN", 10), "", TailPlus(0)},
        {"name of 31 characters and an extension dot", {}, NewFile("", std::string(28, 'A') + ".BIN", 10),
         "文件名 " + std::string(28, 'A') + ".BIN 有 31 个字符,ISO9660 的文件名(名字加扩展名,不算点)最多 30 个字符"},
        {"name of 121 bytes", {}, NewFile("", std::string(121, 'A'), 10),
         "文件名 " + std::string(121, 'A') + " 有 121 个字符,ISO9660 的文件名(名字加扩展名,不算点)最多 30 个字符"},
        {"empty name", {}, NewFile("", "", 10), "参数错误"},
        {"empty folder name", {}, Folder("/PSP_GAME", ""), "参数错误"},
        // A record without the extension is rewritten like any other (only its fixed part changes).
        {"record without its extension",
         {},
         NewFile("/EMPTYDIR", "NOEXT.BIN", 10),
         "",
         nullptr,
         nullptr,
         [](std::string& img) {
             const size_t at = zt::RecordAt(img, "EMPTYDIR");
             const uint32_t self = zt::RecordLba(img, at);
             const uint32_t root = zt::GetLe32(img, zt::kPvd + 158);
             // 33 fixed bytes and the 9-byte name: 42 bytes, no extension.
             img.replace(size_t(self) * kSec, kSec,
                         zt::MakeDirSector(self, root, zt::MakeRecord("NOEXT.BIN", 0, 0, false, 42).substr(0, 42)));
         }},
    };
}

class WriteCases : public ::testing::TestWithParam<std::tuple<size_t, int>> {};

TEST_P(WriteCases, PlacesAndVerifies) {
    const auto [index, mode] = GetParam();
    zt::TempDir dir;
    const fs::path fixture = zt::MakeSampleIso(dir.path());
    const std::string good = zt::ReadBytes(fixture);
    Layout layout;
    layout.items = zt::IsoinfoList(fixture);
    layout.total = uint32_t(good.size() / kSec);
    const int64_t free = FreeSectors(0)(layout);

    WriteCase c = Cases().at(index);
    // The growth cases need more sectors than the free tail holds.
    if (std::string(c.what) == "grow past every free run grows the image") {
        c.step = NewFile("", "F1.BIN", size_t(free + 1) * kSec);
        c.lba = TailPlus(0);
        // The free tail takes the start of the file: the image grows by what it lacks.
        c.grow = [=](const Layout&) { return 1; };
    }
    if (std::string(c.what) == "offset write needing more than the free sectors") {
        c.step = AtOffset(kSys, "EBOOT.BIN", size_t(free + 2) * kSec, 5000);
    }
    if (std::string(c.what) == "new file larger than any free run grows the image") {
        c.step = NewFile("", "BIG.BIN", size_t(free + 3) * kSec - 5);
        c.lba = TailPlus(0);
        c.grow = [=](const Layout&) { return 3; };
    }
    {
        SCOPED_TRACE(std::string(c.what) + ", mode " + std::to_string(mode));
        std::string img = good;
        zt::TreeModel model = zt::SampleModel();
        if (c.craft) c.craft(img);
        const fs::path plain = dir / "case.iso";
        zt::WriteBytes(plain, img);
        fs::path image = plain;
        if (mode != 0) {
            image = dir / "case.bin";
            zt::MakeRawCopy(plain, image, mode);
        }
        const int64_t sectorSize = mode == 0 ? 2048 : 2352;
        {
            CZOLT_UMD iso;
            ASSERT_TRUE(iso.OpenFile(image, true)) << iso.m_strLastError;
            for (const Step& s : c.pre) {
                ASSERT_TRUE(RunStep(iso, s)) << s.name << ": " << iso.m_strLastError;
                ApplyToModel(model, s);
            }
            const std::string before = zt::ReadBytes(image);
            const auto blocksBefore = iso.m_pLbaMap->Blocks();
            const bool ok = RunStep(iso, c.step);
            if (!c.msg.empty()) {
                EXPECT_FALSE(ok);
                EXPECT_EQ(MessageOf(iso.m_strLastError, kCore), c.msg);
                // Refused before anything changed: the map and every byte stay.
                EXPECT_TRUE(zt::ReadBytes(image) == before);
                const auto blocksAfter = iso.m_pLbaMap->Blocks();
                EXPECT_EQ(blocksAfter.size(), blocksBefore.size());
                for (size_t i = 0; i < std::min(blocksAfter.size(), blocksBefore.size()); ++i) {
                    EXPECT_EQ(blocksAfter[i].nStart, blocksBefore[i].nStart);
                    EXPECT_EQ(blocksAfter[i].nCount, blocksBefore[i].nCount);
                    EXPECT_EQ(blocksAfter[i].bUsed, blocksBefore[i].bUsed);
                }
            } else {
                ASSERT_TRUE(ok) << iso.m_strLastError;
                ApplyToModel(model, c.step);
                // An existing folder is reused as it is.
                if (std::string(c.what).rfind("existing folder", 0) == 0) {
                    EXPECT_TRUE(zt::ReadBytes(image) == before);
                }
            }
        }
        if (c.craft) return;  // the crafted record is not something outside readers must accept
        // pycdlib reads the path tables as well, so new and moved folders must be in them.
        const auto listed = zt::ExpectImageHolds(image, mode, model, c.what, true);
        const int64_t grow = c.grow ? c.grow(layout) : 0;
        EXPECT_EQ(int64_t(fs::file_size(image)), (layout.total + grow) * sectorSize);
        if (c.lba && c.msg.empty()) {
            const auto path = FindNoCase(model, c.step.dir + "/" + c.step.name);
            ASSERT_TRUE(path.has_value());
            const zt::IsoItem* it = zt::FindItem(listed, *path);
            ASSERT_NE(it, nullptr);
            EXPECT_EQ(int64_t(it->lba), c.lba(layout));
        }
        CZOLT_UMD again;
        ASSERT_TRUE(again.OpenFile(image, false)) << again.m_strLastError;
        EXPECT_EQ(again.m_pLbaMap->nTotal(), int64_t(layout.total + grow));
    }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, WriteCases,
                         ::testing::Combine(::testing::Range<size_t>(0, Cases().size()), ::testing::Values(0, 1, 2)),
                         [](const auto& info) {
                             std::string name = Cases().at(std::get<0>(info.param)).what;
                             for (char& ch : name)
                                 if (!std::isalnum(uint8_t(ch))) ch = '_';
                             return name + "_mode" + std::to_string(std::get<1>(info.param));
                         });

}  // namespace
