// --json: every command that has it runs once with and once without it; Python's json module
// reads the JSON and tests/console/json_vs_text.py checks that it says what the text says,
// line for line, with the same exit status. Failures put their message in "error".
#include <gtest/gtest.h>

#include <fstream>

#include "console/ConsoleTestSupport.h"
#include "console/JsonWriter.h"
#include "support/ImageCraft.h"
#include "support/PsfCraft.h"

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
        f.close();
        MakeImagesWithEveryMember(d);
    }
    // Images whose JSON fills what the sample leaves empty or null: a compressed image, a
    // game with a PARAM.SFO and a Joliet tree, files on a volume structure and past the
    // volume's end, a whole-image patch.
    static void MakeImagesWithEveryMember(const fs::path& d) {
        ASSERT_EQ(ct::RunIn(d, "convert sample.iso s.cso").code, 0);
        std::vector<zt::PsfField> sfo = zt::GamePsfFields();
        sfo.push_back({"APP_DATA", zt::kPsfRaw, std::string("\x01\x02\x03", 3)});
        zt::WriteTree(d / "game", {{"PSP_GAME", "", true},
                                   {"PSP_GAME/PARAM.SFO", zt::BuildPsf(sfo)},
                                   {"UMD_DATA.BIN", "ULJM-05047|0000000000000001|0001|G"}});
        zt::MakeIso(d / "game", d / "game.iso", "-J");
        std::string img = zt::ReadBytes(d / "sample.iso");
        const uint32_t nTotal = zt::GetLe32(img, zt::kPvd + 80);
        zt::SetRecordLba(img, zt::RecordAt(img, "UMD_DATA.BIN"), 3);
        zt::SetRecordLba(img, zt::RecordAt(img, "F2049.BIN"), nTotal - 1);
        img.resize(size_t(nTotal + 1) * zt::kSec, 'P');
        zt::WriteBytes(d / "misplaced.iso", img);
        ASSERT_EQ(ct::RunIn(d, "mkpatch sample.iso mod.iso p.xdelta --format=xdelta").code, 0);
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
        {"info", "info s.cso", 0},
        {"info", "info game.iso", 0},
        {"info", "info misplaced.iso", 0},
        {"info", "info mod.iso", 0},
        {"ls", "ls sample.iso -r", 0},
        {"ls", "ls sample.iso /PSP_GAME/SYSDIR/EBOOT.BIN", 0},
        {"diff", "diff sample.iso mod.iso", 1},
        {"diff", "diff sample.iso sample.iso", 0},
        {"check", "check sample.iso", 0},
        {"check", "check bad_m2.bin", 1},
        {"check", "check s.cso", 0},
        {"check", "check misplaced.iso", 1},
        {"convert", "convert sample_m2.bin text.zso --force", 0},
        {"plan", "import sample.iso new.bin /PSP_GAME --dry-run", 0},
        {"plan", "write s.cso /F1.BIN 0 big.bin --dry-run", 0},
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

// Every document each command prints against the field list of the manual's JSON OUTPUT
// section (tests/console/json_schema.py reads the page): no member the page lacks, none it
// lists missing, every value of a listed type, image paths with their leading "/" (the
// import's folder is typed without one), and every listed field met in one of these outputs.
TEST_F(JsonOutput, EveryMemberIsListedInTheManual) {
    const Case cases[] = {
        {"info", "info sample.iso", 0},
        {"info", "info sample_m2.bin", 0},
        {"info", "info s.cso", 0},
        {"info", "info game.iso", 0},
        {"info", "info misplaced.iso", 0},
        {"info", "info mod.iso", 0},
        {"ls", "ls sample.iso -r", 0},
        {"ls", "ls sample_m2.bin PSP_GAME/SYSDIR/EBOOT.BIN", 0},
        {"diff", "diff sample.iso mod.iso", 1},
        {"check", "check sample.iso", 0},
        {"check", "check bad_m2.bin", 1},
        {"check", "check s.cso", 0},
        {"check", "check misplaced.iso", 1},
        {"convert", "convert sample.iso out.zso", 0},
        {"convert", "convert sample_m2.bin out.iso", 0},
        {"plan", "import sample.iso new.bin PSP_GAME/ --dry-run", 0},
        {"plan", "replace sample.iso /PSP_GAME/USRDIR/DATA.BIN big.bin --dry-run", 0},
        {"plan", "write s.cso /F1.BIN 0 big.bin --dry-run", 0},
        {"plan", "grow s.cso 3 --dry-run", 0},
        {"plan", "patch sample.iso p.zopk --dry-run", 0},
        {"image-patch-plan", "patch sample.iso p.xdelta --dry-run", 0},
        {"error", "info missing.iso", 4},
        {"error", "ls sample.iso /NOPE", 1},
    };
    const fs::path& d = s_dir->path();
    std::string strArgs;
    int nCase = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pArgs);
        const zt::CmdResult r = ct::RunIn(d, std::string(c.pArgs) + " --json");
        EXPECT_EQ(r.code, c.nStatus) << r.err;
        const std::string strOut = "schema" + std::to_string(nCase++) + ".json";
        zt::WriteBytes(d / strOut, r.out);
        strArgs += " " + zt::ShellQuote(std::string(c.pKind) + "=" + strOut);
    }
    const zt::CmdResult check = zt::RunCmd(
        "cd " + zt::ShellQuote(d.string()) + " && /usr/bin/python3 " +
        zt::ShellQuote(std::string(ZOLT_SOURCE_DIR) + "/tests/console/json_schema.py") + " " +
        zt::ShellQuote(std::string(ZOLT_SOURCE_DIR) + "/docs/zolt_umd.1") + strArgs);
    EXPECT_EQ(check.code, 0) << check.err;
}

// The check itself fails on each kind of fault it is there for.
TEST(JsonSchema, RefusesWhatTheManualDoesNotSay) {
    const struct {
        const char* pDoc;
        const char* pJson;
        const char* pFault;
    } cases[] = {
        {"error", R"({"error": "x", "extra": 1})", "error: extra is not listed in the manual"},
        {"error", R"({"error": 5})", "error: error is 5, the manual says string"},
        {"check", R"({"folders": 1})", "missing ['files', 'raw_sectors_verified'"},
        {"ls", R"({"type": "f", "lba": 1, "size": 1, "time": "t", "path": "A.BIN", "form2": false})",
         "ls: path is 'A.BIN', the manual says path"},
        {"ls", R"({"lba": 1, "type": "f", "size": 1, "time": "t", "path": "/A.BIN", "form2": false})",
         "ls: members of the document: order differs"},
        {"nothing", R"({})", "nothing: no such subsection of JSON OUTPUT"},
    };
    zt::TempDir dir;
    for (const auto& c : cases) {
        zt::WriteBytes(dir / "doc.json", std::string(c.pJson) + "\n");
        const zt::CmdResult r = zt::RunCmd(
            "/usr/bin/python3 " + zt::ShellQuote(std::string(ZOLT_SOURCE_DIR) + "/tests/console/json_schema.py") + " " +
            zt::ShellQuote(std::string(ZOLT_SOURCE_DIR) + "/docs/zolt_umd.1") + " " +
            zt::ShellQuote(std::string(c.pDoc) + "=" + (dir / "doc.json").string()));
        EXPECT_EQ(r.code, 1) << c.pJson;
        EXPECT_NE(r.err.find(c.pFault), std::string::npos) << c.pJson << "\n" << r.err;
    }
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
