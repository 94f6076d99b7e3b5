// IPS, UPS, BPS and PPF 3.0 patches laid out by hand after each format's description, applied
// through the tool to a genisoimage image and to a CSO of it (packed and unpacked by the
// independent tests/support/blockimg.py): both give exactly the modified image, growth included.
#include <gtest/gtest.h>

#include <algorithm>

#include "ImagePatchKit.h"
#include "support/Fixtures.h"
#include "tool/UmdTool.h"

namespace {

namespace fs = std::filesystem;

// Runs of bytes that differ between a and b (b may be longer: its extra bytes differ from zero
// or not, as they are), split so that none is longer than nMax.
std::vector<std::pair<size_t, size_t>> DiffRuns(const std::string& a, const std::string& b, size_t nMax) {
    std::vector<std::pair<size_t, size_t>> runs;
    auto at = [](const std::string& s, size_t i) { return i < s.size() ? s[i] : '\0'; };
    for (size_t i = 0; i < b.size();) {
        if (i < a.size() && a[i] == b[i]) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < b.size() && j - i < nMax && (j >= a.size() || at(a, j) != b[j])) ++j;
        runs.emplace_back(i, j - i);
        i = j;
    }
    return runs;
}

std::string IpsPatch(const std::string& a, const std::string& b) {
    std::string s = "PATCH";
    for (const auto& [off, len] : DiffRuns(a, b, 0xFFFF)) {
        ipk::Be(s, off, 3);
        ipk::Be(s, len, 2);
        s += b.substr(off, len);
    }
    return s + "EOF";
}

std::string BpsPatch(const std::string& a, const std::string& b) {
    std::vector<ipk::BpsAction> acts;
    size_t at = 0;
    for (const auto& [off, len] : DiffRuns(a, b, SIZE_MAX)) {
        if (off > at) acts.push_back({0, off - at, {}});
        acts.push_back({1, len, b.substr(off, len)});
        at = off + len;
    }
    if (b.size() > at) acts.push_back({0, b.size() - at, {}});
    return ipk::BpsPatch(a, b.size(), "", ipk::BpsActions(acts), b);
}

std::string Ppf3Patch(const std::string& a, const std::string& b) {
    std::string s = ipk::PpfHead(3, "test patch");
    s += std::string("\0\0\0\0", 4);  // BIN image, no block check, no undo data, unused
    for (const auto& [off, len] : DiffRuns(a, b, 255)) {
        ipk::Le(s, off, 8);
        s += char(len);
        s += b.substr(off, len);
    }
    return s;
}

zt::CmdResult BlockImg(const std::string& args) {
    return zt::RunCmd("/usr/bin/python3 " + zt::ShellQuote(std::string(ZOLT_SOURCE_DIR) + "/tests/support/blockimg.py") +
                      " " + args);
}

class ImagePatchImages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_pDir = new zt::TempDir;
        zt::WriteTree(Dir() / "tree", zt::SampleTree());
        zt::MakeIso(Dir() / "tree", Dir() / "original.iso");
        s_original = zt::ReadBytes(Dir() / "original.iso");
        // Bytes of the two largest files changed in place, and two sectors more at the end.
        std::vector<zt::IsoItem> files = zt::IndependentList(Dir() / "original.iso");
        std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.size > b.size; });
        s_modified = s_original;
        for (size_t i = 0; i < 2; ++i) {
            ASSERT_GE(files[i].size, 1000u);
            const size_t at = size_t(files[i].lba) * 2048 + files[i].size / 2 - 300;
            s_modified.replace(at, 300, zt::RandomBytes(300, uint32_t(at)));
        }
        s_modified += zt::RandomBytes(4096, 9);
    }
    static void TearDownTestSuite() {
        delete s_pDir;
        s_pDir = nullptr;
    }
    static fs::path Dir() { return s_pDir->path(); }
    // The patch applied through the tool to the image file; the tool's error text on failure.
    static std::string Apply(const fs::path& image, const std::string& patch) {
        const fs::path file = Dir() / "patch.bin";
        zt::WriteBytes(file, patch);
        CUmdTool tool;
        if (!tool.Open(image, true, 2)) return "open: " + tool.GetErrorText();
        CZOLT_File in;
        if (!in.OpenFile(file, 1, 3)) return "cannot open the patch";
        CUmdTool::ImagePatchResult result;
        int nDamaged = 0;
        if (!tool.ApplyImagePatch(in, "patch.bin", false, result, nDamaged)) return tool.GetErrorText();
        return {};
    }
    static inline zt::TempDir* s_pDir = nullptr;
    static inline std::string s_original, s_modified;
};

TEST_F(ImagePatchImages, EveryFormatGivesTheModifiedImageOnAnIsoAndOnACso) {
    const struct {
        const char* pName;
        std::string patch;
    } kCases[] = {
        {"IPS", IpsPatch(s_original, s_modified)},
        {"UPS", ipk::UpsPatch(s_original, s_modified)},
        {"BPS", BpsPatch(s_original, s_modified)},
        {"PPF 3.0", Ppf3Patch(s_original, s_modified)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pName);
        const fs::path iso = Dir() / "work.iso";
        zt::WriteBytes(iso, s_original);
        fs::remove(Dir() / "work.iso.zolt-undo");
        ASSERT_EQ(Apply(iso, c.patch), "");
        EXPECT_TRUE(zt::ReadBytes(iso) == s_modified);

        const fs::path cso = Dir() / "work.cso";
        fs::remove(Dir() / "work.cso.zolt-undo");
        ASSERT_EQ(BlockImg("pack cso1 " + zt::ShellQuote((Dir() / "original.iso").string()) + " " +
                           zt::ShellQuote(cso.string())).code, 0);
        ASSERT_EQ(Apply(cso, c.patch), "");
        const fs::path unpacked = Dir() / "work.cso.iso";
        ASSERT_EQ(BlockImg("unpack " + zt::ShellQuote(cso.string()) + " " + zt::ShellQuote(unpacked.string())).code, 0);
        EXPECT_TRUE(zt::ReadBytes(unpacked) == s_modified);
    }
}

// A BPS patch checks the whole original: a changed byte anywhere refuses it, image unchanged.
TEST_F(ImagePatchImages, AChecksummedPatchRefusesAnotherOriginal) {
    const fs::path iso = Dir() / "other.iso";
    std::string other = s_original;
    other[60000] ^= 1;
    zt::WriteBytes(iso, other);
    const std::string strError = Apply(iso, BpsPatch(s_original, s_modified));
    EXPECT_NE(strError.find("BPS 补丁不适用于本ISO"), std::string::npos) << strError;
    EXPECT_TRUE(zt::ReadBytes(iso) == other);
}

}  // namespace
