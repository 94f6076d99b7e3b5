// The tool object: opening by kind, folder paths, lookups, listings (checked against isoinfo in
// all three sector formats), the name rule and the space figures.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "support/ErrorText.h"
#include "support/Fixtures.h"
#include "support/ImageCraft.h"
#include "support/OutsideReaders.h"
#include "tool/UmdTool.h"

namespace {

namespace fs = std::filesystem;
using zt::kPvd;
using zt::kSec;

struct Sample {
    zt::TempDir dir;
    fs::path image;
    explicit Sample(int mode = 0) : image(zt::MakeSampleIso(dir.path(), mode)) {}
};

TEST(ToolOpen, KindsAndFailedOpens) {
    Sample s;
    CUmdTool tool;
    EXPECT_FALSE(tool.Open(s.image, false, 3));
    EXPECT_EQ(tool.Image(), nullptr);
    EXPECT_EQ(tool.GetErrorText(), "");
    DirEnt d;
    EXPECT_FALSE(tool.FindDir("", d));  // no image object: no message
    EXPECT_EQ(tool.GetErrorText(), "");

    for (int kind : {1, 2}) {
        ASSERT_TRUE(tool.Open(s.image, false, kind)) << tool.GetErrorText();
        EXPECT_EQ(tool.Image()->m_nDiscKind, kind);
    }
    std::string img = zt::ReadBytes(s.image);
    img[kPvd + 8] = 'X';
    const fs::path notUmd = s.dir / "notumd.iso";
    zt::WriteBytes(notUmd, img);
    // Not a UMD: it opens and is read; writes are refused with the identity rule's message.
    ASSERT_TRUE(tool.Open(notUmd, true, 2)) << tool.GetErrorText();
    EXPECT_EQ(tool.Image()->m_strNotUmd, "此ISO不是UMD");
    EXPECT_TRUE(tool.FindDir("/PSP_GAME", d));
    EXPECT_FALSE(tool.AddSectors(1));
    EXPECT_EQ(tool.GetErrorText(), "此ISO不是UMD");
    EXPECT_TRUE(zt::ReadBytes(notUmd) == img);
    EXPECT_FALSE(tool.Open(s.dir / "none.iso", false, 2));
    ASSERT_NE(tool.Image(), nullptr);  // kept, not open
    EXPECT_FALSE(tool.IsImageOpen());
    EXPECT_FALSE(tool.FindDir("/PSP_GAME", d));
    EXPECT_EQ(tool.GetErrorText(), "读取根目录失败");
    EXPECT_EQ(tool.OpenList(""), nullptr);
    EXPECT_TRUE(tool.Open(notUmd, false, 1));  // a CD image needs no system identifier, and takes writes
    EXPECT_TRUE(tool.Image()->m_strNotUmd.empty());
    EXPECT_TRUE(tool.FindDir("", d));
    EXPECT_EQ(tool.GetErrorText(), "读取根目录失败");  // a success leaves the last message
}

// Opening another image first closes the current one, even when the new one fails: its write
// lock is released and a second tool can take it.
TEST(ToolOpen, SecondOpenClosesTheFirst) {
    Sample s;
    CUmdTool a, b;
    ASSERT_TRUE(a.Open(s.image, true, 2));
    ASSERT_TRUE(a.IsWritable());
    EXPECT_FALSE(a.Open(s.dir / "missing.iso", true, 2));
    EXPECT_NE(a.GetErrorText().find("没有那个文件或目录"), std::string::npos) << a.GetErrorText();
    ASSERT_TRUE(b.Open(s.image, true, 2)) << b.GetErrorText();
    EXPECT_TRUE(b.IsWritable());
}

TEST(ToolPaths, FolderPathsResolveAsIsoinfoSeesThem) {
    Sample s;
    const auto listed = zt::IsoinfoList(s.image);
    CUmdTool tool;
    ASSERT_TRUE(tool.Open(s.image, false, 2));
    const uint32_t root = zt::GetLe32(zt::ReadBytes(s.image), kPvd + 158);
    const uint32_t game = zt::FindItem(listed, "/PSP_GAME")->lba;
    const uint32_t sys = zt::FindItem(listed, "/PSP_GAME/SYSDIR")->lba;
    const struct {
        const char* path;
        uint32_t lba;
    } good[] = {{"", root},           {"/", root},          {"//", root},          {"///", root},
                {"PSP_GAME", game},   {"/PSP_GAME", game},  {"PSP_GAME/", game},   {"//PSP_GAME//", game},
                {"psp_game", game},   {"PSP_GAME/SYSDIR", sys}, {"/PSP_GAME//SysDir/", sys}};
    for (const auto& g : good) {
        DirEnt d{};
        EXPECT_TRUE(tool.FindDir(g.path, d)) << g.path;
        EXPECT_EQ(d.Lba(), g.lba) << g.path;
        EXPECT_TRUE(d.IsDir()) << g.path;
    }
    for (const char* bad : {"F1.BIN", "/PSP_GAME/NOPE", "/PSP_GAME/SYSDIR/EBOOT.BIN", ".", "..", "/PSP_GAME/..",
                            "PSP_GAME /SYSDIR"}) {
        DirEnt d;
        EXPECT_FALSE(tool.FindDir(bad, d)) << bad;
        EXPECT_EQ(tool.GetErrorText(), std::string(bad) + "\r\n路经错误");
    }
}

TEST(ToolPaths, EntriesAndEntryInfo) {
    Sample s;
    const std::string img = zt::ReadBytes(s.image);
    const auto listed = zt::IsoinfoList(s.image);
    CUmdTool tool;
    ASSERT_TRUE(tool.Open(s.image, false, 2));
    DirEnt e;
    ASSERT_TRUE(tool.FindEntry("/PSP_GAME/SYSDIR", "eboot.bin", e));
    EXPECT_EQ(e.Lba(), zt::FindItem(listed, "/PSP_GAME/SYSDIR/EBOOT.BIN")->lba);
    ASSERT_TRUE(tool.FindEntry("/PSP_GAME", "", e));
    EXPECT_EQ(e.Lba(), zt::FindItem(listed, "/PSP_GAME")->lba);
    EXPECT_FALSE(tool.FindEntry("/PSP_GAME/SYSDIR", "NOPE.BIN", e));
    EXPECT_EQ(tool.GetErrorText(), "/PSP_GAME/SYSDIR/NOPE.BIN\r\nISO没有此文件");
    EXPECT_FALSE(tool.FindEntry("/NOPE", "EBOOT.BIN", e));
    EXPECT_EQ(tool.GetErrorText(), "/NOPE\r\n路经错误");

    ListEntry info;
    ASSERT_TRUE(tool.GetEntryInfo("PSP_GAME/USRDIR", "data.bin", info));
    const size_t rec = zt::RecordAt(img, "DATA.BIN");
    EXPECT_STREQ(info.m_szName, "data.bin");  // the name as passed
    EXPECT_EQ(info.m_nSize, 10000u);
    EXPECT_EQ(info.m_nLba, zt::FindItem(listed, "/PSP_GAME/USRDIR/DATA.BIN")->lba);
    EXPECT_EQ(info.m_bDir, 0u);
    EXPECT_EQ(std::memcmp(info.m_RecordTime, img.data() + rec + 18, 7), 0);
    ASSERT_TRUE(tool.GetEntryInfo("PSP_GAME/USRDIR", "", info));
    EXPECT_STREQ(info.m_szName, "");
    EXPECT_EQ(info.m_nSize, 2048u);
    EXPECT_EQ(info.m_bDir, 1u);
    EXPECT_EQ(info.m_nLba, zt::FindItem(listed, "/PSP_GAME/USRDIR")->lba);
    EXPECT_EQ(std::memcmp(info.m_RecordTime, img.data() + zt::RecordAt(img, "USRDIR") + 18, 7), 0);
    EXPECT_FALSE(tool.GetEntryInfo("PSP_GAME", "NOPE", info));
    EXPECT_EQ(tool.GetErrorText(), "PSP_GAME/NOPE\r\nISO没有此文件");
}

class ToolList : public ::testing::TestWithParam<int> {};

// Every folder lists, in record order, exactly what isoinfo -l lists (isoinfo prints records in
// their order on disc), and ends with "OK".
TEST_P(ToolList, EveryFolderListsAsIsoinfoDoes) {
    Sample s(GetParam());
    zt::TempDir view;
    const fs::path plain = zt::PlainView(s.image, view.path());
    const auto info = zt::RunCmd("isoinfo -l -i " + zt::ShellQuote(plain.string()));
    ASSERT_EQ(info.code, 0);
    // isoinfo's folders in its order, each with its entries in its order.
    std::vector<std::pair<std::string, std::vector<std::string>>> folders;
    {
        std::istringstream lines(info.out);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("Directory listing of ", 0) == 0) {
                folders.push_back({line.substr(21), {}});
            } else if (line.find('[') != std::string::npos && !folders.empty()) {
                std::string name = line.substr(line.find(']') + 1);
                name.erase(0, name.find_first_not_of(' '));
                name.erase(name.find_last_not_of(' ') + 1);
                if (name != "." && name != "..") folders.back().second.push_back(name);
            }
        }
    }
    ASSERT_EQ(folders.size(), 5u);
    const auto listed = zt::IsoinfoList(plain);
    CUmdTool tool;
    ASSERT_TRUE(tool.Open(s.image, false, 2));
    for (const auto& [folder, names] : folders) {
        const std::string path = folder == "/" ? "" : folder.substr(0, folder.size() - 1);
        ListHandle* h = tool.OpenList(path);
        ASSERT_NE(h, nullptr) << folder;
        std::vector<std::string> got;
        ListEntry e;
        while (tool.NextEntry(h, e)) {
            got.push_back(e.m_szName);
            const zt::IsoItem* it = zt::FindItem(listed, path + "/" + e.m_szName);
            ASSERT_NE(it, nullptr) << e.m_szName;
            EXPECT_EQ(e.m_nLba, it->lba) << e.m_szName;
            EXPECT_EQ(e.m_nSize, it->size) << e.m_szName;
            EXPECT_EQ(e.m_bDir, it->dir ? 1u : 0u) << e.m_szName;
            EXPECT_EQ(e.m_nNameLen, std::strlen(e.m_szName));
        }
        EXPECT_EQ(got, names) << folder;
        EXPECT_EQ(tool.GetErrorText(), "OK");
        EXPECT_FALSE(h->m_bError);
        tool.CloseList(h);
    }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, ToolList, ::testing::Values(0, 1, 2));

TEST(ToolListing, EmptyFolderErrorsAndHandles) {
    Sample s;
    CUmdTool tool;
    ASSERT_TRUE(tool.Open(s.image, false, 2));
    ListHandle* empty = tool.OpenList("/EMPTYDIR");
    ASSERT_NE(empty, nullptr);
    ListEntry e;
    EXPECT_FALSE(tool.NextEntry(empty, e));
    EXPECT_EQ(tool.GetErrorText(), "OK");
    EXPECT_FALSE(empty->m_bError);
    EXPECT_EQ(tool.OpenList("/NOPE"), nullptr);
    EXPECT_EQ(tool.GetErrorText(), "/NOPE\r\n路经错误");

    // A listing that stops on an image error says so; the tool's text stays, the core's reason
    // is available.
    ListHandle* h = tool.OpenList("");
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(tool.NextEntry(h, e));
    h->m_nOffset += 1;  // an odd offset: the image core refuses it
    EXPECT_FALSE(tool.NextEntry(h, e));
    EXPECT_TRUE(h->m_bError);
    EXPECT_EQ(tool.GetErrorText(), "/NOPE\r\n路经错误");
    EXPECT_EQ(zt::MessageOf(tool.GetImageError(), "iso/ZOLT_ISO_BASE"), "参数错误");

    // Two listings interleave; a handle that is not the tool's is left alone.
    ListHandle* a = tool.OpenList("/PSP_GAME");
    ListHandle* b = tool.OpenList("/PSP_GAME");
    ListEntry ea, eb;
    ASSERT_TRUE(tool.NextEntry(a, ea));
    ASSERT_TRUE(tool.NextEntry(a, ea));
    ASSERT_TRUE(tool.NextEntry(b, eb));
    EXPECT_STRNE(ea.m_szName, eb.m_szName);
    ListHandle foreign{48, DirEnt{}, false};
    tool.CloseList(&foreign);
    tool.CloseList(a);
    tool.CloseList(b);
    tool.CloseList(h);
    tool.CloseList(empty);
}

TEST(ToolNames, NameRule) {
    // A version suffix (";" and digits) names the same file as the name without it.
    for (const char* ok : {"EBOOT.BIN", "data_01.bin", "A", "", "...", ".A", "0123456789._", "a;1", "EBOOT.BIN;32767"})
        EXPECT_TRUE(CUmdTool::IsValidName(ok)) << ok;
    // "." and ".." are made of allowed bytes but name the folder or its parent to other readers.
    for (const char* bad : {"A B", "a-b", "数据.BIN", "\x80", "a/b", "a\\b", "~", ".", "..", "EBOOT.BIN;",
                            "EBOOT.BIN;1a", ";1", "..;1", ".;1", "A;B;1"})
        EXPECT_FALSE(CUmdTool::IsValidName(bad)) << bad;
}

// The four space figures follow the map: what isoinfo's extents leave free, then growth and a
// relocation that leaves a hole.
TEST(ToolSpace, FiguresFollowTheMap) {
    Sample s;
    CUmdTool tool;
    EXPECT_EQ(tool.GetSpace().nTotal, 0u);
    const auto listed = zt::IsoinfoList(s.image);
    uint32_t tail = 0, used = 0;
    for (const auto& it : listed) {
        tail = std::max(tail, it.lba + (it.size + 2047) / 2048);
        used += (it.size + 2047) / 2048;
    }
    const uint32_t total = uint32_t(fs::file_size(s.image) / kSec);
    const uint32_t rootLba = zt::GetLe32(zt::ReadBytes(s.image), kPvd + 158);
    ASSERT_TRUE(tool.Open(s.image, false, 2));
    SpaceStat st = tool.GetSpace();
    EXPECT_EQ(st.nTotal, total);
    EXPECT_EQ(st.nFree, total - rootLba - 1 - used);  // reserved area, root, extents
    EXPECT_EQ(st.nFreeRuns, 1u);                      // genisoimage packs files; the tail is free
    EXPECT_EQ(st.nLargestRun, total - tail);
    EXPECT_FALSE(tool.AddSectors(10));
    EXPECT_EQ(tool.GetErrorText(), "没有写权限");

    ASSERT_TRUE(tool.Open(s.image, true, 2));
    EXPECT_FALSE(tool.AddSectors(-1));
    EXPECT_EQ(tool.GetErrorText(), "-1\r\n扩容失败");
    ASSERT_TRUE(tool.AddSectors(10));
    SpaceStat grown = tool.GetSpace();
    EXPECT_EQ(grown.nTotal, total + 10);
    EXPECT_EQ(grown.nFree, st.nFree + 10);
    EXPECT_EQ(grown.nFreeRuns, 1u);
    EXPECT_EQ(grown.nLargestRun, st.nLargestRun + 10);
    // F1.BIN (one sector, between two files) grows past its neighbour: it moves to the tail and
    // leaves a one-sector hole, a second free run.
    const fs::path big = s.dir / "big.bin";
    zt::WriteBytes(big, zt::RandomBytes(3 * 2048, 3));
    ASSERT_TRUE(tool.ReplaceFile("", "F1.BIN", big)) << tool.GetErrorText();
    SpaceStat moved = tool.GetSpace();
    EXPECT_EQ(moved.nFree, grown.nFree - 3 + 1);
    EXPECT_EQ(moved.nFreeRuns, 2u);
    EXPECT_EQ(moved.nLargestRun, grown.nLargestRun - 3);
    // Moving F2047.BIN, the next file, frees the sector beside the hole: the runs merge.
    ASSERT_TRUE(tool.ReplaceFile("", "F2047.BIN", big)) << tool.GetErrorText();
    SpaceStat merged = tool.GetSpace();
    EXPECT_EQ(merged.nFreeRuns, 2u);
    EXPECT_EQ(merged.nFree, moved.nFree - 3 + 1);
    tool.Close();
    EXPECT_EQ(tool.GetSpace().nTotal, 0u);
}

}  // namespace

namespace {

// The volume descriptor as the image object keeps it: the bytes of sector 16, also after the
// image grew.
TEST(ToolHead, GetHeadGivesTheVolumeDescriptor) {
    for (int mode : {0, 2}) {
        Sample s(mode);
        CUmdTool tool;
        uint8_t head[2048];
        EXPECT_FALSE(tool.GetHead(head));
        ASSERT_TRUE(tool.Open(s.image, true, 2));
        ASSERT_TRUE(tool.GetHead(head));
        zt::TempDir view;
        std::string img = zt::ReadBytes(zt::PlainView(s.image, view.path()));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(head), 2048), img.substr(kPvd, kSec));
        ASSERT_TRUE(tool.AddSectors(3));
        ASSERT_TRUE(tool.GetHead(head));
        zt::TempDir view2;
        img = zt::ReadBytes(zt::PlainView(s.image, view2.path()));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(head), 2048), img.substr(kPvd, kSec));
        EXPECT_EQ(zt::GetLe32(img, kPvd + 80), uint32_t(img.size() / kSec));
        EXPECT_FALSE(tool.Open(s.dir / "missing.iso", false, 2));
        EXPECT_FALSE(tool.GetHead(head));
    }
}

}  // namespace
