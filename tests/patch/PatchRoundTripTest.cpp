// Round trips: a copy of a genisoimage fixture is modified through the program, a patch is made
// against the untouched original and applied to a fresh copy of it; 7z then reads every file of
// the result, which must equal the modified image's (the file deleted there stays).
#include <gtest/gtest.h>

#include <cstdio>

#include "PatchTestUtil.h"

namespace {

using pt::Block;
using zt::RandomBytes;
namespace fs = std::filesystem;

struct Expected {
    std::string dir, name;
};
// Sub-folders first (directory order), then files by lower-cased name: "f2047.bin" sorts
// before "F2048.BIN" although 'F' < 'f'.
const std::vector<Expected> kBlocks = {
    {"/PSP_GAME/SYSDIR", "EBOOT.BIN"}, {"/PSP_GAME/USRDIR", "DATA.BIN"}, {"/PSP_GAME/USRDIR", "EMPTY.BIN"},
    {"/PSP_GAME/USRDIR", "NEW.BIN"},   {"/PSP_GAME", "PARAM.SFO"},       {"", "f2047.bin"},
    {"", "F2048.BIN"},                 {"", "NEWBIG.BIN"},
};

// Names the tool cannot change and a deletion, made on the bytes: F1.BIN only changes case
// (same content: not recorded), F2047.BIN changes case and content, UMD_DATA.BIN disappears.
void EditNames(const fs::path& iso) {
    pt::RenameRootRecord(iso, "F1.BIN", "f1.bin");
    pt::RenameRootRecord(iso, "F2047.BIN", "f2047.bin");
    pt::DropLastRootRecord(iso, "UMD_DATA.BIN");
}

void Modify(CUmdTool& t, const fs::path& in) {
    // same sector count: in place; followed by free sectors: grown in place; followed by used
    // sectors: moved; new files; 0 -> 100 and 2048 -> 0
    // bytes; growth of the image by a count and by a file no free run can hold.
    ASSERT_TRUE(t.ReplaceFile("/PSP_GAME/SYSDIR", "EBOOT.BIN", pt::DiskFile(in, "EBOOT.BIN", RandomBytes(5000, 101))))
        << t.GetErrorText();
    ASSERT_TRUE(t.ReplaceFile("/PSP_GAME/USRDIR", "DATA.BIN", pt::DiskFile(in, "DATA.BIN", RandomBytes(30000, 102))))
        << t.GetErrorText();
    ASSERT_TRUE(t.ReplaceFile("/PSP_GAME", "PARAM.SFO", pt::DiskFile(in, "PARAM.SFO", RandomBytes(5000, 107))))
        << t.GetErrorText();
    ASSERT_TRUE(t.Import(pt::DiskFile(in, "NEW.BIN", RandomBytes(3000, 103)), "/PSP_GAME/USRDIR")) << t.GetErrorText();
    ASSERT_TRUE(t.ReplaceFile("/PSP_GAME/USRDIR", "EMPTY.BIN", pt::DiskFile(in, "EMPTY.BIN", RandomBytes(100, 104))))
        << t.GetErrorText();
    ASSERT_TRUE(t.ReplaceFile("", "F2048.BIN", pt::DiskFile(in, "F2048.BIN", ""))) << t.GetErrorText();
    ASSERT_TRUE(t.ReplaceFile("", "f2047.bin", pt::DiskFile(in, "f2047.bin", RandomBytes(2047, 105))))
        << t.GetErrorText();
    ASSERT_TRUE(t.AddSectors(16)) << t.GetErrorText();
    ASSERT_TRUE(t.Import(pt::DiskFile(in, "NEWBIG.BIN", RandomBytes(700000, 106)), "")) << t.GetErrorText();
}

uint32_t Lba(CUmdTool& t, const std::string& dir, const std::string& name) {
    ListEntry e{};
    EXPECT_TRUE(t.GetEntryInfo(dir, name, e)) << t.GetErrorText();
    return e.m_nLba;
}

std::string RecordTime(CUmdTool& t, const std::string& dir, const std::string& name) {
    ListEntry e{};
    EXPECT_TRUE(t.GetEntryInfo(dir, name, e)) << dir << "/" << name << t.GetErrorText();
    return std::string(reinterpret_cast<const char*>(e.m_RecordTime), 7);
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string UserSector(const fs::path& image, int mode, int lba) {
    const std::string b = zt::ReadBytes(image);
    if (mode == 0) return b.substr(size_t(lba) * 2048, 2048);
    return b.substr(size_t(lba) * 2352 + (mode == 1 ? 16 : 24), 2048);
}

class PatchRoundTrip : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(PatchRoundTrip, ResultEqualsModifiedImage) {
    const auto [mode, verify] = GetParam();
    zt::TempDir dir;
    const pt::Pair pair = pt::MakePair(dir.path(), mode, EditNames, Modify);
    ASSERT_FALSE(HasFatalFailure());

    {  // The modifications are what they claim to be.
        CUmdTool o, m;
        ASSERT_TRUE(o.Open(pair.original, false, 2) && m.Open(pair.modified, false, 2));
        EXPECT_EQ(Lba(o, "/PSP_GAME/SYSDIR", "EBOOT.BIN"), Lba(m, "/PSP_GAME/SYSDIR", "EBOOT.BIN"));
        EXPECT_EQ(Lba(o, "/PSP_GAME/USRDIR", "DATA.BIN"), Lba(m, "/PSP_GAME/USRDIR", "DATA.BIN"));
        EXPECT_NE(Lba(o, "/PSP_GAME", "PARAM.SFO"), Lba(m, "/PSP_GAME", "PARAM.SFO"));
        EXPECT_GT(fs::file_size(pair.modified), fs::file_size(pair.original) + 16 * 2048);
    }

    const pt::Made made = pt::CreatePatchBytes(pair.original, pair.modified, verify);
    ASSERT_TRUE(made.ok) << made.error;
    const pt::Patch patch = pt::ParsePatch(made.bytes);
    const auto modFiles = pt::SevenZipFiles(pair.modified, mode, dir / "x_mod");
    const auto origFiles = pt::SevenZipFiles(pair.original, mode, dir / "x_orig");

    EXPECT_EQ(patch.magic, "ZOLT-IsoFilePack");
    EXPECT_EQ(patch.version, std::string("1.0\0", 4));
    EXPECT_EQ(patch.size, int64_t(made.bytes.size()));
    EXPECT_EQ(patch.flags, verify ? 1u : 0u);
    EXPECT_EQ(patch.isoHead, UserSector(pair.modified, mode, 16));
    std::string head = made.bytes.substr(0, 2088);
    pt::ResealHead(head);
    EXPECT_EQ(head, made.bytes.substr(0, 2088)) << "header CRC";
    ASSERT_EQ(patch.count, int32_t(kBlocks.size()));
    ASSERT_EQ(patch.blocks.size(), kBlocks.size());

    CUmdTool modTool;
    ASSERT_TRUE(modTool.Open(pair.modified, false, 2));
    for (size_t i = 0; i < kBlocks.size(); ++i) {
        const Block& b = patch.blocks[i];
        SCOPED_TRACE(b.dir + "/" + b.name);
        EXPECT_EQ(b.dir, kBlocks[i].dir);
        EXPECT_EQ(b.name, kBlocks[i].name);
        EXPECT_EQ(b.infoSize, 533);
        std::string info = made.bytes.substr(size_t(b.offset), 533);
        pt::ResealBlock(info, 0);
        EXPECT_EQ(info, made.bytes.substr(size_t(b.offset), 533)) << "block CRC";
        const std::string key = Lower(b.dir + "/" + b.name);
        ASSERT_TRUE(modFiles.count(key));
        EXPECT_EQ(b.data, modFiles.at(key));
        const bool inOriginal = origFiles.count(key) != 0;
        EXPECT_EQ(b.oldCrc, verify && inOriginal ? pt::BitCrc32(origFiles.at(key)) : 0u);
        EXPECT_EQ(b.time, RecordTime(modTool, b.dir, b.name));
    }

    const fs::path target = pt::CopyImage(pair.original, dir / "target.img");
    const pt::Applied applied = pt::ApplyPatchBytes(target, made.bytes, dir.path());
    ASSERT_TRUE(applied.ok) << applied.error;
    EXPECT_EQ(applied.mayBeDamaged, 0);

    auto expected = modFiles;
    expected["/umd_data.bin"] = origFiles.at("/umd_data.bin");
    EXPECT_EQ(pt::SevenZipFiles(target, mode, dir / "x_res"), expected);
    if (mode != 0) {
        EXPECT_TRUE(zt::CheckRawImage(target, mode).empty());
    }
    {
        CUmdTool res;
        ASSERT_TRUE(res.Open(target, false, 2));
        for (const Block& b : patch.blocks) EXPECT_EQ(RecordTime(res, b.dir, b.name), b.time) << b.name;
    }

    // Again: without checksums the same content is written once more; with them the target
    // no longer holds the original files and is refused untouched.
    const std::string before = zt::ReadBytes(target);
    const pt::Applied again = pt::ApplyPatchBytes(target, made.bytes, dir.path());
    if (!verify) {
        ASSERT_TRUE(again.ok) << again.error;
        EXPECT_EQ(pt::SevenZipFiles(target, mode, dir / "x_res"), expected);
    } else {
        EXPECT_FALSE(again.ok);
        EXPECT_EQ(again.mayBeDamaged, 0);
        const std::string eboot = "/psp_game/sysdir/eboot.bin";
        char text[200];
        std::snprintf(text, sizeof text, "文件(/PSP_GAME/SYSDIR/EBOOT.BIN)的crc32校验失败\r\n当前:%08X\r\n原来:%08X",
                      pt::BitCrc32(modFiles.at(eboot)), pt::BitCrc32(origFiles.at(eboot)));
        EXPECT_EQ(again.error, text);
        EXPECT_TRUE(zt::ReadBytes(target) == before);
    }
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, PatchRoundTrip,
                         ::testing::Combine(::testing::Values(0, 1, 2), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == 0 ? "Iso2048" : "Raw") +
                                    (std::get<0>(info.param) ? std::to_string(std::get<0>(info.param)) : "") +
                                    (std::get<1>(info.param) ? "WithCrc" : "NoCrc");
                         });

}  // namespace
