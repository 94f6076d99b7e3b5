// Patch application: every refusal happens before the image changes (its bytes are compared
// before and after), with its exact text; what is accepted; the may-be-damaged flag.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "PatchTestUtil.h"
#include "file/ZOLT_File.h"

namespace {

namespace fs = std::filesystem;
using zt::RandomBytes;

void PutLe32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
}
void PutLe64(std::string& s, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) s[at + i] = char(v >> (8 * i));
}
std::string Hex8(uint32_t v) {
    char t[9];
    std::snprintf(t, sizeof t, "%08X", v);
    return t;
}

// Three blocks with checksums: /PSP_GAME/SYSDIR/EBOOT.BIN replaced, /PSP_GAME/USRDIR/NEW.BIN
// added, /F2048.BIN emptied.
class PatchApply : public ::testing::Test {
protected:
    void SetUp() override {
        pair = pt::MakePair(dir.path(), 0, nullptr, [](CUmdTool& t, const fs::path& in) {
            ASSERT_TRUE(t.ReplaceFile("/PSP_GAME/SYSDIR", "EBOOT.BIN", pt::DiskFile(in, "EBOOT.BIN", RandomBytes(5000, 1))));
            ASSERT_TRUE(t.Import(pt::DiskFile(in, "NEW.BIN", RandomBytes(3000, 2)), "/PSP_GAME/USRDIR"));
            ASSERT_TRUE(t.ReplaceFile("", "F2048.BIN", pt::DiskFile(in, "F2048.BIN", "")));
        });
        const pt::Made made = pt::CreatePatchBytes(pair.original, pair.modified, true);
        ASSERT_TRUE(made.ok) << made.error;
        patch = made.bytes;
        parsed = pt::ParsePatch(patch);
        ASSERT_EQ(parsed.blocks.size(), 3u);
        ASSERT_EQ(parsed.blocks[0].name, "EBOOT.BIN");
        ASSERT_EQ(parsed.blocks[1].name, "NEW.BIN");
    }

    // Applies the bytes to a fresh copy of `image`; expects refusal with `text`, the flag 0
    // and the image byte for byte as before.
    void ExpectRefused(const std::string& bytes, const std::string& text, const fs::path& image) {
        const fs::path target = pt::CopyImage(image, dir / "target.iso");
        const std::string before = zt::ReadBytes(target);
        const pt::Applied a = pt::ApplyPatchBytes(target, bytes, dir.path());
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.error, text);
        EXPECT_EQ(a.mayBeDamaged, 0);
        EXPECT_TRUE(zt::ReadBytes(target) == before) << "image changed";
    }

    zt::TempDir dir;
    pt::Pair pair;
    std::string patch;
    pt::Patch parsed;
};

TEST_F(PatchApply, DamagedOrForeignPatchIsRefusedBeforeWriting) {
    const std::string headCrc = "文件头校验错误（m_uCrc32）";
    const int64_t total = int64_t(patch.size());
    struct Case {
        std::string what;
        std::function<void(std::string&)> edit;
        std::string text;
    };
    std::vector<Case> cases = {
        {"magic", [](std::string& b) { b[3] ^= 1; }, "不是\"ZOLT-IsoFilePack\"文件"},
        {"version", [](std::string& b) { b[18] = '1'; }, "版本错误或者是不支持的版本"},
        {"count byte", [](std::string& b) { b[20] ^= 1; }, headCrc},
        {"size byte", [](std::string& b) { b[24] ^= 1; }, headCrc},
        {"flags byte", [](std::string& b) { b[32] ^= 1; }, headCrc},
        {"volume descriptor byte", [](std::string& b) { b[36 + 1000] ^= 1; }, headCrc},
        {"stored header CRC", [](std::string& b) { b[2084] ^= 1; }, headCrc},
        {"truncated by one byte", [](std::string& b) { b.pop_back(); }, "文件大小错误（nFileSize < head.m_nSize）"},
        {"shorter than a header", [](std::string& b) { b.resize(2000); }, "读补丁信息失败"},
        {"size below a header", [](std::string& b) { PutLe64(b, 24, 2087); pt::ResealHead(b); },
         "文件头校验错误（m_nSize）"},
        {"one block more counted", [](std::string& b) { PutLe32(b, 20, 4); pt::ResealHead(b); },
         "补丁文件参数错误(m_nFileCount)"},
        {"last block runs past the size", [total](std::string& b) { PutLe64(b, 24, uint64_t(total - 1)); pt::ResealHead(b); },
         "补丁文件参数错误(m_uFileSize)"},
    };
    // Any byte of any block header.
    for (size_t k = 0; k < parsed.blocks.size(); ++k) {
        const size_t at = size_t(parsed.blocks[k].offset);
        cases.push_back({"block " + std::to_string(k) + " m_uSize", [at](std::string& b) { b[at] ^= 1; },
                         "补丁文件参数错误(m_uSize)"});
        for (size_t off : {2, 6, 262, 300, 518, 522, 532})
            cases.push_back({"block " + std::to_string(k) + " byte " + std::to_string(off),
                             [at, off](std::string& b) { b[at + off] ^= 0x10; }, "补丁文件校验错误(m_uCrc32)"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = patch;
        c.edit(bytes);
        ExpectRefused(bytes, c.text, pair.original);
    }
}

// Block headers with valid checksums that still cannot be applied to this image.
TEST_F(PatchApply, BlocksThatCannotBeWrittenAreRefusedBeforeWriting) {
    const size_t at = size_t(parsed.blocks[0].offset);  // EBOOT.BIN, recorded CRC not 0
    const uint32_t ebootCrc = parsed.blocks[0].oldCrc;
    auto setText = [at](std::string& b, size_t field, const std::string& text) {
        b.replace(at + field, 256, std::string(256, '\0'));
        b.replace(at + field, text.size(), text);
    };
    struct Case {
        std::string what;
        std::function<void(std::string&)> edit;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"folder path without terminator", [&](std::string& b) { setText(b, 6, "/" + std::string(255, 'A')); },
         "补丁文件参数错误(m_szDirPath)\r\n目录路径没有结束符(0)"},
        {"name without terminator", [&](std::string& b) { setText(b, 262, std::string(256, 'A')); },
         "补丁文件参数错误(m_szFileName)\r\n文件名没有结束符(0)"},
        {"empty name", [&](std::string& b) { setText(b, 262, ""); }, "补丁文件参数错误(m_szFileName)\r\n文件名为空"},
        {"missing folder", [&](std::string& b) { setText(b, 6, "/NOPE"); }, "目录(/NOPE)不存在"},
        {"name the image cannot take", [&](std::string& b) { setText(b, 262, "A-B.BIN"); },
         "A-B.BIN\r\n文件名只能用 字母 数字 点 下划线"},
        {"name of a folder",
         [&](std::string& b) {
             setText(b, 6, "/PSP_GAME");
             setText(b, 262, "SYSDIR");
         },
         "/PSP_GAME/SYSDIR\r\n不能写目录"},
        {"checksum for a missing file", [&](std::string& b) { setText(b, 262, "NOFILE.BIN"); },
         "blockInfo.m_uOldFileCrc32 != 0"},
        {"checksum differs", [&](std::string& b) { PutLe32(b, at + 522, 0x12345678); },
         "文件(/PSP_GAME/SYSDIR/EBOOT.BIN)的crc32校验失败\r\n当前:" + Hex8(ebootCrc) + "\r\n原来:12345678"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = patch;
        c.edit(bytes);
        pt::ResealBlock(bytes, int64_t(at));
        ExpectRefused(bytes, c.text, pair.original);
    }
}

TEST_F(PatchApply, WrongTargetIsRefusedBeforeWriting) {
    const fs::path otherGame = pt::CopyImage(pair.original, dir / "other.iso");
    pt::SetAppUseByte(otherGame, 0, 0x01);
    ExpectRefused(patch, "此补丁不适用于本ISO", otherGame);

    // The patch adds NEW.BIN; a target that already has one with other content is not the
    // original.
    const fs::path hasNew = pt::CopyImage(pair.original, dir / "hasnew.iso");
    const std::string other = RandomBytes(10, 9);
    {
        CUmdTool t;
        ASSERT_TRUE(t.Open(hasNew, true, 2));
        ASSERT_TRUE(t.Import(pt::DiskFile(dir / "in2", "NEW.BIN", other), "/PSP_GAME/USRDIR")) << t.GetErrorText();
    }
    ExpectRefused(patch, "文件(/PSP_GAME/USRDIR/NEW.BIN)的crc32校验失败\r\n当前:" + Hex8(pt::BitCrc32(other)) +
                             "\r\n原来:00000000",
                  hasNew);
}

TEST_F(PatchApply, ReadOnlyTargetTakesOnlyAnEmptyPatch) {
    const fs::path path = dir / "p.zopk";
    const fs::path target = pt::CopyImage(pair.original, dir / "target.iso");
    const pt::Made empty = pt::CreatePatchBytes(pair.original, target, true);
    ASSERT_TRUE(empty.ok && empty.bytes.size() == 2088u) << empty.error;
    for (const std::string* bytes : {static_cast<const std::string*>(&patch), &empty.bytes}) {
        zt::WriteBytes(path, *bytes);
        CZOLT_File file;
        ASSERT_TRUE(file.OpenFile(path, 1, 3));
        CUmdTool t;
        ASSERT_TRUE(t.Open(target, false, 2));
        int damaged = -1;
        const bool ok = t.ApplyPatch(file, damaged);
        EXPECT_EQ(damaged, 0);
        if (bytes == &patch) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(t.GetErrorText(), "ISO是只读打开的，不能打补丁");
        } else {
            EXPECT_TRUE(ok) << t.GetErrorText();
        }
    }
    EXPECT_TRUE(zt::ReadBytes(target) == zt::ReadBytes(pair.original));
}

TEST_F(PatchApply, ReadErrorWhileChecksummingLeavesAMessage) {
    const fs::path target = pt::CopyImage(pair.original, dir / "target.iso");
    const std::string before = zt::ReadBytes(target);
    const fs::path path = dir / "p.zopk";
    zt::WriteBytes(path, patch);
    CZOLT_File file;
    ASSERT_TRUE(file.OpenFile(path, 1, 3));
    CUmdTool t;
    ASSERT_TRUE(t.Open(target, true, 2));
    ListEntry eboot{};
    ASSERT_TRUE(t.GetEntryInfo("/PSP_GAME/SYSDIR", "EBOOT.BIN", eboot));
    CZOLT_xFile& img = t.Image()->m_File;
    pt::FailingReads failing(img, int64_t(eboot.m_nLba) * 2048, int64_t(eboot.m_nLba) * 2048 + 1);
    t.Image()->m_pIo = &failing;
    int damaged = -1;
    const bool ok = t.ApplyPatch(file, damaged);
    t.Image()->m_pIo = &img;
    EXPECT_FALSE(ok);
    EXPECT_EQ(damaged, 0);
    EXPECT_EQ(t.GetErrorText(), "/PSP_GAME/SYSDIR/EBOOT.BIN\r\n读ISO文件出错\r\n" + t.GetImageError());
    EXPECT_NE(t.GetImageError(), "");
    t.Close();
    EXPECT_TRUE(zt::ReadBytes(target) == before);
}

// A failure while writing (here the patch's second block cannot be read) rolls the whole
// application back, the first block's file included: the image is as before and not damaged.
TEST_F(PatchApply, FailureWhileWritingRollsTheWholePatchBack) {
    const fs::path target = pt::CopyImage(pair.original, dir / "target.iso");
    const std::string before = zt::ReadBytes(target);
    const fs::path path = dir / "p.zopk";
    zt::WriteBytes(path, patch);
    CZOLT_File file;
    ASSERT_TRUE(file.OpenFile(path, 1, 3));
    const pt::Block& second = parsed.blocks[1];
    pt::FailingReads failing(file, second.offset + 533, second.offset + 533 + second.size);
    CUmdTool t;
    ASSERT_TRUE(t.Open(target, true, 2));
    int damaged = -1;
    EXPECT_FALSE(t.ApplyPatch(failing, damaged));
    EXPECT_EQ(damaged, 0);
    const std::string text = t.GetErrorText();
    EXPECT_EQ(text.rfind("写补丁失败\r\n/PSP_GAME/USRDIR/NEW.BIN\r\n写文件到ISO出错\r\n", 0), 0u) << text;
    const std::string note = "\r\n本次操作已撤回,ISO未改变";
    EXPECT_TRUE(text.size() > note.size() && text.compare(text.size() - note.size(), note.size(), note) == 0) << text;
    t.Close();
    EXPECT_TRUE(zt::ReadBytes(target) == before);
}

TEST_F(PatchApply, BytesAfterTheSizeAreIgnoredAndProgressReachesTheDataTotal) {
    const fs::path target = pt::CopyImage(pair.original, dir / "target.iso");
    const fs::path path = dir / "p.zopk";
    zt::WriteBytes(path, patch + RandomBytes(3000, 5));
    CZOLT_File file;
    ASSERT_TRUE(file.OpenFile(path, 1, 3));
    CUmdTool t;
    ASSERT_TRUE(t.Open(target, true, 2));
    std::pair<uint64_t, uint64_t> last{0, 0};
    t.SetProgress([&](uint64_t done, uint64_t total) {
        EXPECT_GE(done, last.first);
        last = {done, total};
        return true;  // a stop now rolls the patch back (see the transaction tests)
    });
    int damaged = -1;
    ASSERT_TRUE(t.ApplyPatch(file, damaged)) << t.GetErrorText();
    EXPECT_EQ(damaged, 0);
    t.Close();
    uint64_t data = 0;
    for (const pt::Block& b : parsed.blocks) data += b.size;
    EXPECT_EQ(last, std::make_pair(data, data));
    EXPECT_EQ(pt::SevenZipFiles(target, 0, dir / "x1"), pt::SevenZipFiles(pair.modified, 0, dir / "x2"));
}

}  // namespace
