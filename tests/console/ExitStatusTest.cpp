// The exit statuses a script acts on: 3 while another program holds the image or an output
// (try again later), 4 when the image or a source does not exist or cannot be opened, 2 for a
// usage error, 1 for any other failure. A failed run changes nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "console/ConsoleTestSupport.h"

namespace {

namespace fs = std::filesystem;

struct StatusCase {
    const char* name;
    const char* args;    // run in a folder with sample.iso, NEW.BIN, text.bin and the folder dir/
    int code;
    const char* errHas;  // a part of standard error
};

const StatusCase kCases[] = {
    // The image behind a missing folder or a file, or a folder: for reading and for writing.
    {"ImageInMissingFolder", "ls nodir/x.iso", 4, "nodir/x.iso"},
    {"ImageBehindAFile", "grow NEW.BIN/x.iso 1", 4, "NEW.BIN/x.iso"},
    {"FolderAsImage", "check dir", 4, "dir"},
    {"FolderAsConvertInput", "convert dir out.cso", 4, "dir"},
    // Sources behind a missing folder or a file, or a folder where a file belongs.
    {"ImportSourceInMissingFolder", "import sample.iso nodir/NEW.BIN", 4, "nodir/NEW.BIN"},
    {"ReplaceSourceBehindAFile", "replace sample.iso /PSP_GAME/USRDIR/DATA.BIN NEW.BIN/x", 4, "NEW.BIN/x"},
    {"FolderAsWriteSource", "write sample.iso /PSP_GAME/USRDIR/DATA.BIN 0 dir", 4, "not a readable file"},
    {"PatchInMissingFolder", "patch sample.iso nodir/p.zopk", 4, "nodir/p.zopk"},
    {"FolderAsPatch", "patch sample.iso dir", 4, "not a readable file"},
    // Other failures and usage errors keep 1 and 2; diff's other trouble keeps cmp's 2.
    {"NotAnImage", "info text.bin", 1, "text.bin"},
    {"DiffOfNoImage", "diff sample.iso text.bin", 2, "text.bin"},
    {"NotInTheImage", "export sample.iso /NOPE.BIN out.bin", 1, "The ISO has no such file"},
    {"OutputInMissingFolder", "export sample.iso /PSP_GAME/USRDIR/DATA.BIN nodir/out.bin", 1, "nodir/out.bin"},
    {"UsageError", "grow sample.iso", 2, "missing argument"},
    {"UsageErrorBeforeMissingImage", "grow missing.iso -x", 2, "unknown option"},
};

class ExitStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(ExitStatus, OfTheCause) {
    const StatusCase& c = GetParam();
    zt::TempDir tmp;
    const fs::path image = zt::MakeSampleIso(tmp.path());
    zt::WriteBytes(tmp / "NEW.BIN", "new content");
    zt::WriteBytes(tmp / "text.bin", std::string(40000, 't'));
    fs::create_directory(tmp / "dir");
    const std::string before = zt::ReadBytes(image);
    const zt::CmdResult r = ct::RunIn(tmp.path(), c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
    EXPECT_EQ(zt::ReadBytes(image), before) << "the image changed";
    EXPECT_FALSE(fs::exists(tmp / "missing.iso"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ExitStatus, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

// A lock on a file held by this test as another program would hold it (flock, as every
// ZOLT_UMD holds an image it writes); released when the object goes.
class HeldFile {
public:
    HeldFile(const fs::path& path, int nOp) : m_fd(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
        EXPECT_GE(m_fd, 0) << path;
        EXPECT_EQ(::flock(m_fd, nOp | LOCK_NB), 0) << path;
    }
    ~HeldFile() {
        if (m_fd >= 0) ::close(m_fd);
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

private:
    int m_fd;
};

// While another program holds the image for writing (a window idling on it), readers read and
// writers are told to wait (3), naming who holds it; nothing changes. Once it lets go, the same
// command writes.
TEST(ExitStatusBusy, ImageHeldByAnotherWriter) {
    zt::TempDir tmp;
    const fs::path image = zt::MakeSampleIso(tmp.path());
    zt::WriteBytes(tmp / "NEW.BIN", "new content");
    const std::string before = zt::ReadBytes(image);
    const std::string holder = "another program (test_console, process " + std::to_string(::getpid()) +
                               ") is writing the image: try again later";
    {
        const HeldFile held(image, LOCK_EX);
        for (const char* args : {"import sample.iso NEW.BIN", "grow sample.iso 1 --dry-run", "undo sample.iso"}) {
            const zt::CmdResult r = ct::RunIn(tmp.path(), args);
            EXPECT_EQ(r.code, 3) << args << ": " << r.err;
            EXPECT_EQ(r.err, "zolt_umd: sample.iso: " + holder + "\n") << args;
        }
        for (const char* args : {"info sample.iso", "ls sample.iso /PSP_GAME", "diff sample.iso sample.iso",
                                 "export sample.iso /PSP_GAME/USRDIR/DATA.BIN out.bin", "check sample.iso"}) {
            const zt::CmdResult r = ct::RunIn(tmp.path(), args);
            EXPECT_EQ(r.code, 0) << args << ": " << r.err;
        }
        EXPECT_EQ(zt::ReadBytes(tmp / "out.bin"), zt::IsoinfoRead(image, "/PSP_GAME/USRDIR/DATA.BIN"));
        // In the middle of that program's change its journal lies beside the image: a reader
        // neither recovers it nor reads the half-changed image.
        zt::WriteBytes(tmp / "sample.iso.zolt-journal", std::string(4096, 'j'));
        const zt::CmdResult mid = ct::RunIn(tmp.path(), "info sample.iso");
        EXPECT_EQ(mid.code, 3) << mid.err;
        EXPECT_NE(mid.err.find("test_console (process " + std::to_string(::getpid()) + ")"), std::string::npos)
            << mid.err;
        EXPECT_EQ(zt::ReadBytes(tmp / "sample.iso.zolt-journal"), std::string(4096, 'j'));
        fs::remove(tmp / "sample.iso.zolt-journal");
        EXPECT_EQ(zt::ReadBytes(image), before);
    }
    EXPECT_EQ(ct::RunIn(tmp.path(), "import sample.iso NEW.BIN").code, 0);
}

// A reader holding the image refuses writers only, with 3 and the reason.
TEST(ExitStatusBusy, ImageHeldByAReader) {
    zt::TempDir tmp;
    const fs::path image = zt::MakeSampleIso(tmp.path());
    zt::WriteBytes(tmp / "NEW.BIN", "new content");
    const std::string before = zt::ReadBytes(image);
    const HeldFile held(image, LOCK_SH);
    const zt::CmdResult r = ct::RunIn(tmp.path(), "replace sample.iso /PSP_GAME/USRDIR/DATA.BIN NEW.BIN");
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_NE(r.err.find("sample.iso: another program (test_console, process " + std::to_string(::getpid()) +
                         ") is reading the image: try again later"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(ct::RunIn(tmp.path(), "info sample.iso").code, 0);
    EXPECT_EQ(zt::ReadBytes(image), before);
}

// An output another program holds as an image is not replaced: 3, and it stays as it was.
TEST(ExitStatusBusy, OutputHeldByAnotherProgram) {
    zt::TempDir tmp;
    zt::MakeSampleIso(tmp.path());
    zt::WriteBytes(tmp / "held.bin", "kept");
    const HeldFile held(tmp / "held.bin", LOCK_SH);
    for (const char* args : {"export sample.iso /PSP_GAME/USRDIR/DATA.BIN held.bin", "convert sample.iso held.bin --format cso --force"}) {
        const zt::CmdResult r = ct::RunIn(tmp.path(), args);
        EXPECT_EQ(r.code, 3) << args << ": " << r.err;
        EXPECT_EQ(zt::ReadBytes(tmp / "held.bin"), "kept") << args;
    }
}

}  // namespace
