// Patch creation: the exact bytes written for small cases, checksums of the original content,
// and every way creation is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>

#include "PatchTestUtil.h"
#include "file/ZOLT_memFile.h"
#include "patch/ZOLT_PatchIo.h"

namespace {

namespace fs = std::filesystem;
using zt::RandomBytes;

std::string Pvd(const fs::path& iso2048) { return zt::ReadBytes(iso2048).substr(16 * 2048, 2048); }

// The header a finished patch must carry, put together from the format's table.
std::string ExpectedHead(int32_t count, int64_t size, bool verify, const std::string& pvd) {
    std::string h(2088, '\0');
    h.replace(0, 16, "ZOLT-IsoFilePack");
    h.replace(16, 3, "1.0");
    for (int i = 0; i < 4; ++i) h[20 + i] = char(uint32_t(count) >> (8 * i));
    for (int i = 0; i < 8; ++i) h[24 + i] = char(uint64_t(size) >> (8 * i));
    h[32] = verify ? 1 : 0;
    h.replace(36, 2048, pvd);
    pt::ResealHead(h);
    return h;
}

std::string RecordTime(const fs::path& image, const std::string& dir, const std::string& name) {
    CUmdTool t;
    ListEntry e{};
    EXPECT_TRUE(t.Open(image, false, 2) && t.GetEntryInfo(dir, name, e)) << t.GetErrorText();
    return std::string(reinterpret_cast<const char*>(e.m_RecordTime), 7);
}

TEST(PatchCreate, IdenticalImagesGiveTheBareHeader) {
    zt::TempDir dir;
    const fs::path original = zt::MakeSampleIso(dir.path(), 0);
    const fs::path copy = pt::CopyImage(original, dir / "copy.iso");
    for (bool verify : {false, true}) {
        const pt::Made made = pt::CreatePatchBytes(original, copy, verify);
        ASSERT_TRUE(made.ok) << made.error;
        EXPECT_EQ(made.bytes, ExpectedHead(0, 2088, verify, Pvd(copy))) << "verify " << verify;
    }
}

TEST(PatchCreate, FileThatBecameEmptyGivesA533ByteBlockThatApplies) {
    zt::TempDir dir;
    const pt::Pair pair = pt::MakePair(dir.path(), 0, nullptr, [](CUmdTool& t, const fs::path& in) {
        ASSERT_TRUE(t.ReplaceFile("", "F2048.BIN", pt::DiskFile(in, "F2048.BIN", ""))) << t.GetErrorText();
    });
    const pt::Made made = pt::CreatePatchBytes(pair.original, pair.modified, true);
    ASSERT_TRUE(made.ok) << made.error;
    ASSERT_EQ(made.bytes.size(), 2088u + 533u);
    EXPECT_EQ(made.bytes.substr(0, 2088), ExpectedHead(1, 2088 + 533, true, Pvd(pair.modified)));

    std::string info(533, '\0');
    info[0] = char(533 & 0xFF);
    info[1] = char(533 >> 8);
    info.replace(262, 9, "F2048.BIN");  // root folder: the path field stays empty
    const uint32_t oldCrc = pt::BitCrc32(zt::IsoinfoRead(pair.original, "/F2048.BIN"));
    for (int i = 0; i < 4; ++i) info[522 + i] = char(oldCrc >> (8 * i));
    info.replace(526, 7, RecordTime(pair.modified, "", "F2048.BIN"));
    pt::ResealBlock(info, 0);
    EXPECT_EQ(made.bytes.substr(2088), info);

    // Its window is empty and sits at the very end of the patch file.
    const fs::path target = pt::CopyImage(pair.original, dir / "target.iso");
    const pt::Applied applied = pt::ApplyPatchBytes(target, made.bytes, dir.path());
    ASSERT_TRUE(applied.ok) << applied.error;
    EXPECT_EQ(pt::SevenZipFiles(target, 0, dir / "x1"), pt::SevenZipFiles(pair.modified, 0, dir / "x2"));
}

// Whatever chunk the first difference falls in, the recorded checksum covers the whole
// original file.
TEST(PatchCreate, RecordedChecksumCoversTheWholeOriginalFile) {
    struct Case {
        const char* name;
        size_t size;
        size_t changeAt;  // == size: one byte appended
    };
    const Case cases[] = {
        {"LAST.BIN", 1048576, 1048575},   // only the last byte of two full chunks
        {"FIRST.BIN", 1048581, 0},        // first byte; a short third chunk follows
        {"MIDDLE.BIN", 600000, 524288},   // first byte of the second chunk
        {"GROWN.BIN", 3000, 3000},        // grew by one byte: sizes differ, never compared
    };
    zt::TempDir dir;
    std::vector<zt::TreeItem> tree = {{"PSP_GAME", "", true}};
    for (const Case& c : cases) tree.push_back({c.name, RandomBytes(c.size, uint32_t(c.size)), false});
    zt::WriteTree(dir / "tree", tree);
    const fs::path original = dir / "original.iso";
    zt::MakeIso(dir / "tree", original);
    const fs::path modified = pt::CopyImage(original, dir / "modified.iso");
    {
        CUmdTool t;
        ASSERT_TRUE(t.Open(modified, true, 2)) << t.GetErrorText();
        for (const Case& c : cases) {
            const fs::path one = pt::DiskFile(dir / "in", c.name, "\x5A");
            ASSERT_TRUE(t.ImportToOffset("", c.name, uint32_t(c.changeAt), one)) << t.GetErrorText();
        }
    }
    const pt::Made made = pt::CreatePatchBytes(original, modified, true);
    ASSERT_TRUE(made.ok) << made.error;
    const pt::Patch patch = pt::ParsePatch(made.bytes);
    ASSERT_EQ(patch.blocks.size(), std::size(cases));
    for (const pt::Block& b : patch.blocks) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(b.oldCrc, pt::BitCrc32(zt::IsoinfoRead(original, "/" + b.name)));
        EXPECT_EQ(b.data, zt::IsoinfoRead(modified, "/" + b.name));
    }
}

// Files are compared a piece at a time: a single changed byte at either edge of a piece, in the
// short last piece or in its partial sector is found, and equal files, whole pieces or not, give
// nothing, even when the bytes behind a file's end in its last sector differ.
TEST(PatchCreate, FindsAOneByteChangeAtEveryPieceEdge) {
    constexpr size_t P = zolt::patch::kReadPiece;
    constexpr size_t kNone = SIZE_MAX;
    struct Case {
        const char* name;
        size_t size;
        size_t changeAt;  // kNone: equal in both images
    };
    const Case cases[] = {
        {"SAMEWHOL.BIN", 3 * P, kNone},
        {"SAMETAIL.BIN", 2 * P + 5000, kNone},  // the modified image differs behind its end
        {"PIECEEND.BIN", 3 * P, P - 1},
        {"PIECEBEG.BIN", 3 * P, 2 * P},
        {"LASTBYTE.BIN", 3 * P, 3 * P - 1},
        {"TAILBEG.BIN", 2 * P + 5000, 2 * P},
        {"TAILSECT.BIN", 2 * P + 5000, 2 * P + 4096},  // first byte of the partial sector
        {"TAILLAST.BIN", 2 * P + 5000, 2 * P + 4999},
        {"SHORT.BIN", 1000, 999},
    };
    zt::TempDir dir;
    std::vector<zt::TreeItem> tree = {{"PSP_GAME", "", true}};
    std::map<std::string, std::string> content;
    for (const Case& c : cases) {
        content[c.name] = RandomBytes(c.size, uint32_t(c.size + c.changeAt));
        tree.push_back({c.name, content[c.name], false});
    }
    zt::WriteTree(dir / "tree", tree);
    const fs::path original = dir / "original.iso";
    zt::MakeIso(dir / "tree", original);
    const fs::path modified = pt::CopyImage(original, dir / "modified.iso");
    ListEntry sameTail{};
    {
        CUmdTool t;
        ASSERT_TRUE(t.Open(modified, true, 2)) << t.GetErrorText();
        for (const Case& c : cases) {
            if (c.changeAt == kNone) continue;
            const std::string flipped(1, char(~content[c.name][c.changeAt]));
            content[c.name][c.changeAt] = flipped[0];
            const fs::path one = pt::DiskFile(dir / "in", c.name, flipped);
            ASSERT_TRUE(t.ImportToOffset("", c.name, uint32_t(c.changeAt), one)) << c.name << t.GetErrorText();
        }
        ASSERT_TRUE(t.GetEntryInfo("", "SAMETAIL.BIN", sameTail)) << t.GetErrorText();
    }
    {
        // The slack of SAMETAIL.BIN's last sector: no byte of the file.
        std::fstream f(modified, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(sameTail.m_nLba) * 2048 + std::streamoff(sameTail.m_nSize) + 7);
        f.put('\x5A');
        ASSERT_TRUE(f.good());
    }

    for (bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "verify" : "no verify");
        const pt::Made made = pt::CreatePatchBytes(original, modified, verify);
        ASSERT_TRUE(made.ok) << made.error;
        std::map<std::string, pt::Block> blocks;
        for (const pt::Block& b : pt::ParsePatch(made.bytes).blocks) blocks[b.name] = b;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.changeAt == kNone) {
                EXPECT_FALSE(blocks.contains(c.name));
                continue;
            }
            ASSERT_TRUE(blocks.contains(c.name));
            EXPECT_TRUE(blocks[c.name].data == content[c.name]);
            EXPECT_EQ(blocks[c.name].oldCrc, verify ? pt::BitCrc32(zt::IsoinfoRead(original, "/" + std::string(c.name))) : 0u);
        }
        EXPECT_EQ(blocks.size(), 7u);
    }
}

TEST(PatchCreate, ReportsProgressUpToTheBytesOfAllFilesAndStopsWhenAsked) {
    zt::TempDir dir;
    const pt::Pair pair = pt::MakePair(dir.path(), 0, nullptr, [](CUmdTool& t, const fs::path& in) {
        ASSERT_TRUE(t.Import(pt::DiskFile(in, "BIG.BIN", RandomBytes(1500000, 7)), "/PSP_GAME")) << t.GetErrorText();
    });
    uint64_t fileBytes = 0;
    for (const zt::IsoItem& i : zt::IndependentList(pair.modified))
        if (!i.dir) fileBytes += i.size;

    CUmdTool orig, mod;
    ASSERT_TRUE(orig.Open(pair.original, false, 2) && mod.Open(pair.modified, false, 2));
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    mod.SetProgress([&](uint64_t done, uint64_t total) {
        calls.emplace_back(done, total);
        return true;
    });
    CZOLT_memFile full;
    ASSERT_TRUE(mod.CreatePatch(orig, full, false)) << mod.GetErrorText();
    ASSERT_FALSE(calls.empty());
    for (size_t i = 1; i < calls.size(); ++i) EXPECT_GE(calls[i].first, calls[i - 1].first);
    EXPECT_EQ(calls.back(), std::make_pair(fileBytes, fileBytes));

    // Stopping fails the creation and leaves the header all zero.
    int left = 2;
    mod.SetProgress([&](uint64_t, uint64_t) { return --left > 0; });
    CZOLT_memFile stopped;
    EXPECT_FALSE(mod.CreatePatch(orig, stopped, false));
    EXPECT_EQ(mod.GetErrorText(), "已取消");
    ASSERT_GE(stopped.GetFileSize(), 2088);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stopped.Data()), 2088), std::string(2088, '\0'));
}

// Refusals before the walk: nothing at all reaches the patch file.
TEST(PatchCreate, RefusesBeforeWritingAnything) {
    zt::TempDir dir;
    const fs::path original = zt::MakeSampleIso(dir.path(), 0);
    const fs::path otherGame = pt::CopyImage(original, dir / "other.iso");
    pt::SetAppUseByte(otherGame, 511, 0x42);
    const fs::path missing = dir / "missing.iso";

    struct Case {
        const char* what;
        fs::path orig;
        int origKind;
        fs::path mod;
        const char* text;
    };
    const Case cases[] = {
        {"original not open", missing, 2, original, "原ISO还没打开呢"},
        {"modified not open", original, 2, missing, "ISO还没打开呢"},
        {"kinds differ", original, 1, otherGame, "ISO类型不同"},
        {"another game", original, 2, otherGame, "两ISO是不同的游戏"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CUmdTool orig, mod;
        (void)orig.Open(c.orig, false, c.origKind);
        (void)mod.Open(c.mod, false, 2);
        CZOLT_memFile patch;
        EXPECT_FALSE(mod.CreatePatch(orig, patch, true));
        EXPECT_EQ(mod.GetErrorText(), c.text);
        EXPECT_EQ(patch.GetFileSize(), 0);
    }
}

// Failures inside the walk say what went wrong instead of leaving the listing's "OK".
TEST(PatchCreate, FolderOnlyInTheModifiedImageIsNamed) {
    zt::TempDir dir;
    const pt::Pair pair = pt::MakePair(dir.path(), 0, nullptr, [](CUmdTool& t, const fs::path& in) {
        ASSERT_TRUE(t.MakeDir("/PSP_GAME", "NEWDIR")) << t.GetErrorText();
        ASSERT_TRUE(t.Import(pt::DiskFile(in, "A.BIN", "abc"), "/PSP_GAME/NEWDIR")) << t.GetErrorText();
    });
    const pt::Made made = pt::CreatePatchBytes(pair.original, pair.modified, false);
    EXPECT_FALSE(made.ok);
    EXPECT_EQ(made.error, "/PSP_GAME/NEWDIR\r\n原ISO没有此目录");
    EXPECT_EQ(made.bytes.substr(0, 2088), std::string(2088, '\0'));
}

// A folder path of more than 255 bytes cannot be recorded; cutting it would send the file
// elsewhere, so creation stops and names the folder.
TEST(PatchCreate, FolderPathTooLongForItsFieldIsRefused) {
    zt::TempDir dir;
    std::string deep;
    for (int i = 0; i < 9; ++i) deep += "/" + std::string(29, char('A' + i)) + "X";  // 9 x 31 bytes
    ASSERT_GT(deep.size(), 255u);
    std::vector<zt::TreeItem> tree = {{"PSP_GAME", "", true}, {deep.substr(1) + "/F.BIN", "old", false}};
    zt::WriteTree(dir / "tree", tree);
    const fs::path original = dir / "original.iso";
    zt::MakeIso(dir / "tree", original, "-l -D");
    const fs::path modified = pt::CopyImage(original, dir / "modified.iso");
    {
        CUmdTool t;
        ASSERT_TRUE(t.Open(modified, true, 2)) << t.GetErrorText();
        ASSERT_TRUE(t.ReplaceFile(deep, "F.BIN", pt::DiskFile(dir / "in", "F.BIN", "new"))) << t.GetErrorText();
    }
    const pt::Made made = pt::CreatePatchBytes(original, modified, false);
    EXPECT_FALSE(made.ok);
    EXPECT_EQ(made.error, deep + "\r\n目录路径超过255字节，补丁文件记录不下");
}

// A listing that stops on a read error must not pass for the end of the folder.
TEST(PatchCreate, ListingErrorFailsInsteadOfDroppingFiles) {
    zt::TempDir dir;
    const pt::Pair pair = pt::MakePair(dir.path(), 0, nullptr, [](CUmdTool& t, const fs::path& in) {
        ASSERT_TRUE(t.ReplaceFile("/PSP_GAME/USRDIR", "DATA.BIN", pt::DiskFile(in, "DATA.BIN", "new"))) << t.GetErrorText();
        ASSERT_TRUE(t.AddSectors(4200)) << t.GetErrorText();  // room to push folders out of the cache
    });
    CUmdTool orig, mod;
    ASSERT_TRUE(orig.Open(pair.original, false, 2) && mod.Open(pair.modified, false, 2));
    ListEntry usrdir{};
    ASSERT_TRUE(mod.GetEntryInfo("/PSP_GAME", "USRDIR", usrdir));
    // The folder scan cache keeps 4096 sectors; reading more empties it.
    for (int32_t lba = 200; lba < 200 + 4100; ++lba) ASSERT_NE(mod.Image()->PeekSector(lba), nullptr);

    CZOLT_xFile& file = mod.Image()->m_File;
    pt::FailingReads failing(file, int64_t(usrdir.m_nLba) * 2048, int64_t(usrdir.m_nLba + 1) * 2048);
    mod.Image()->m_pIo = &failing;
    CZOLT_memFile patch;
    const bool ok = mod.CreatePatch(orig, patch, false);
    mod.Image()->m_pIo = &file;
    EXPECT_FALSE(ok);
    EXPECT_GT(failing.failures, 0);
    EXPECT_EQ(mod.GetErrorText(), "/PSP_GAME/USRDIR/\r\n读取ISO目录出错\r\n" + mod.GetImageError());
    EXPECT_NE(mod.GetImageError(), "");
}

TEST(PatchCreate, ReadErrorWhileComparingIsReported) {
    zt::TempDir dir;
    const pt::Pair pair = pt::MakePair(dir.path(), 0, nullptr, nullptr);
    CUmdTool orig, mod;
    ASSERT_TRUE(orig.Open(pair.original, false, 2) && mod.Open(pair.modified, false, 2));
    ListEntry eboot{};
    ASSERT_TRUE(orig.GetEntryInfo("/PSP_GAME/SYSDIR", "EBOOT.BIN", eboot));
    CZOLT_xFile& file = orig.Image()->m_File;
    pt::FailingReads failing(file, int64_t(eboot.m_nLba) * 2048, int64_t(eboot.m_nLba) * 2048 + eboot.m_nSize);
    orig.Image()->m_pIo = &failing;
    CZOLT_memFile patch;
    const bool ok = mod.CreatePatch(orig, patch, false);
    orig.Image()->m_pIo = &file;
    EXPECT_FALSE(ok);
    EXPECT_EQ(mod.GetErrorText(), "/PSP_GAME/SYSDIR/EBOOT.BIN\r\n读原ISO文件出错\r\n" + orig.GetImageError());
}

}  // namespace
