// --json: every command that has it runs once with and once without it; Python's json module
// reads the JSON and tests/console/json_vs_text.py checks that it says what the text says,
// line for line, with the same exit status. Failures put their message in "error".
#include <gtest/gtest.h>

#include <fstream>

#include "console/ConsoleTestSupport.h"
#include "console/JsonWriter.h"

namespace {

namespace fs = std::filesystem;

class JsonOutput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new zt::TempDir;
        const fs::path& d = s_dir->path();
        const fs::path iso = zt::MakeSampleIso(d, 0);
        (void)zt::MakeSampleIso(d, 2);
        zt::WriteBytes(d / "big.bin", zt::RandomBytes(30000, 7));
        zt::WriteBytes(d / "new.bin", "new file\n");
        fs::copy_file(iso, d / "mod.iso");
        // Modified: a file added, one moved by growing, so diff and the patch carry both.
        ASSERT_EQ(ct::RunIn(d, "import mod.iso new.bin /PSP_GAME").code, 0);
        ASSERT_EQ(ct::RunIn(d, "replace mod.iso /PSP_GAME/USRDIR/DATA.BIN big.bin").code, 0);
        ASSERT_EQ(ct::RunIn(d, "mkpatch sample.iso mod.iso p.zopk").code, 0);
        // A raw image with one damaged sector inside a file and one in free space.
        fs::copy_file(d / "sample_m2.bin", d / "bad_m2.bin");
        std::fstream f(d / "bad_m2.bin", std::ios::in | std::ios::out | std::ios::binary);
        for (const std::streamoff nLba : {20, 150}) {
            f.seekp(nLba * 2352 + 100);
            f.put('\x5A');
        }
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    static zt::TempDir* s_dir;
};
zt::TempDir* JsonOutput::s_dir = nullptr;

struct Case {
    const char* pKind;  // what json_vs_text.py compares
    const char* pArgs;
    int nStatus;
};

TEST_F(JsonOutput, SaysWhatTheTextSays) {
    const Case cases[] = {
        {"info", "info sample.iso", 0},
        {"info", "info sample_m2.bin", 0},
        {"ls", "ls sample.iso -r", 0},
        {"ls", "ls sample.iso /PSP_GAME/SYSDIR/EBOOT.BIN", 0},
        {"diff", "diff sample.iso mod.iso", 1},
        {"diff", "diff sample.iso sample.iso", 0},
        {"check", "check sample.iso", 0},
        {"check", "check bad_m2.bin", 1},
        {"plan", "import sample.iso new.bin /PSP_GAME --dry-run", 0},
        {"plan", "replace sample.iso /PSP_GAME/USRDIR/DATA.BIN big.bin --dry-run", 0},
        {"plan", "write sample.iso /F1.BIN 0 big.bin --dry-run", 0},
        {"plan", "grow sample.iso 10 --dry-run", 0},
        {"plan", "patch sample.iso p.zopk --dry-run", 0},
        {"error", "info missing.iso", 4},
        {"error", "ls sample.iso /NOPE", 1},
        {"error", "diff sample.iso missing.iso", 4},
        {"error", "replace sample.iso /NOPE.BIN big.bin --dry-run", 1},
        {"error", "info", 2},
        {"error", "export sample.iso /F1.BIN out.bin", 2},  // --json is not an option of export
    };
    const fs::path& d = s_dir->path();
    const std::string strSample = zt::ReadBytes(d / "sample.iso");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pArgs);
        const zt::CmdResult text = ct::RunIn(d, c.pArgs);
        const zt::CmdResult json = ct::RunIn(d, std::string(c.pArgs) + " --json");
        // A usage error may be one of --json alone (export has no such option).
        if (std::string(c.pKind) != "error" || c.nStatus != 2) {
            EXPECT_EQ(text.code, c.nStatus) << text.err;
        }
        EXPECT_EQ(json.code, c.nStatus) << json.err;
        zt::WriteBytes(d / "text.out", text.out);
        zt::WriteBytes(d / "json.err", json.err);
        zt::WriteBytes(d / "json.out", json.out);
        const zt::CmdResult cmp =
            zt::RunCmd("cd " + zt::ShellQuote(d.string()) + " && /usr/bin/python3 " +
                       zt::ShellQuote(std::string(ZOLT_SOURCE_DIR) + "/tests/console/json_vs_text.py") + " " +
                       c.pKind + " text.out json.err json.out");
        EXPECT_EQ(cmp.code, 0) << cmp.err << "\ntext:\n" << text.out << "\njson:\n" << json.out;
    }
    // The dry runs left the image alone.
    EXPECT_EQ(zt::ReadBytes(d / "sample.iso"), strSample);
}

// Texts are bytes from the image: whatever is no UTF-8 becomes U+FFFD, control bytes are
// escaped, so Python reads every result back to the expected text.
TEST(JsonQuote, EveryByteSequenceGivesValidJson) {
    const struct {
        std::string in;
        std::string expected;  // as Python reads the literal back, UTF-8
    } cases[] = {
        {"plain /PSP_GAME/EBOOT.BIN", "plain /PSP_GAME/EBOOT.BIN"},
        {"quote \" back \\ slash", "quote \" back \\ slash"},
        {std::string("tab\tnl\ncr\rnul\0end", 18), std::string("tab\tnl\ncr\rnul\0end", 18)},
        {"中文名.BIN", "中文名.BIN"},
        {"\xF0\x9F\x8E\xAE", "\xF0\x9F\x8E\xAE"},                       // four bytes
        {"bad \xFF end", "bad \xEF\xBF\xBD end"},                         // not a lead byte
        {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},                         // overlong NUL
        {"\xE4\xB8", "\xEF\xBF\xBD\xEF\xBF\xBD"},                         // cut short
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},         // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
    };
    zt::TempDir dir;
    for (const auto& c : cases) {
        zt::WriteBytes(dir / "in.json", ZOLT_JsonQuote(c.in));
        const zt::CmdResult r = zt::RunCmd(
            "/usr/bin/python3 -c 'import json,sys; sys.stdout.buffer.write(json.load(open(sys.argv[1], "
            "encoding=\"utf-8\")).encode(\"utf-8\", \"surrogatepass\"))' " +
            zt::ShellQuote((dir / "in.json").string()));
        EXPECT_EQ(r.code, 0) << ZOLT_JsonQuote(c.in) << r.err;
        EXPECT_EQ(r.out, c.expected) << ZOLT_JsonQuote(c.in);
    }
}

}  // namespace
