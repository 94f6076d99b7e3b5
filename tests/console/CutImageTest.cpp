// A copy cut off before the end of its volume (head -c): info and check say so, what is there
// can still be read, and every writing command (the console import mode and dry runs too)
// refuses it with that reason before writing anything: the image stays byte for byte as it
// was, with no zeros padded where the lost sectors were and no undo data.
#include <gtest/gtest.h>

#include "console/ConsoleTestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kMissing = 153;  // of the sample's 193 sectors: the cut goes through DATA.BIN
const char* const kRefusal = "The ISO file is 153 sectors shorter than its volume";

struct CutImages {
    zt::TempDir dir;
    fs::path cut[3];
    int64_t volume = 0;  // sectors
    CutImages() {
        zt::WriteBytes(dir / "NEW.BIN", zt::RandomBytes(3000, 21));
        // A patch made on whole images, to apply to a cut one.
        const fs::path whole = zt::MakeSampleIso(dir.path(), 0);
        fs::copy_file(whole, dir / "mod.iso");
        if (ct::RunIn(dir.path(), "import mod.iso NEW.BIN").code != 0 ||
            ct::RunIn(dir.path(), "mkpatch sample.iso mod.iso p.zopk").code != 0)
            throw std::runtime_error("no patch");
        for (int mode = 0; mode < 3; ++mode) {
            const fs::path image = zt::MakeSampleIso(dir.path(), mode);
            const int64_t nSector = mode ? 2352 : 2048;
            const int64_t nVolume = int64_t(fs::file_size(image)) / nSector;
            volume = nVolume;
            // In the middle of a sector: the partial sector counts as missing.
            const int64_t nKeep = (nVolume - kMissing) * nSector + 1000;
            cut[mode] = dir / ("cut" + std::to_string(mode) + ".img");
            zt::RunCmd("head -c " + std::to_string(nKeep) + " " + zt::ShellQuote(image.string()) + " > " +
                       zt::ShellQuote(cut[mode].string()));
        }
    }
};

CutImages& Images() {
    static CutImages f;
    return f;
}

struct Refused {
    const char* args;  // {IMG} is the cut image
    int code;
    bool bStdout;  // the console import mode reports on standard output
};

const Refused kRefused[] = {
    {"import {IMG} NEW.BIN", 1, false},
    {"import {IMG} NEW.BIN --dry-run", 1, false},
    {"replace {IMG} /PSP_GAME/USRDIR/DATA.BIN NEW.BIN", 1, false},
    {"write {IMG} /F1.BIN 0 NEW.BIN", 1, false},
    {"write {IMG} /F1.BIN 1 NEW.BIN --dry-run", 1, false},
    {"grow {IMG} 1", 1, false},
    {"grow {IMG} 0", 1, false},
    {"patch {IMG} p.zopk", 1, false},
    {"patch {IMG} p.zopk --dry-run", 1, false},
    {"--iso={IMG} --file=NEW.BIN", 255, true},
};

TEST(CutImage, EveryWriteIsRefusedAndChangesNothing) {
    for (int mode = 0; mode < 3; ++mode) {
        for (const Refused& row : kRefused) {
            SCOPED_TRACE(std::string(row.args) + ", format " + std::to_string(mode));
            zt::TempDir tmp;
            const fs::path image = tmp / "game.img";
            fs::copy_file(Images().cut[mode], image);
            fs::copy_file(Images().dir / "NEW.BIN", tmp / "NEW.BIN");
            fs::copy_file(Images().dir / "p.zopk", tmp / "p.zopk");
            const std::string before = zt::ReadBytes(image);
            const zt::CmdResult r = ct::RunIn(tmp.path(), ct::Expand(row.args, "IMG", "game.img"));
            EXPECT_EQ(r.code, row.code) << r.out << r.err;
            EXPECT_NE((row.bStdout ? r.out : r.err).find(kRefusal), std::string::npos) << r.out << r.err;
            EXPECT_TRUE(zt::ReadBytes(image) == before) << "the image changed";
            EXPECT_FALSE(fs::exists(tmp / "game.img.zolt-undo"));
            EXPECT_FALSE(fs::exists(tmp / "game.img.zolt-journal"));
        }
    }
}

TEST(CutImage, InfoAndCheckSayItAndReadingWorks) {
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE("format " + std::to_string(mode));
        const fs::path& image = Images().cut[mode];
        const std::string before = zt::ReadBytes(image);
        const std::string img = zt::ShellQuote(image.string());
        const zt::CmdResult info = ct::RunIn(Images().dir.path(), "info " + img);
        EXPECT_EQ(info.code, 0) << info.err;
        EXPECT_NE(info.out.find("\nimage file: shorter than its volume, 153 sectors missing, writes refused\n"),
                  std::string::npos)
            << info.out;
        const zt::CmdResult check = ct::RunIn(Images().dir.path(), "check " + img);
        EXPECT_EQ(check.code, 1);
        EXPECT_NE(check.out.find("image file: holds " + std::to_string(Images().volume - kMissing) +
                                 " sectors, the volume claims " + std::to_string(Images().volume)),
                  std::string::npos)
            << check.out;
        const zt::CmdResult ls = ct::RunIn(Images().dir.path(), "ls " + img + " -r");
        EXPECT_EQ(ls.code, 0) << ls.err;
        EXPECT_NE(ls.out.find("/PSP_GAME/SYSDIR/EBOOT.BIN"), std::string::npos);
        zt::TempDir out;
        const zt::CmdResult exp = ct::RunIn(out.path(), "export " + img + " /PSP_GAME/SYSDIR/EBOOT.BIN E.BIN");
        EXPECT_EQ(exp.code, 0) << exp.err;
        EXPECT_EQ(zt::ReadBytes(out / "E.BIN"), zt::ReadBytes(Images().dir / "tree/PSP_GAME/SYSDIR/EBOOT.BIN"));
        EXPECT_TRUE(zt::ReadBytes(image) == before);
    }
    // A whole image has no such line.
    const zt::CmdResult whole = ct::RunIn(Images().dir.path(), "info sample.iso");
    EXPECT_EQ(whole.out.find("image file:"), std::string::npos) << whole.out;
}

}  // namespace
