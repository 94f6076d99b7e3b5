// Compressed images (CSO v1, CSO v2, ZSO, DAX) end to end: made by an independent packer
// (tests/support/blockimg.py: Python's zlib and lz4), read by the program as the ISO inside
// them is read by isoinfo; what convert writes is unpacked by the same independent reader.
#include <gtest/gtest.h>

#include <sstream>

#include "console/ConsoleTestSupport.h"
#include "support/OutsideReaders.h"
#include "iso/ZOLT_IsoLayout.h"

namespace {

namespace fs = std::filesystem;

zt::CmdResult BlockImg(const std::string& args) {
    return zt::RunCmd("/usr/bin/python3 " + zt::ShellQuote(std::string(ZOLT_SOURCE_DIR) + "/tests/support/blockimg.py") +
                      " " + args);
}

// One compressed layout of the shared image.
struct Layout {
    const char* pFile;
    const char* pKind;
    const char* pArgs;  // blockimg.py pack options
    const char* pContainer;
};
const Layout kLayouts[] = {
    {"v1.cso", "cso1", "--plain-every 7", "CSO v1"},
    {"shift.cso", "cso1", "--block 8192 --shift 2", "CSO v1"},
    {"v2.cso", "cso2", "--plain-every 5", "CSO v2"},
    {"img.zso", "zso", "--plain-every 4", "ZSO"},
    {"img.dax", "dax", "", "DAX"},
    {"nc.dax", "dax", "--nc 2:3 --nc 20:1", "DAX"},
};

// Layouts of an image whose sector count is odd, so that the last block of blocks over 2048
// bytes (and the last 8 KiB DAX frame) is short: stored as a whole zero-padded block, as many
// writers store it; and ZSO with blocks aligned to 2 and 4 bytes, zero bytes after each LZ4 block.
const Layout kShortLast[] = {
    {"np4k.cso", "cso1", "--block 4096 --pad-last 1", "CSO v1"},
    {"np16k.cso", "cso1", "--block 16384 --pad-last 1", "CSO v1"},
    {"np4k2.cso", "cso2", "--block 4096 --pad-last 1", "CSO v2"},
    {"np4k.zso", "zso", "--block 4096 --pad-last 1", "ZSO"},
    {"np.dax", "dax", "--pad-last 1", "DAX"},
    {"npshift1.zso", "zso", "--shift 1", "ZSO"},
    {"npshift2.zso", "zso", "--block 4096 --shift 2 --pad-last 1", "ZSO"},
};

// The sample tree with a large file of mixed content, as a genisoimage image, and each layout
// of it; made once for the whole program.
class CompressedImages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_pDir = new zt::TempDir;
        std::vector<zt::TreeItem> tree = zt::SampleTree();
        tree.push_back({"BIG.BIN", zt::RandomBytes(150000, 11) + std::string(90000, '\0') +
                                       std::string(60000, 't') + zt::RandomBytes(33333, 12)});
        zt::WriteTree(Dir() / "tree", tree);
        zt::MakeIso(Dir() / "tree", Dir() / "plain.iso");
        for (const Layout& l : kLayouts)
            BlockImg(std::string("pack ") + l.pKind + " " + zt::ShellQuote((Dir() / "plain.iso").string()) + " " +
                     zt::ShellQuote((Dir() / l.pFile).string()) + " " + l.pArgs);
        // Without padding at the end; a file of a sector more when the count comes out even.
        std::vector<zt::TreeItem> odd = zt::SampleTree();
        odd.push_back({"TAIL.TXT", std::string(3000, 'z') + zt::RandomBytes(700, 13)});
        for (int nTry = 0; nTry < 2; ++nTry) {
            fs::remove_all(Dir() / "oddtree");
            zt::WriteTree(Dir() / "oddtree", odd);
            zt::MakeIso(Dir() / "oddtree", Dir() / "np.iso", "-no-pad");
            if (fs::file_size(Dir() / "np.iso") / 2048 % 2 == 1) break;
            odd.back().content += std::string(2048, 'y');
        }
        for (const Layout& l : kShortLast)
            BlockImg(std::string("pack ") + l.pKind + " " + zt::ShellQuote((Dir() / "np.iso").string()) + " " +
                     zt::ShellQuote((Dir() / l.pFile).string()) + " " + l.pArgs);
    }
    static void TearDownTestSuite() {
        delete s_pDir;
        s_pDir = nullptr;
    }
    static fs::path Dir() { return s_pDir->path(); }
    static zt::CmdResult Run(const std::string& args) { return ct::RunIn(Dir(), args); }
    static std::string Unpacked(const fs::path& image) {
        const fs::path out = Dir() / (image.filename().string() + ".unpacked");
        const zt::CmdResult r = BlockImg("unpack " + zt::ShellQuote(image.string()) + " " + zt::ShellQuote(out.string()));
        EXPECT_EQ(r.code, 0) << r.err;
        return zt::ReadBytes(out);
    }
    static inline zt::TempDir* s_pDir = nullptr;
};

TEST_F(CompressedImages, EveryLayoutReadsAsTheImageItHolds) {
    const std::string strListing = Run("ls plain.iso -r").out;
    ASSERT_NE(strListing.find("BIG.BIN"), std::string::npos);
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(l.pFile);
        ASSERT_EQ(Unpacked(Dir() / l.pFile), zt::ReadBytes(Dir() / "plain.iso"));  // the packer's own round trip
        EXPECT_EQ(Run(std::string("ls ") + l.pFile + " -r").out, strListing);
        for (const char* pPath : {"/BIG.BIN", "/PSP_GAME/USRDIR/DATA.BIN", "/F2049.BIN"}) {
            const fs::path dest = Dir() / (std::string(l.pFile) + ".out");
            const zt::CmdResult r = Run(std::string("export ") + l.pFile + " " + pPath + " " + dest.filename().string());
            ASSERT_EQ(r.code, 0) << r.err;
            EXPECT_EQ(zt::ReadBytes(dest), zt::IsoinfoRead(Dir() / "plain.iso", pPath)) << pPath;
            fs::remove(dest);
        }
        // info names the container and counts its blocks as the independent reader does.
        const std::string strMeta = BlockImg(std::string("info ") + zt::ShellQuote((Dir() / l.pFile).string())).out;
        std::istringstream meta(strMeta);
        std::string kind;
        uint64_t nBlockSize = 0, nBlocks = 0, nPlain = 0;
        meta >> kind >> nBlockSize >> nBlocks >> nPlain;
        const std::string strInfo = Run(std::string("info ") + l.pFile).out;
        const std::string strWrites = std::string(l.pKind) == "dax" ? ", writes refused" : "";
        EXPECT_NE(strInfo.find(std::string("container: ") + l.pContainer + strWrites + "\n"), std::string::npos)
            << strInfo;
        EXPECT_NE(strInfo.find("block size: " + std::to_string(nBlockSize) + "\n"), std::string::npos) << strInfo;
        EXPECT_NE(strInfo.find("blocks plain: " + std::to_string(nPlain) + "\n"), std::string::npos) << strInfo;
        EXPECT_NE(strInfo.find("blocks compressed: " + std::to_string(nBlocks - nPlain) + "\n"), std::string::npos);
        const zt::CmdResult check = Run(std::string("check ") + l.pFile);
        EXPECT_EQ(check.code, 0) << check.out;
        EXPECT_NE(check.out.find(std::to_string(nBlocks) + " blocks verified"), std::string::npos) << check.out;
        // Against the ISO it holds, nothing differs, whichever side it is on.
        EXPECT_EQ(Run(std::string("diff plain.iso ") + l.pFile).code, 0);
        EXPECT_EQ(Run(std::string("diff ") + l.pFile + " plain.iso").code, 0);
    }
}

// A short last block stored whole and zero-padded, and LZ4 blocks followed by alignment bytes,
// read as the image they hold: every file, check, diff, convert back; growth packs the last
// block anew as a whole one and the result unpacks strictly.
TEST_F(CompressedImages, ShortLastBlocksAndAlignedBlocksRead) {
    const std::string strIso = zt::ReadBytes(Dir() / "np.iso");
    ASSERT_EQ(strIso.size() / 2048 % 2, 1u);
    std::vector<std::string> files;
    for (const zt::TreeItem& it : zt::SampleTree())
        if (!it.dir) files.push_back("/" + it.path);
    files.push_back("/TAIL.TXT");
    // Grown copies in a folder of their own: the undo data beside them stays out of the other
    // tests' way.
    fs::create_directories(Dir() / "npgrow");
    fs::copy_file(Dir() / "np.iso", Dir() / "npgrow/np.iso", fs::copy_options::overwrite_existing);
    ASSERT_EQ(Run("grow npgrow/np.iso 64").code, 0);
    const std::string strGrown = zt::ReadBytes(Dir() / "npgrow/np.iso");
    for (const Layout& l : kShortLast) {
        SCOPED_TRACE(l.pFile);
        ASSERT_EQ(Unpacked(Dir() / l.pFile), strIso);  // the packer's own round trip
        for (const std::string& path : files) {
            const zt::CmdResult r = Run(std::string("export ") + l.pFile + " " + path + " out.bin");
            ASSERT_EQ(r.code, 0) << path << "\n" << r.err;
            EXPECT_EQ(zt::ReadBytes(Dir() / "out.bin"), zt::IsoinfoRead(Dir() / "np.iso", path)) << path;
            fs::remove(Dir() / "out.bin");
        }
        const zt::CmdResult check = Run(std::string("check ") + l.pFile);
        EXPECT_EQ(check.code, 0) << check.out;
        EXPECT_EQ(Run(std::string("diff np.iso ") + l.pFile).code, 0);
        const zt::CmdResult back = Run(std::string("convert ") + l.pFile + " npback.iso --force");
        ASSERT_EQ(back.code, 0) << back.err;
        EXPECT_TRUE(zt::ReadBytes(Dir() / "npback.iso") == strIso);
        fs::remove(Dir() / "npback.iso");
        if (std::string(l.pKind) == "dax") continue;  // read only
        const std::string strCopy = std::string("npgrow/grown.") + l.pKind;
        fs::copy_file(Dir() / l.pFile, Dir() / strCopy, fs::copy_options::overwrite_existing);
        const zt::CmdResult grow = Run("grow " + strCopy + " 64");
        ASSERT_EQ(grow.code, 0) << grow.err;
        EXPECT_TRUE(Unpacked(Dir() / strCopy) == strGrown);
        EXPECT_EQ(Run("check " + strCopy).code, 0);
    }
    fs::remove_all(Dir() / "npgrow");
}

TEST_F(CompressedImages, DaxWritesAreRefusedBeforeAnyByte) {
    zt::WriteBytes(Dir() / "NEW.BIN", "new content");
    const std::string strBefore = zt::ReadBytes(Dir() / "img.dax");
    for (const char* pArgs : {"replace img.dax /F1.BIN NEW.BIN", "import img.dax NEW.BIN", "grow img.dax 10",
                              "write img.dax /F1.BIN 0 NEW.BIN", "undo img.dax"}) {
        const zt::CmdResult r = Run(pArgs);
        EXPECT_EQ(r.code, 1) << pArgs;
        EXPECT_NE(r.err.find("compressed image (DAX)"), std::string::npos) << pArgs << "\n" << r.err;
    }
    EXPECT_EQ(zt::ReadBytes(Dir() / "img.dax"), strBefore);
    // No journal or undo data beside it either.
    for (const auto& e : fs::directory_iterator(Dir()))
        EXPECT_EQ(e.path().filename().string().find("zolt"), std::string::npos) << e.path();
}

// Every edit on every layout that takes writes, made on a copy of the plain ISO too: the
// compressed result unpacks (every block strictly) to an image that isoinfo lists with the same
// extents and iso-read reads with the same bytes; check passes; undo gives back the very bytes.
TEST_F(CompressedImages, EditsMatchTheSameEditOnThePlainIsoAndUndo) {
    zt::WriteBytes(Dir() / "NEW.BIN", zt::RandomBytes(30000, 41) + std::string(20000, 'n'));
    zt::WriteBytes(Dir() / "ZEROS.BIN", std::string(10000, '\0'));
    zt::WriteBytes(Dir() / "LARGER.BIN", zt::RandomBytes(200000, 42) + std::string(200000, 'x'));
    zt::WriteBytes(Dir() / "TAIL.BIN", std::string(7000, 'q') + zt::RandomBytes(3000, 43));
    fs::copy_file(Dir() / "plain.iso", Dir() / "pmod.iso", fs::copy_options::overwrite_existing);
    ASSERT_EQ(Run("replace pmod.iso /PSP_GAME/USRDIR/DATA.BIN LARGER.BIN").code, 0);
    ASSERT_EQ(Run("import pmod.iso TAIL.BIN /PSP_GAME").code, 0);
    fs::remove(Dir() / "edit.patch");
    ASSERT_EQ(Run("mkpatch plain.iso pmod.iso edit.patch").code, 0);
    const char* const edits[] = {
        "import IMG NEW.BIN /PSP_GAME",                    // a new file
        "replace IMG /PSP_GAME/USRDIR/DATA.BIN ZEROS.BIN",  // same size: its blocks shrink in place
        "replace IMG /F2048.BIN ZEROS.BIN",                 // moves; the image grows
        "replace IMG /BIG.BIN LARGER.BIN",                  // grows, moves and grows the image
        "write IMG /BIG.BIN 100000 TAIL.BIN",               // at an offset
        "grow IMG 50",
        "patch IMG edit.patch",
    };
    for (const Layout& l : kLayouts) {
        if (std::string(l.pKind) == "dax") continue;
        for (const std::string edit : edits) {
            SCOPED_TRACE(std::string(l.pFile) + ": " + edit);
            const std::string ext = fs::path(l.pFile).extension().string();
            fs::copy_file(Dir() / l.pFile, Dir() / ("e" + ext), fs::copy_options::overwrite_existing);
            fs::copy_file(Dir() / "plain.iso", Dir() / "e.iso", fs::copy_options::overwrite_existing);
            for (const char* pSide : {"e.iso", ".."}) {
                std::string args = edit;
                args.replace(args.find("IMG"), 3, pSide == std::string("..") ? "e" + ext : pSide);
                const zt::CmdResult r = Run(args);
                ASSERT_EQ(r.code, 0) << args << "\n" << r.err;
            }
            const fs::path edited = Dir() / ("e" + ext);
            const std::string unpacked = Unpacked(edited);
            ASSERT_EQ(unpacked.size(), fs::file_size(Dir() / "e.iso"));
            const fs::path view = Dir() / ("e" + ext + ".unpacked");
            const std::vector<zt::IsoItem> want = zt::IsoinfoList(Dir() / "e.iso"), got = zt::IsoinfoList(view);
            ASSERT_EQ(got.size(), want.size());
            std::vector<std::string> files;
            for (size_t i = 0; i < want.size(); ++i) {
                EXPECT_EQ(got[i].path, want[i].path);
                EXPECT_EQ(got[i].lba, want[i].lba) << want[i].path;
                EXPECT_EQ(got[i].size, want[i].size) << want[i].path;
                if (!want[i].dir) files.push_back(want[i].path);
            }
            EXPECT_EQ(zt::IsoReadFiles(view, files), zt::IsoReadFiles(Dir() / "e.iso", files));
            EXPECT_EQ(Run("check e" + ext).code, 0);
            const zt::CmdResult undo = Run("undo e" + ext);
            ASSERT_EQ(undo.code, 0) << undo.err;
            EXPECT_TRUE(zt::ReadBytes(edited) == zt::ReadBytes(Dir() / l.pFile)) << "undo left other bytes";
        }
    }
}

// The dry run says how the blocks would be stored and writes nothing; the write then goes
// that way: in place leaves the file's length and every block after the run where they were, a
// rewrite from block N on leaves the index entries and blocks before N as they were.
TEST_F(CompressedImages, DryRunSaysWhereTheBlocksGo) {
    zt::WriteBytes(Dir() / "ZEROS.BIN", std::string(4096, '\0'));
    zt::WriteBytes(Dir() / "RANDOM.BIN", zt::RandomBytes(4096, 44));
    const std::vector<zt::IsoItem> items = zt::IsoinfoList(Dir() / "plain.iso");
    const zt::IsoItem *pData = zt::FindItem(items, "/PSP_GAME/USRDIR/DATA.BIN"), *pBig = zt::FindItem(items, "/BIG.BIN");
    ASSERT_TRUE(pData && pBig);
    // Every block stored plain: whatever compresses fits the room its block had.
    ASSERT_EQ(BlockImg("pack cso1 " + zt::ShellQuote((Dir() / "plain.iso").string()) + " " +
                       zt::ShellQuote((Dir() / "dry.cso").string()) + " --plain-every 1")
                  .code,
              0);
    fs::copy_file(Dir() / "v1.cso", Dir() / "dry1.cso", fs::copy_options::overwrite_existing);
    const struct {
        const char* pImage;
        std::string args;
        std::string wants;
        uint64_t nMovesBy;  // the first block that must move by then (UINT64_MAX: none)
    } cases[] = {
        {"dry.cso", "write dry.cso /PSP_GAME/USRDIR/DATA.BIN 0 ZEROS.BIN", "stored: CSO v1, 3 blocks rewritten in place\n",
         UINT64_MAX},
        // Random data where BIG.BIN's zeros took a few bytes a block.
        {"dry1.cso", "write dry1.cso /BIG.BIN 150000 RANDOM.BIN --json", "\"in_place\": false, \"from_block\": ",
         pBig->lba + 150000 / 2048},
        // Growth lengthens the index in front of every block.
        {"dry.cso", "grow dry.cso 3", " blocks packed anew, every block from block 0 on rewritten (", 0},
    };
    auto entry = [](const std::string& blob, uint64_t i) {
        return zolt::GetLE32(reinterpret_cast<const uint8_t*>(blob.data()) + 24 + 4 * i) & 0x7FFFFFFFu;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const fs::path image = Dir() / c.pImage;
        const std::string before = zt::ReadBytes(image);
        const bool bJson = c.args.find(" --json") != std::string::npos;
        std::string real = c.args;
        if (bJson) real.erase(real.find(" --json"));
        const zt::CmdResult plan = Run(real + " --dry-run" + (bJson ? " --json" : ""));
        ASSERT_EQ(plan.code, 0) << plan.err;
        const size_t nAt = plan.out.find("stored");
        ASSERT_NE(nAt, std::string::npos) << plan.out;
        EXPECT_NE(plan.out.find(c.wants), std::string::npos) << plan.out.substr(nAt);
        ASSERT_TRUE(zt::ReadBytes(image) == before);
        ASSERT_EQ(Run(real).code, 0);
        const std::string after = zt::ReadBytes(image);
        const uint64_t nBlocks = zolt::GetLE32(reinterpret_cast<const uint8_t*>(before.data()) + 8) / 2048;
        const std::string strFrom = bJson ? "\"from_block\": " : "from block ";
        if (plan.out.find(strFrom, nAt) == std::string::npos) {
            EXPECT_EQ(c.nMovesBy, UINT64_MAX);
            ASSERT_EQ(after.size(), before.size());
            EXPECT_EQ(entry(after, nBlocks), entry(before, nBlocks));
            continue;
        }
        const uint64_t nFrom = std::stoull(plan.out.substr(plan.out.find(strFrom, nAt) + strFrom.size()));
        EXPECT_LE(nFrom, c.nMovesBy);
        const uint32_t nKept = entry(before, nFrom), nData = entry(before, 0);
        EXPECT_TRUE(after.substr(24, 4 * nFrom) == before.substr(24, 4 * nFrom));
        EXPECT_TRUE(after.substr(nData, nKept - nData) == before.substr(nData, nKept - nData));
        EXPECT_NE(entry(after, nBlocks), entry(before, nBlocks));
    }
}

// A small edit that moves what follows it leaves room to spare in its blocks: the next edits of
// the same place (a folder's records and their times) stay where they land.
TEST_F(CompressedImages, LaterEditsOfAMovedPlaceStayInPlace) {
    fs::copy_file(Dir() / "v1.cso", Dir() / "again.cso", fs::copy_options::overwrite_existing);
    zt::WriteBytes(Dir() / "A.BIN", zt::RandomBytes(3000, 61));
    zt::WriteBytes(Dir() / "B.BIN", zt::RandomBytes(3000, 62));
    zt::WriteBytes(Dir() / "C.BIN", zt::RandomBytes(3000, 63));
    const zt::CmdResult first = Run("import again.cso A.BIN /PSP_GAME/USRDIR --dry-run");
    ASSERT_EQ(first.code, 0) << first.err;
    ASSERT_NE(first.out.find("every block from block"), std::string::npos) << "the first edit moved nothing:\n"
                                                                            << first.out;
    ASSERT_EQ(Run("import again.cso A.BIN /PSP_GAME/USRDIR").code, 0);
    for (const char* pArgs : {"import again.cso B.BIN /PSP_GAME/USRDIR", "replace again.cso /PSP_GAME/USRDIR/A.BIN C.BIN"}) {
        const zt::CmdResult plan = Run(std::string(pArgs) + " --dry-run");
        ASSERT_EQ(plan.code, 0) << plan.err;
        EXPECT_NE(plan.out.find("rewritten in place"), std::string::npos) << pArgs << "\n" << plan.out;
        ASSERT_EQ(Run(pArgs).code, 0);
        EXPECT_EQ(Run("check again.cso").code, 0);
    }
    EXPECT_TRUE(Unpacked(Dir() / "again.cso").size() > 0);
}

// convert leaves room after the blocks of the volume descriptor and the folders: the first edits
// of a converted image stay in place too, and what it writes still reads strictly.
TEST_F(CompressedImages, EditsOfAConvertedImageStayInPlace) {
    for (const char* pFormat : {"cso", "cso2"}) {
        SCOPED_TRACE(pFormat);
        const std::string strOut = std::string("roomy.") + pFormat;
        fs::remove(Dir() / strOut);
        ASSERT_EQ(Run("convert plain.iso " + strOut + " --format " + pFormat).code, 0);
        EXPECT_TRUE(Unpacked(Dir() / strOut) == zt::ReadBytes(Dir() / "plain.iso"));
        zt::WriteBytes(Dir() / "ROOMY.BIN", zt::RandomBytes(3000, 71));
        // The new file's data goes where the free tail's zeros were packed, which moves only what
        // follows it; its folder's new record stays in place. Then a replace moves nothing.
        for (const std::string& args : {"import " + strOut + " ROOMY.BIN /PSP_GAME/USRDIR",
                                        "replace " + strOut + " /PSP_GAME/USRDIR/ROOMY.BIN NEW.BIN"}) {
            zt::WriteBytes(Dir() / "NEW.BIN", zt::RandomBytes(3000, 72));
            const zt::CmdResult plan = Run(args + " --dry-run");
            ASSERT_EQ(plan.code, 0) << plan.err;
            const size_t nNew = plan.out.find(" new: sector "), nFrom = plan.out.find("every block from block ");
            if (nNew != std::string::npos && nFrom != std::string::npos) {
                EXPECT_GE(std::stoul(plan.out.substr(nFrom + 23)), std::stoul(plan.out.substr(nNew + 13))) << plan.out;
            } else {
                EXPECT_NE(plan.out.find("rewritten in place"), std::string::npos) << args << "\n" << plan.out;
            }
            ASSERT_EQ(Run(args).code, 0) << args;
            EXPECT_EQ(Run("check " + strOut).code, 0);
        }
        EXPECT_FALSE(Unpacked(Dir() / strOut).empty());
    }
}

// A patch made between an ISO and a CSO (either side) brings a copy of the original to the
// modified image's contents.
TEST_F(CompressedImages, MkpatchTakesCompressedImagesOnEitherSide) {
    fs::copy_file(Dir() / "plain.iso", Dir() / "mod.iso", fs::copy_options::overwrite_existing);
    zt::WriteBytes(Dir() / "NEW.BIN", zt::RandomBytes(9000, 31));
    ASSERT_EQ(Run("replace mod.iso /PSP_GAME/USRDIR/DATA.BIN NEW.BIN").code, 0);
    ASSERT_EQ(BlockImg("pack cso1 " + zt::ShellQuote((Dir() / "mod.iso").string()) + " " +
                       zt::ShellQuote((Dir() / "mod.cso").string()))
                  .code,
              0);
    for (const std::string pair : {"plain.iso mod.cso", "v1.cso mod.iso", "v2.cso mod.cso"}) {
        SCOPED_TRACE(pair);
        fs::remove(Dir() / "p.patch");
        ASSERT_EQ(Run("mkpatch " + pair + " p.patch").code, 0);
        fs::copy_file(Dir() / "plain.iso", Dir() / "target.iso", fs::copy_options::overwrite_existing);
        ASSERT_EQ(Run("patch target.iso p.patch").code, 0);
        EXPECT_EQ(zt::IsoinfoRead(Dir() / "target.iso", "/PSP_GAME/USRDIR/DATA.BIN"), zt::ReadBytes(Dir() / "NEW.BIN"));
        EXPECT_EQ(Run("diff target.iso mod.cso").code, 0);
    }
}

// check names the block that is damaged: a changed byte in a compressed block, an index entry
// that goes backwards; the image still opens and the rest reads.
TEST_F(CompressedImages, CheckNamesDamagedBlocks) {
    std::string blob = zt::ReadBytes(Dir() / "v1.cso");
    const uint32_t nBlocks = uint32_t(zolt::GetLE32(reinterpret_cast<const uint8_t*>(blob.data()) + 8) / 2048);
    // The last block of BIG.BIN's text run: a compressed block near the end.
    const auto entry = [&](uint32_t i) { return zolt::GetLE32(reinterpret_cast<const uint8_t*>(blob.data()) + 24 + 4 * i); };
    uint32_t nHit = nBlocks - 1;
    while (entry(nHit) & 0x80000000u) --nHit;
    const uint32_t nPos = entry(nHit) & 0x7FFFFFFFu;
    // A deflate block of the reserved type 3: no reader can take it.
    std::string damaged = blob;
    damaged[nPos] = char(0xFF);
    zt::WriteBytes(Dir() / "bad.cso", damaged);
    zt::CmdResult r = Run("check bad.cso");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("block " + std::to_string(nHit) + ": bad deflate data"), std::string::npos) << r.out;

    std::string backwards = blob;
    const uint32_t nLater = entry(nHit + 1);
    zolt::PutLE32(reinterpret_cast<uint8_t*>(backwards.data()) + 24 + 4 * nHit, nLater + 100);
    zt::WriteBytes(Dir() / "back.cso", backwards);
    r = Run("check back.cso");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find("block " + std::to_string(nHit) + ": bad index entry goes backwards"), std::string::npos)
        << r.out;
}

// A compressed image whose index cannot be right (an entry past the end of the file, a file cut
// short) reads where it can but takes no write: a write there would blow the file up or fill the
// missing tail with zeros. Each refusal names the block. A block that does not decode is named
// by export and convert as check names it.
TEST_F(CompressedImages, DamagedImagesTakeNoWritesAndNameTheBlock) {
    const std::string blob = zt::ReadBytes(Dir() / "v1.cso");
    const auto entry = [&](uint32_t i) { return zolt::GetLE32(reinterpret_cast<const uint8_t*>(blob.data()) + 24 + 4 * i); };
    const uint32_t nBlocks = uint32_t(zolt::GetLE32(reinterpret_cast<const uint8_t*>(blob.data()) + 8) / 2048);
    std::string pastEnd = blob;
    zolt::PutLE32(reinterpret_cast<uint8_t*>(pastEnd.data()) + 24 + 4 * nBlocks, (entry(nBlocks) & 0x7FFFFFFFu) + (1u << 30));
    zt::WriteBytes(Dir() / "pastend.cso", pastEnd);
    zt::WriteBytes(Dir() / "cut.cso", blob.substr(0, blob.size() - 5000));
    zt::WriteBytes(Dir() / "NEW.BIN", "new content");
    const struct {
        const char* pImage;
        std::string block;
    } images[] = {{"pastend.cso", "Block " + std::to_string(nBlocks - 1)}, {"cut.cso", "Block "}};
    for (const auto& image : images) {
        const std::string strBefore = zt::ReadBytes(Dir() / image.pImage);
        const std::string i = image.pImage;
        for (const std::string& args : {"replace " + i + " /F1.BIN NEW.BIN", "replace " + i + " /F1.BIN NEW.BIN --dry-run",
                                        "import " + i + " NEW.BIN", "grow " + i + " 10", "write " + i + " /F1.BIN 0 NEW.BIN"}) {
            const zt::CmdResult r = Run(args);
            EXPECT_EQ(r.code, 1) << args;
            EXPECT_NE(r.err.find("has a faulty block index"), std::string::npos) << args << "\n" << r.err;
            EXPECT_NE(r.err.find(image.block), std::string::npos) << args << "\n" << r.err;
        }
        EXPECT_TRUE(zt::ReadBytes(Dir() / image.pImage) == strBefore) << image.pImage;
        EXPECT_EQ(Run("ls " + i).code, 0) << image.pImage;
    }

    // A deflate block of the reserved type 3 in BIG.BIN's run of zeros.
    const std::vector<zt::IsoItem> items = zt::IsoinfoList(Dir() / "plain.iso");
    const zt::IsoItem* pBig = zt::FindItem(items, "/BIG.BIN");
    ASSERT_NE(pBig, nullptr);
    uint32_t nHit = pBig->lba + 160000 / 2048;
    while (entry(nHit) & 0x80000000u) ++nHit;
    std::string damaged = blob;
    damaged[entry(nHit) & 0x7FFFFFFFu] = char(0xFF);
    zt::WriteBytes(Dir() / "badblock.cso", damaged);
    for (const char* pArgs : {"export badblock.cso /BIG.BIN big.out", "convert badblock.cso badblock.iso"}) {
        const zt::CmdResult r = Run(pArgs);
        EXPECT_EQ(r.code, 1) << pArgs;
        EXPECT_NE(r.err.find("Block " + std::to_string(nHit) + " of the compressed image (sector " + std::to_string(nHit)), std::string::npos)
            << pArgs << "\n" << r.err;
    }
}

TEST_F(CompressedImages, DamagedHeadersAreRefusedWithAReason) {
    const std::string blob = zt::ReadBytes(Dir() / "v1.cso");
    struct Case {
        const char* pName;
        std::string bytes;
        const char* pWhy;
    };
    std::string badBlock = blob;
    zolt::PutLE32(reinterpret_cast<uint8_t*>(badBlock.data()) + 16, 1000);
    std::string hugeTotal = blob;
    zolt::PutLE32(reinterpret_cast<uint8_t*>(hugeTotal.data()) + 12, 0x100);
    std::string daxCut = zt::ReadBytes(Dir() / "img.dax").substr(0, 40);
    const Case cases[] = {
        {"short.cso", blob.substr(0, 20), "header is incomplete"},
        {"block.cso", badBlock, "block size 1000"},
        {"total.cso", hugeTotal, "block index is incomplete"},
        {"cut.dax", daxCut, "frame index is incomplete"},
    };
    for (const Case& c : cases) {
        zt::WriteBytes(Dir() / c.pName, c.bytes);
        const zt::CmdResult r = Run(std::string("info ") + c.pName);
        EXPECT_EQ(r.code, 1) << c.pName;
        EXPECT_NE(r.err.find(c.pWhy), std::string::npos) << c.pName << "\n" << r.err;
    }
}

TEST_F(CompressedImages, ConvertWritesEveryKindAsIndependentReadersRead) {
    const std::string strPlain = zt::ReadBytes(Dir() / "plain.iso");
    const struct {
        const char* pFrom;
        const char* pTo;
        const char* pArgs;
    } cases[] = {
        {"plain.iso", "out.cso", ""},
        {"plain.iso", "out2.cso", "--format cso2"},
        {"plain.iso", "out.zso", ""},
        {"plain.iso", "out.dax", "--level 1"},
        {"img.zso", "back.iso", ""},
        {"nc.dax", "fromdax.cso", "--level=6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pTo);
        const zt::CmdResult r = Run(std::string("convert ") + c.pFrom + " " + c.pTo + " " + c.pArgs);
        ASSERT_EQ(r.code, 0) << r.err;
        const fs::path out = Dir() / c.pTo;
        EXPECT_EQ(fs::path(c.pTo).extension() == ".iso" ? zt::ReadBytes(out) : Unpacked(out), strPlain);
        EXPECT_EQ(Run(std::string("check ") + c.pTo).code, 0);
    }
    // What PSP readers need of a CSO: version 1, 2048-byte blocks, shift 0, header size 24,
    // and no stored block as long as a block unless it is marked plain.
    const std::string cso = zt::ReadBytes(Dir() / "out.cso");
    const auto* p = reinterpret_cast<const uint8_t*>(cso.data());
    EXPECT_EQ(cso.substr(0, 4), "CISO");
    EXPECT_EQ(zolt::GetLE32(p + 4), 24u);
    EXPECT_EQ(zolt::GetLE32(p + 16), 2048u);
    EXPECT_EQ(p[20], 1);
    EXPECT_EQ(p[21], 0);
    const uint32_t nBlocks = uint32_t(strPlain.size() / 2048);
    uint32_t nPlain = 0;
    for (uint32_t i = 0; i < nBlocks; ++i) {
        const uint32_t e0 = zolt::GetLE32(p + 24 + 4 * i), e1 = zolt::GetLE32(p + 28 + 4 * i);
        const uint32_t nLen = (e1 & 0x7FFFFFFFu) - (e0 & 0x7FFFFFFFu);
        if (e0 & 0x80000000u) {
            ++nPlain;
            EXPECT_EQ(nLen, 2048u) << i;
        } else {
            EXPECT_LT(nLen, 2048u) << i;
        }
    }
    // The random parts of BIG.BIN cannot shrink and are stored plain; the zeros and text do.
    EXPECT_GE(nPlain, 150000u / 2048);
    EXPECT_LT(cso.size(), strPlain.size());
}

TEST_F(CompressedImages, ConvertOfARawImageKeepsTheUserDataAndSaysSo) {
    zt::MakeRawCopy(Dir() / "plain.iso", Dir() / "raw.bin", 2);
    const zt::CmdResult r = Run("convert raw.bin raw.cso");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("only their 2048 user bytes"), std::string::npos) << r.out;
    EXPECT_EQ(Unpacked(Dir() / "raw.cso"), zt::ReadBytes(Dir() / "plain.iso"));
}

// A swapped argument must not destroy an image: an existing OUT is replaced only with --force.
TEST_F(CompressedImages, ConvertReplacesAnExistingOutputOnlyWithForce) {
    ASSERT_EQ(Run("convert plain.iso kept.cso").code, 0);
    const std::string kept = zt::ReadBytes(Dir() / "kept.cso");
    const zt::CmdResult again = Run("convert v1.cso kept.cso --level 1");
    EXPECT_EQ(again.code, 1);
    EXPECT_NE(again.err.find("kept.cso: already exists (use --force to replace it)"), std::string::npos) << again.err;
    EXPECT_TRUE(zt::ReadBytes(Dir() / "kept.cso") == kept);
    const zt::CmdResult forced = Run("convert plain.iso kept.cso --level 1 --force");
    ASSERT_EQ(forced.code, 0) << forced.err;
    EXPECT_EQ(Unpacked(Dir() / "kept.cso"), zt::ReadBytes(Dir() / "plain.iso"));
}

TEST_F(CompressedImages, ConvertFailuresLeaveNoOutput) {
    const struct {
        const char* pArgs;
        int nCode;
        const char* pNamed;  // the file a refusal names, when it is about one
    } cases[] = {
        {"convert missing.iso x.cso", 4, "missing.iso: "},
        {"convert plain.iso x.bin", 2, ""},
        {"convert plain.iso x.cso --format rar", 2, ""},
        {"convert plain.iso x.cso --level 0", 2, ""},
        {"convert plain.iso plain.iso --format cso", 1, "plain.iso: "},
        {"convert damaged.cso x.iso", 1, ""},
        {"convert plain.iso nodir/x.iso", 1, "nodir/x.iso: "},
    };
    std::string damaged = zt::ReadBytes(Dir() / "v1.cso");
    damaged.resize(damaged.size() - 5000);  // the last blocks are gone
    zt::WriteBytes(Dir() / "damaged.cso", damaged);
    const std::string strPlain = zt::ReadBytes(Dir() / "plain.iso");
    for (const auto& c : cases) {
        const zt::CmdResult r = Run(c.pArgs);
        EXPECT_EQ(r.code, c.nCode) << c.pArgs << "\n" << r.err;
        EXPECT_FALSE(r.err.empty()) << c.pArgs;
        EXPECT_NE(r.err.find(c.pNamed), std::string::npos) << c.pArgs << "\n" << r.err;
        EXPECT_FALSE(fs::exists(Dir() / "x.cso") || fs::exists(Dir() / "x.iso") || fs::exists(Dir() / "x.bin"));
    }
    EXPECT_EQ(zt::ReadBytes(Dir() / "plain.iso"), strPlain);
}

}  // namespace
