// The game's identity: PSF files (PARAM.SFO) built by the tests from the format's rules, read
// whole or refused with a reason when damaged; the disc identifier at the start of
// UMD_DATA.BIN; and both read from images, where a missing or damaged file is described and
// never makes the tool fail.
#include <gtest/gtest.h>

#include <functional>

#include "support/Fixtures.h"
#include "support/PsfCraft.h"
#include "tool/UmdTool.h"
#include "tool/ZOLT_GameInfo.h"
#include "tool/ZOLT_Psf.h"

namespace {

namespace fs = std::filesystem;

bool Parse(const std::string& bytes, PsfFile& out, std::string& why) {
    return ZOLT_ParsePsf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, why);
}

void PutLe(std::string& s, size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

TEST(Psf, GameLayoutReadsEveryKeyInOrder) {
    PsfFile sfo;
    std::string why;
    ASSERT_TRUE(Parse(zt::BuildPsf(zt::GamePsfFields()), sfo, why)) << why;
    EXPECT_EQ(sfo.uVersion, 0x0101u);
    std::vector<std::string> keys;
    for (const PsfEntry& e : sfo.entries) keys.push_back(e.strKey);
    EXPECT_EQ(keys, (std::vector<std::string>{"BOOTABLE", "CATEGORY", "DISC_ID", "DISC_NUMBER", "DISC_TOTAL",
                                              "DISC_VERSION", "PARENTAL_LEVEL", "PSP_SYSTEM_VER", "REGION", "TITLE"}));
    EXPECT_EQ(sfo.Text("TITLE"), "汉化测试 ゲーム");
    EXPECT_EQ(sfo.Text("DISC_ID"), "ULJM05047");
    EXPECT_EQ(sfo.Text("CATEGORY"), "UG");
    EXPECT_EQ(sfo.Text("REGION"), "") << "an integer is no text";
    EXPECT_EQ(sfo.Text("NOPE"), "");
    const PsfEntry* region = sfo.Find("REGION");
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->kind, PsfEntry::Kind::Integer);
    EXPECT_EQ(region->uValue, 32768u);
    EXPECT_EQ(sfo.Find("DISC_VERSION")->uLength, 5u) << "the terminator counts in the length";
}

// Layouts that are sound although unusual.
TEST(Psf, UnusualButSoundLayouts) {
    PsfFile sfo;
    std::string why;
    ASSERT_TRUE(Parse(zt::BuildPsf({}), sfo, why)) << why;
    EXPECT_TRUE(sfo.entries.empty());

    // A text that fills its whole length without a terminator is read up to the length.
    std::string full = zt::BuildPsf({zt::PsfText("TITLE", "ABCD", 8)});
    PutLe(full, zt::PsfIndexAt(0) + 4, 4, 4);
    ASSERT_TRUE(Parse(full, sfo, why)) << why;
    EXPECT_EQ(sfo.Text("TITLE"), "ABCD");

    // Raw bytes and formats the reader does not know are kept with their format and length.
    ASSERT_TRUE(Parse(zt::BuildPsf({{"RAW", zt::kPsfRaw, std::string("\x01\x00\x02", 3)},
                                    {"ODD", 0x1234, "xyz"},
                                    zt::PsfText("T", "")}),
                      sfo, why))
        << why;
    ASSERT_EQ(sfo.entries.size(), 3u);
    EXPECT_EQ(sfo.entries[0].kind, PsfEntry::Kind::Other);
    EXPECT_EQ(sfo.entries[0].uFormat, zt::kPsfRaw);
    EXPECT_EQ(sfo.entries[0].uLength, 3u);
    EXPECT_EQ(sfo.entries[1].uFormat, 0x1234);
    EXPECT_EQ(sfo.entries[2].kind, PsfEntry::Kind::Text);
    EXPECT_EQ(sfo.entries[2].strText, "");
}

TEST(Psf, DamagedFilesAreRefusedWithAReason) {
    const std::string good = zt::BuildPsf(zt::GamePsfFields());
    const uint32_t keyAt = uint32_t(uint8_t(good[8])) | uint32_t(uint8_t(good[9])) << 8;
    const struct {
        const char* what;
        std::function<void(std::string&)> edit;
        std::string why;
    } rows[] = {
        {"empty", [](std::string& b) { b.clear(); }, "比 PSF 文件头还短"},
        {"19 bytes", [](std::string& b) { b.resize(19); }, "比 PSF 文件头还短"},
        {"magic", [](std::string& b) { b[1] = 'X'; }, "不是 PSF 文件(标志不对)"},
        {"huge count", [](std::string& b) { PutLe(b, zt::kPsfCountAt, 0xFFFFFFFF, 4); },
         "它的 4294967295 项索引超出了文件"},
        {"keys inside the index", [](std::string& b) { PutLe(b, zt::kPsfKeyTableAt, 20, 4); },
         "它的 10 项索引超出了文件"},
        {"keys beyond the end", [](std::string& b) { PutLe(b, zt::kPsfKeyTableAt, 0x7FFFFFFF, 4); },
         "它的 10 项索引超出了文件"},
        {"values beyond the end", [](std::string& b) { PutLe(b, zt::kPsfValueTableAt, 0xFFFFFFFF, 4); },
         "它的值表起点在文件末尾之后"},
        {"key offset outside", [](std::string& b) { PutLe(b, zt::PsfIndexAt(0), 0xFFFF, 2); },
         "键 #0 在键表之外"},
        {"key cut by the value table", [&](std::string& b) { PutLe(b, zt::kPsfValueTableAt, keyAt + 3, 4); },
         "键 #0 没有结束符"},
        {"empty key", [](std::string& b) { PutLe(b, zt::PsfIndexAt(1), 8, 2); }, "键 #1 为空"},
        {"value longer than its room", [](std::string& b) { PutLe(b, zt::PsfIndexAt(1) + 4, 5, 4); },
         "键值 CATEGORY 比为它预留的空间长"},
        {"value offset beyond the end", [](std::string& b) { PutLe(b, zt::PsfIndexAt(9) + 12, 0xFFFFFFF0, 4); },
         "键值 TITLE 在文件末尾之后"},
        {"file cut inside a value", [](std::string& b) { b.resize(b.size() - 120); },
         "键值 TITLE 在文件末尾之后"},
        {"integer of 2 bytes", [](std::string& b) { PutLe(b, zt::PsfIndexAt(0) + 4, 2, 4); },
         "键值 BOOTABLE 是整数,长度为 2 字节"},
    };
    for (const auto& r : rows) {
        std::string bytes = good;
        r.edit(bytes);
        PsfFile sfo;
        sfo.entries.push_back({});
        std::string why;
        EXPECT_FALSE(Parse(bytes, sfo, why)) << r.what;
        EXPECT_EQ(why, r.why) << r.what;
        EXPECT_TRUE(sfo.entries.empty()) << r.what << ": a refused file leaves nothing behind";
    }
}

TEST(UmdData, DiscIdentifier) {
    const struct {
        std::string bytes;
        const char* id;  // null: refused with why
        const char* why;
    } rows[] = {
        {"ULJM-05047|0000000000000001|0001|G", "ULJM-05047", ""},
        {"X|", "X", ""},
        {std::string(32, 'A') + "|", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", ""},
        {std::string(33, 'A') + "|", nullptr, "没有以 '|' 结尾的标识"},
        {"ULJM-05047", nullptr, "没有以 '|' 结尾的标识"},
        {"", nullptr, "没有以 '|' 结尾的标识"},
        {"|0001", nullptr, "标识为空"},
        {"ULJM 05047|", nullptr, "标识中有不是可见 ASCII 字符的字节"},
        {"ULJM\x80|", nullptr, "标识中有不是可见 ASCII 字符的字节"},
    };
    for (const auto& r : rows) {
        std::string id = "before", why;
        const bool ok =
            ZOLT_ParseUmdDataId(reinterpret_cast<const uint8_t*>(r.bytes.data()), r.bytes.size(), id, why);
        EXPECT_EQ(ok, r.id != nullptr) << r.bytes;
        EXPECT_EQ(ok ? id : why, r.id ? r.id : r.why) << r.bytes;
    }
}

// The identity read from images: every state of the two files, and the tool's error text
// kept as it was.
TEST(GameIdentityOfImages, StatesOfTheFiles) {
    const std::string sfo = zt::BuildPsf(zt::GamePsfFields());
    const std::string umd = "ULJM-05047|0000000000000001|0001|G";
    const struct {
        const char* what;
        std::vector<zt::TreeItem> files;  // besides PSP_GAME/ICON0.PNG
        const char* extraArgs;
        GameFileState sfoState, umdState;
        std::string sfoProblem;
        std::string umdProblem;
    } rows[] = {
        {"both sound", {{"PSP_GAME/PARAM.SFO", sfo}, {"UMD_DATA.BIN", umd}}, "", GameFileState::Ok,
         GameFileState::Ok, "", ""},
        {"names with versions", {{"PSP_GAME/PARAM.SFO", sfo}, {"UMD_DATA.BIN", umd}}, "-N-", GameFileState::Ok,
         GameFileState::Ok, "", ""},
        {"neither", {}, "", GameFileState::Missing, GameFileState::Missing, "映像中没有", "映像中没有"},
        {"damaged",
         {{"PSP_GAME/PARAM.SFO", sfo.substr(0, 10)}, {"UMD_DATA.BIN", "no bar here"}},
         "",
         GameFileState::Damaged,
         GameFileState::Damaged,
         "比 PSF 文件头还短",
         "没有以 '|' 结尾的标识"},
        {"too large", {{"PSP_GAME/PARAM.SFO", sfo + std::string(1 << 20, '\0')}, {"UMD_DATA.BIN", umd}}, "",
         GameFileState::Damaged, GameFileState::Ok, "太大(" + std::to_string(sfo.size() + (1 << 20)) + " 字节)", ""},
        {"folders of those names",
         {{"PSP_GAME/PARAM.SFO", "", true}, {"UMD_DATA.BIN", "", true}},
         "",
         GameFileState::Missing,
         GameFileState::Missing,
         "映像中没有",
         "映像中没有"},
    };
    for (const auto& r : rows) {
        zt::TempDir dir;
        std::vector<zt::TreeItem> tree = {{"PSP_GAME", "", true}, {"PSP_GAME/ICON0.PNG", "\x89PNG icon"}};
        tree.insert(tree.end(), r.files.begin(), r.files.end());
        zt::WriteTree(dir / "tree", tree);
        const fs::path image = dir / "game.iso";
        if (std::string(r.extraArgs) == "-N-") {
            // Without -N genisoimage stores "PARAM.SFO;1".
            const zt::CmdResult g = zt::RunCmd("genisoimage -quiet -sysid \"PSP GAME\" -xa -o " +
                                               zt::ShellQuote(image.string()) + " " +
                                               zt::ShellQuote((dir / "tree").string()));
            ASSERT_EQ(g.code, 0) << g.err;
        } else {
            zt::MakeIso(dir / "tree", image, r.extraArgs);
        }
        CUmdTool tool;
        ASSERT_TRUE(tool.Open(image, false, 2)) << r.what << ": " << tool.GetErrorText();
        tool.SetError("kept");
        const GameIdentity id = ZOLT_ReadGameIdentity(tool, true);
        EXPECT_EQ(tool.GetErrorText(), "kept") << r.what;
        EXPECT_EQ(id.sfoState, r.sfoState) << r.what;
        EXPECT_EQ(id.umdState, r.umdState) << r.what;
        EXPECT_EQ(id.strSfoProblem, r.sfoProblem) << r.what;
        EXPECT_EQ(id.strUmdProblem, r.umdProblem) << r.what;
        if (id.sfoState == GameFileState::Ok) {
            EXPECT_EQ(id.sfo.Text("TITLE"), "汉化测试 ゲーム") << r.what;
        }
        if (id.umdState == GameFileState::Ok) {
            EXPECT_EQ(id.strDiscId, "ULJM-05047") << r.what;
        }
        EXPECT_EQ(id.iconState, GameFileState::Ok) << r.what;
        EXPECT_EQ(std::string(id.icon.begin(), id.icon.end()), "\x89PNG icon") << r.what;
    }
    CUmdTool closed;
    EXPECT_EQ(ZOLT_ReadGameIdentity(closed, true).sfoState, GameFileState::Missing);
}

}  // namespace
