// mkpatch, patch and check end to end.
#include <gtest/gtest.h>

#include "console/ConsoleTestSupport.h"
#include "iso/ZOLT_IsoLayout.h"

namespace {

namespace fs = std::filesystem;

const std::string kNew = zt::RandomBytes(7000, 21);

std::string RunProgram(const fs::path& dir, const std::string& args, int expectedCode, std::string* pErr = nullptr) {
    const zt::CmdResult r = ct::RunIn(dir, args);
    EXPECT_EQ(r.code, expectedCode) << args << "\n" << r.err;
    if (pErr) *pErr = r.err;
    return r.out;
}

// Files in dir whose name holds ".part" (what an unfinished patch is written as).
int PartFiles(const fs::path& dir) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.path().filename().string().find(".part") != std::string::npos;
    return n;
}

// sample.iso (original) and mod.iso with DATA.BIN replaced and NEW.BIN added by the CLI.
struct PatchScene {
    explicit PatchScene(int mode) : mode(mode) {
        original = zt::MakeSampleIso(tmp.path(), mode);
        modified = tmp / ("mod" + original.extension().string());
        target = tmp / ("target" + original.extension().string());
        fs::copy_file(original, modified);
        fs::copy_file(original, target);
        zt::WriteBytes(tmp / "NEW.BIN", kNew);
        RunProgram(tmp.path(), "replace " + Name(modified) + " /PSP_GAME/USRDIR/DATA.BIN NEW.BIN", 0);
        RunProgram(tmp.path(), "import " + Name(modified) + " NEW.BIN", 0);
    }
    static std::string Name(const fs::path& p) { return p.filename().string(); }
    // The 2048-byte view of an image for isoinfo.
    fs::path Plain(const fs::path& image) const {
        if (mode == 0) return image;
        const fs::path plain = tmp / (image.stem().string() + "_plain.iso");
        zt::ExtractUserData(image, plain, mode);
        return plain;
    }

    zt::TempDir tmp;
    int mode;
    fs::path original, modified, target;
};

class PatchRoundTrip : public testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(PatchRoundTrip, TargetGetsTheModifiedFiles) {
    const auto [mode, verify] = GetParam();
    PatchScene s(mode);
    const std::string flag = verify ? " --verify" : "";
    EXPECT_EQ(RunProgram(s.tmp.path(), "mkpatch " + s.Name(s.original) + " " + s.Name(s.modified) + " p.zopk" + flag, 0), "");
    EXPECT_EQ(zt::ReadBytes(s.tmp / "p.zopk").substr(0, 16), "ZOLT-IsoFilePack");
    EXPECT_EQ(PartFiles(s.tmp.path()), 0);

    EXPECT_EQ(RunProgram(s.tmp.path(), "patch " + s.Name(s.target) + " p.zopk", 0), "");
    if (mode != 0) {
        EXPECT_EQ(zt::CheckRawImage(s.target, mode), std::vector<int64_t>{});
    }
    const fs::path plain = s.Plain(s.target);
    EXPECT_EQ(zt::IsoinfoRead(plain, "/PSP_GAME/USRDIR/DATA.BIN"), kNew);
    EXPECT_EQ(zt::IsoinfoRead(plain, "/NEW.BIN"), kNew);
    EXPECT_EQ(zt::IsoinfoRead(plain, "/PSP_GAME/PARAM.SFO"), zt::ReadBytes(s.tmp / "tree/PSP_GAME/PARAM.SFO"));

    // Applied a second time: with checksums the changed originals are noticed before any write.
    const std::string before = zt::ReadBytes(s.target);
    std::string err;
    RunProgram(s.tmp.path(), "patch " + s.Name(s.target) + " p.zopk", verify ? 1 : 0, &err);
    if (verify) {
        EXPECT_NE(err.find("zolt_umd: Patching failed: Reason: The crc32 check of the file ("), std::string::npos) << err;
        EXPECT_NE(err.find(") failed: Now: "), std::string::npos) << err;
        EXPECT_EQ(zt::ReadBytes(s.target), before);
    }
}

INSTANTIATE_TEST_SUITE_P(ModesAndChecksums, PatchRoundTrip,
                         testing::Combine(testing::Values(0, 1, 2), testing::Bool()));

TEST(MkPatch, KeepsAnExistingPatchUnlessForced) {
    PatchScene s(0);
    zt::WriteBytes(s.tmp / "p.zopk", "earlier");
    std::string err;
    RunProgram(s.tmp.path(), "mkpatch sample.iso mod.iso p.zopk", 1, &err);
    EXPECT_NE(err.find("already exists (use --force to replace it)"), std::string::npos) << err;
    EXPECT_EQ(zt::ReadBytes(s.tmp / "p.zopk"), "earlier");

    RunProgram(s.tmp.path(), "mkpatch sample.iso mod.iso p.zopk --force", 0);
    EXPECT_EQ(zt::ReadBytes(s.tmp / "p.zopk").substr(0, 16), "ZOLT-IsoFilePack");
}

TEST(MkPatch, NeverOverwritesAnImage) {
    PatchScene s(0);
    const std::string before = zt::ReadBytes(s.original);
    std::string err;
    RunProgram(s.tmp.path(), "mkpatch sample.iso mod.iso ./sample.iso --force", 2, &err);
    EXPECT_NE(err.find("PATCH names the same file as sample.iso"), std::string::npos) << err;
    EXPECT_EQ(zt::ReadBytes(s.original), before);
}

// A folder that only the modified image has makes creation fail: no patch, no leftovers, and
// a patch that was there before stays as it was.
TEST(MkPatch, FailedCreationLeavesNothing) {
    PatchScene s(0);
    zt::WriteTree(s.tmp.path(), {{"NEWDIR", "", true}, {"NEWDIR/X.BIN", "x"}});
    RunProgram(s.tmp.path(), "import mod.iso NEWDIR", 0);
    std::string err;
    RunProgram(s.tmp.path(), "mkpatch sample.iso mod.iso p.zopk", 1, &err);
    EXPECT_EQ(err.rfind("zolt_umd: Creating the patch failed: ", 0), 0u) << err;
    EXPECT_FALSE(fs::exists(s.tmp / "p.zopk"));
    zt::WriteBytes(s.tmp / "p.zopk", "earlier");
    RunProgram(s.tmp.path(), "mkpatch sample.iso mod.iso p.zopk --force", 1);
    EXPECT_EQ(zt::ReadBytes(s.tmp / "p.zopk"), "earlier");
    EXPECT_EQ(PartFiles(s.tmp.path()), 0);
}

// An image file cut short: the file whose sectors are gone and the missing sectors are named.
TEST(CheckTruncated, NamesTheUnreadableFileAndTheShortFile) {
    zt::TempDir tmp;
    const fs::path image = zt::MakeSampleIso(tmp.path());
    const uintmax_t nSectors = fs::file_size(image) / 2048;
    // DATA.BIN is 10000 bytes; keep the image up to its second sector only.
    uint32_t nDataLba = 0;
    for (const zt::IsoItem& item : zt::IndependentList(image))
        if (item.path == "/PSP_GAME/USRDIR/DATA.BIN") nDataLba = item.lba;
    ASSERT_GT(nDataLba, 20u);
    fs::resize_file(image, (nDataLba + 2) * 2048);
    const std::string out = RunProgram(tmp.path(), "check sample.iso", 1);
    EXPECT_NE(out.find("/PSP_GAME/USRDIR/DATA.BIN: cannot be read: "), std::string::npos) << out;
    EXPECT_NE(out.find("image file: holds " + std::to_string(nDataLba + 2) + " sectors, the volume claims " +
                       std::to_string(nSectors) + "\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.substr(out.size() - 17), "2 problems found\n") << out;
}

class CheckHealthy : public testing::TestWithParam<int> {};

TEST_P(CheckHealthy, ReportsNoProblems) {
    zt::TempDir tmp;
    const fs::path image = zt::MakeSampleIso(tmp.path(), GetParam());
    const std::string out = RunProgram(tmp.path(), "check " + image.filename().string(), 0);
    // The counts pycdlib sees, the root folder included.
    const std::string listing = ct::PycdlibListing(tmp / "sample.iso");
    size_t nFolders = 1;
    size_t nFiles = 0;
    for (size_t pos = 0; pos < listing.size(); pos = listing.find('\n', pos) + 1)
        (listing[pos] == 'd' ? nFolders : nFiles)++;
    EXPECT_NE(out.find(std::to_string(nFolders) + " folders, " + std::to_string(nFiles) + " files checked\n"),
              std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 18), "no problems found\n");
}

INSTANTIATE_TEST_SUITE_P(Modes, CheckHealthy, testing::Values(0, 1, 2));

// One byte of one stored sector damaged on purpose; check names the sector and what no longer
// agrees. EDC and parity cover different bytes in the two modes (ECMA-130): the Mode 1 EDC
// covers sync and header, Mode 1 parity the header, Mode 2 parity neither.
struct DamageCase {
    const char* name;
    int mode;
    int offset;        // byte inside the raw sector
    bool lastSector;   // damage the last sector (padding) instead of sector 20
    const char* what;  // expected after "sector N: bad "
};

const DamageCase kDamage[] = {
    {"Mode1Sync", 1, 3, false, "sync, EDC"},
    {"Mode2Sync", 2, 3, false, "sync"},
    {"Mode1Header", 1, 14, false, "header, EDC, P parity, Q parity"},
    {"Mode2Header", 2, 14, false, "header"},
    {"Mode1Edc", 1, rawsec::kMode1Edc, false, "EDC, P parity, Q parity"},
    {"Mode2Edc", 2, rawsec::kMode2Edc, false, "EDC, P parity, Q parity"},
    {"Mode1PParity", 1, rawsec::kPParity + 30, false, "P parity"},
    {"Mode2PParity", 2, rawsec::kPParity + 30, false, "P parity"},
    {"Mode1QParity", 1, rawsec::kQParity + 50, false, "Q parity"},
    {"Mode2QParity", 2, rawsec::kQParity + 50, false, "Q parity"},
    {"Mode1UserData", 1, rawsec::kMode1Data + 100, true, "EDC, P parity, Q parity"},
    {"Mode2UserData", 2, rawsec::kMode2Data + 100, true, "EDC, P parity, Q parity"},
};

class CheckDamage : public testing::TestWithParam<DamageCase> {};

TEST_P(CheckDamage, NamesTheSectorAndTheFault) {
    const DamageCase& c = GetParam();
    zt::TempDir tmp;
    const fs::path image = zt::MakeSampleIso(tmp.path(), c.mode);
    std::string bytes = zt::ReadBytes(image);
    const int64_t nSectors = int64_t(bytes.size() / 2352);
    const int64_t nLba = c.lastSector ? nSectors - 1 : 20;
    bytes[size_t(nLba * 2352 + c.offset)] ^= 0x5A;
    zt::WriteBytes(image, bytes);
    ASSERT_EQ(zt::CheckRawImage(image, c.mode), std::vector<int64_t>{nLba}) << "the damage must be detectable";

    const std::string out = RunProgram(tmp.path(), "check " + image.filename().string(), 1);
    EXPECT_NE(out.find("sector " + std::to_string(nLba) + ": bad " + c.what + "\n"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - 16), "1 problem found\n") << out;
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckDamage, testing::ValuesIn(kDamage),
                         [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

}  // namespace
