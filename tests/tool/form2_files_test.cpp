// Files in Mode 2 Form 2 sectors (XA video and audio) of a raw Mode 2 image: each sector holds
// 2324 payload bytes where a Form 1 sector holds 2048. ls marks them, export gives the
// payloads, check passes their sectors, and every write into them is refused with nothing
// changed (a write would make Form 1 sectors and lose 276 bytes of each). On a 2048-byte
// image the XA attribute alone means nothing: such a file is ordinary data.
#include <gtest/gtest.h>

#include <cstring>

#include "console/ConsoleTestSupport.h"
#include "support/Fixtures.h"
#include "support/ImageCraft.h"

namespace {

namespace fs = std::filesystem;
constexpr size_t kRaw = 2352, kForm2 = 2324;

std::string Sub(uint8_t file, uint8_t channel, uint8_t submode) {
    const std::string half{char(file), char(channel), char(submode), '\0'};
    return half + half;
}

// The attributes of the record's XA extension (behind the name and its pad), big-endian.
void SetXaAttributes(std::string& img, size_t rec, uint16_t attr) {
    const size_t nameLen = uint8_t(img[rec + 32]);
    const size_t su = rec + 33 + nameLen + (nameLen % 2 == 0 ? 1 : 0);
    if (img.compare(su + 6, 2, "XA") != 0) throw std::runtime_error("record without XA extension");
    img[su + 4] = char(attr >> 8);
    img[su + 5] = char(attr);
}

// genisoimage's tree with STR/MOVIE.STR (3 sectors) and STR/SOUND.XA (2 sectors) moved into
// Form 2 sectors as XA mastering leaves them: MOVIE.STR's record says Form 2 (attributes 0x1555)
// and its sectors' submode is 0x62 (real time, Form 2, video), with an EDC over each; SOUND.XA
// is told by its sectors alone (0x64: real time, Form 2, audio; record 0x0911 as genisoimage
// writes it), its EDC left 0 as Form 2 allows. The record sizes count 2048 bytes a sector.
// plain.iso: the same tree as 2048-byte sectors, MOVIE.STR's record marked Form 2 too.
struct Form2Image {
    zt::TempDir dir;
    fs::path raw, plain, patch;
    std::string movie = zt::RandomBytes(3 * kForm2, 11), sound = zt::RandomBytes(2 * kForm2, 12);
    std::string plainBin = zt::RandomBytes(5000, 13), movie2048 = zt::RandomBytes(3 * 2048, 14);
    Form2Image() {
        zt::WriteTree(dir / "tree", {{"STR", "", true},
                                     {"STR/MOVIE.STR", movie2048},
                                     {"STR/SOUND.XA", zt::RandomBytes(2 * 2048, 15)},
                                     {"PLAIN.BIN", plainBin}});
        zt::MakeIso(dir / "tree", dir / "made.iso");
        std::string img = zt::ReadBytes(dir / "made.iso");
        const size_t movieRec = zt::RecordAt(img, "MOVIE.STR");
        const uint32_t movieLba = zt::RecordLba(img, movieRec);
        const uint32_t soundLba = zt::RecordLba(img, zt::RecordAt(img, "SOUND.XA"));
        SetXaAttributes(img, movieRec, 0x1555);
        plain = dir / "plain.iso";
        zt::WriteBytes(plain, img);
        raw = dir / "form2.bin";
        zt::MakeRawCopy(plain, raw, 2, [&](size_t lba) {
            if (lba >= movieLba && lba < movieLba + 3) return Sub(1, 1, 0x62);
            if (lba >= soundLba && lba < soundLba + 2) return Sub(1, 2, 0x64);
            return Sub(0, 0, 0x08);
        });
        std::string bytes = zt::ReadBytes(raw);
        PutPayloads(bytes, movieLba, movie, true);
        PutPayloads(bytes, soundLba, sound, false);
        zt::WriteBytes(raw, bytes);
        // A patch that changes MOVIE.STR, made from two 2048-byte images (which take writes).
        fs::copy_file(plain, dir / "mod.iso");
        zt::WriteBytes(dir / "NEW.STR", zt::RandomBytes(3 * 2048, 16));
        patch = dir / "movie.zopk";
        const zt::CmdResult r = ct::RunIn(dir.path(), "replace mod.iso /STR/MOVIE.STR NEW.STR && " +
                                                          zt::ShellQuote(zt::ProgramPath().string()) +
                                                          " mkpatch plain.iso mod.iso movie.zopk");
        if (r.code != 0) throw std::runtime_error("patch fixture: " + r.err);
    }
    static void PutPayloads(std::string& bytes, size_t lba, const std::string& payload, bool bEdc) {
        for (size_t i = 0; i * kForm2 < payload.size(); ++i) {
            auto* s = reinterpret_cast<uint8_t*>(bytes.data() + (lba + i) * kRaw);
            std::memcpy(s + 24, payload.data() + i * kForm2, kForm2);
            const uint32_t edc = bEdc ? zt::EdcBitwise(s + 16, 8 + kForm2) : 0;
            for (int b = 0; b < 4; ++b) s[2348 + b] = uint8_t(edc >> (8 * b));
        }
    }
};

Form2Image& Fixture() {
    static Form2Image f;
    return f;
}

std::string Quoted(const fs::path& p) { return zt::ShellQuote(p.string()); }

TEST(Form2Files, ListingMarksThem) {
    struct Row {
        const fs::path* image;
        const char* path;
        bool form2;
    };
    const Row rows[] = {
        {&Fixture().raw, "/STR/MOVIE.STR", true},  {&Fixture().raw, "/STR/SOUND.XA", true},
        {&Fixture().raw, "/PLAIN.BIN", false},     {&Fixture().plain, "/STR/MOVIE.STR", false},
        {&Fixture().plain, "/STR/SOUND.XA", false},
    };
    zt::TempDir tmp;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.path) + " in " + row.image->filename().string());
        const zt::CmdResult one = ct::RunIn(tmp.path(), "ls " + Quoted(*row.image) + " " + row.path);
        ASSERT_EQ(one.code, 0) << one.err;
        EXPECT_EQ(one.out.substr(0, 2), row.form2 ? "x\t" : "f\t");
        const zt::CmdResult all = ct::RunIn(tmp.path(), "ls " + Quoted(*row.image) + " -r --json");
        ASSERT_EQ(all.code, 0) << all.err;
        const std::string tail =
            std::string("\"path\": \"") + row.path + "\", \"form2\": " + (row.form2 ? "true" : "false");
        const size_t at = all.out.find(tail);
        ASSERT_NE(at, std::string::npos) << all.out;
        const size_t lineStart = all.out.rfind('\n', at) + 1;
        const std::string head = "{\"type\": \"f\",";
        EXPECT_EQ(all.out.compare(lineStart, head.size(), head), 0) << all.out.substr(lineStart, at - lineStart);
    }
    const zt::CmdResult folders = ct::RunIn(tmp.path(), "ls " + Quoted(Fixture().raw) + " --json");
    EXPECT_NE(folders.out.find("\"path\": \"/STR\", \"form2\": false"), std::string::npos) << folders.out;
}

TEST(Form2Files, ExportGivesTheSectorsPayloads) {
    zt::TempDir tmp;
    const std::string raw = Quoted(Fixture().raw);
    ASSERT_EQ(ct::RunIn(tmp.path(), "export " + raw + " /STR/MOVIE.STR movie.str").code, 0);
    EXPECT_TRUE(zt::ReadBytes(tmp / "movie.str") == Fixture().movie);
    const zt::CmdResult all = ct::RunIn(tmp.path(), "export " + raw + " / all");
    ASSERT_EQ(all.code, 0) << all.err;
    EXPECT_TRUE(zt::ReadBytes(tmp / "all/STR/MOVIE.STR") == Fixture().movie);
    EXPECT_TRUE(zt::ReadBytes(tmp / "all/STR/SOUND.XA") == Fixture().sound);
    EXPECT_TRUE(zt::ReadBytes(tmp / "all/PLAIN.BIN") == Fixture().plainBin);
    // Its 2048-byte sectors hold 2048 bytes: the attribute alone changes nothing.
    ASSERT_EQ(ct::RunIn(tmp.path(), "export " + Quoted(Fixture().plain) + " /STR/MOVIE.STR plain.str").code, 0);
    EXPECT_TRUE(zt::ReadBytes(tmp / "plain.str") == Fixture().movie2048);
    // Form 2 sectors carry no parity and an optional EDC: neither is a fault.
    const zt::CmdResult check = ct::RunIn(tmp.path(), "check " + raw);
    EXPECT_EQ(check.code, 0) << check.out;
}

TEST(Form2Files, WritesIntoThemAreRefusedAndChangeNothing) {
    struct Row {
        const char* command;
        const char* named;
    };
    const Row rows[] = {
        {"write {IMG} /STR/MOVIE.STR 100 NEW.BIN", "MOVIE.STR"},
        {"write {IMG} /STR/SOUND.XA 0 NEW.BIN --dry-run", "SOUND.XA"},
        {"replace {IMG} /STR/SOUND.XA NEW.BIN", "SOUND.XA"},
        {"import {IMG} MOVIE.STR /STR", "MOVIE.STR"},
        {"--iso={IMG} --file=SOUND.XA --importdir=STR", "SOUND.XA"},
        {"patch {IMG} {PATCH}", "MOVIE.STR"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        zt::TempDir tmp;
        const fs::path image = tmp / "game.bin";
        fs::copy_file(Fixture().raw, image);
        for (const char* name : {"NEW.BIN", "MOVIE.STR", "SOUND.XA"}) zt::WriteBytes(tmp / name, "64 new bytes");
        const std::string before = zt::ReadBytes(image);
        const std::string command = ct::Expand(ct::Expand(row.command, "IMG", "game.bin"), "PATCH", Quoted(Fixture().patch));
        const zt::CmdResult r = ct::RunIn(tmp.path(), command);
        EXPECT_NE(r.code, 0);
        EXPECT_NE((r.err + r.out).find(std::string(row.named) + " 存放在 Mode 2 Form 2 扇区"), std::string::npos)
            << r.err << r.out;
        EXPECT_TRUE(zt::ReadBytes(image) == before);
    }
}

TEST(Form2Files, OtherFilesAndOtherImagesStillTakeWrites) {
    for (const fs::path* source : {&Fixture().raw, &Fixture().plain}) {
        zt::TempDir tmp;
        const fs::path image = tmp / "game.img";
        fs::copy_file(*source, image);
        zt::WriteBytes(tmp / "NEW.BIN", "64 new bytes");
        const char* target = source == &Fixture().raw ? "/PLAIN.BIN" : "/STR/MOVIE.STR";
        const zt::CmdResult r = ct::RunIn(tmp.path(), std::string("write game.img ") + target + " 100 NEW.BIN");
        EXPECT_EQ(r.code, 0) << target << ": " << r.err;
    }
}

}  // namespace
