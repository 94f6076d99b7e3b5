// The commit-or-discard output file: the target changes only on Commit, whole; an output never
// committed leaves no file behind; a target that another program holds as an image is refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "file/ZOLT_File.h"
#include "file/ZOLT_OutputFile.h"
#include "support/Fixtures.h"

namespace {

namespace fs = std::filesystem;

// Names in the folder, so a temporary left behind shows.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

bool WriteAll(CZOLT_OutputFile& out, const std::string& data) {
    return out.File().Write(data.data(), uint32_t(data.size())) == data.size();
}

// Another process that holds a file open as an image does: for writing (exclusive lock) or
// for reading (shared lock), until destroyed.
class OtherProgram {
public:
    OtherProgram(const fs::path& file, bool bWrite) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(m_release) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Its own copy of the release pipe's write end would keep the read below from ending.
            ::close(m_release[1]);
            ::close(ready[0]);
            CZOLT_File f;
            const char ok = f.OpenFile(file, bWrite ? 3 : 1, 3, true) ? 'y' : 'n';
            (void)!::write(ready[1], &ok, 1);
            char c;
            (void)!::read(m_release[0], &c, 1);  // returns when the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(m_release[0]);
        char c = 'n';
        m_bHolding = ::read(ready[0], &c, 1) == 1 && c == 'y';
        ::close(ready[0]);
    }
    ~OtherProgram() {
        ::close(m_release[1]);
        if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
    }
    bool Holding() const { return m_bHolding; }

private:
    pid_t m_pid = -1;
    int m_release[2] = {-1, -1};
    bool m_bHolding = false;
};

class OutputFile : public ::testing::Test {
protected:
    zt::TempDir dir;
    const fs::path target = dir / "out.bin";
};

TEST_F(OutputFile, TargetChangesOnlyOnCommit) {
    struct Case {
        const char* what;
        bool existing;  // a file is at the target before
        bool commit;
        const char* after;  // the target's content afterwards; nullptr: no file
    };
    const Case cases[] = {
        {"new file, committed", false, true, "new content"},
        {"new file, dropped", false, false, nullptr},
        {"existing file, committed", true, true, "new content"},
        {"existing file, dropped", true, false, "old content"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(target);
        if (c.existing) zt::WriteBytes(target, "old content");
        {
            CZOLT_OutputFile out(target);
            ASSERT_TRUE(out.Open());
            EXPECT_TRUE(out.File().CanRead() && out.File().CanWrite());
            ASSERT_TRUE(WriteAll(out, "new content"));
            EXPECT_EQ(zt::ReadBytes(out.TempPath()), "new content");
            EXPECT_EQ(out.TempPath().parent_path(), target.parent_path()) << "renamed, never copied";
            if (c.existing) {
                EXPECT_EQ(zt::ReadBytes(target), "old content") << "untouched while written";
            }
            if (c.commit) {
                EXPECT_TRUE(out.Commit()) << out.ErrorText();
            }
        }
        if (c.after) {
            EXPECT_EQ(zt::ReadBytes(target), c.after);
            EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.bin"});
        } else {
            EXPECT_TRUE(Names(dir.path()).empty());
        }
    }
}

TEST_F(OutputFile, FolderAtTheTargetOrMissingFolderFailsBeforeWriting) {
    fs::create_directory(target);
    CZOLT_OutputFile onFolder(target);
    EXPECT_FALSE(onFolder.Open());
    EXPECT_EQ(onFolder.LastErrno(), EISDIR);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.bin"});

    CZOLT_OutputFile nowhere(dir / "no" / "such" / "out.bin");
    EXPECT_FALSE(nowhere.Open());
    EXPECT_EQ(nowhere.LastErrno(), ENOENT);
    EXPECT_EQ(nowhere.ErrorText(), std::system_category().message(ENOENT));
    EXPECT_FALSE(nowhere.Commit());
}

// A program holding the target as an image keeps it: its work would otherwise go on in a file
// that no longer has a name. Readers are protected too: the target may be the very image an
// export reads from.
TEST_F(OutputFile, TargetHeldByAnotherProgramIsNotReplaced) {
    for (bool bWrite : {true, false}) {
        SCOPED_TRACE(bWrite ? "held for writing" : "held for reading");
        zt::WriteBytes(target, "the other program's image");
        OtherProgram other(target, bWrite);
        ASSERT_TRUE(other.Holding());
        CZOLT_OutputFile out(target);
        ASSERT_TRUE(out.Open());
        ASSERT_TRUE(WriteAll(out, "new content"));
        EXPECT_FALSE(out.Commit());
        EXPECT_EQ(out.LastErrno(), EBUSY);
        EXPECT_EQ(out.ErrorText(), kZOLT_TargetHeldText);
        EXPECT_EQ(zt::ReadBytes(target), "the other program's image");
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.bin"}) << "the temporary is gone";
    }
    // Once released, the same output goes through.
    CZOLT_OutputFile out(target);
    ASSERT_TRUE(out.Open());
    ASSERT_TRUE(WriteAll(out, "new content"));
    EXPECT_TRUE(out.Commit()) << out.ErrorText();
    EXPECT_EQ(zt::ReadBytes(target), "new content");
}

TEST_F(OutputFile, TargetOpenAsImageInThisProgramIsNotReplacedEither) {
    zt::WriteBytes(target, "image");
    CZOLT_File image;
    ASSERT_TRUE(image.OpenFile(target, 1, 3, true));
    CZOLT_OutputFile out(target);
    ASSERT_TRUE(out.Open());
    EXPECT_FALSE(out.Commit());
    EXPECT_EQ(out.LastErrno(), EBUSY);
    EXPECT_EQ(zt::ReadBytes(target), "image");
}

TEST_F(OutputFile, LinkAtTheTargetIsReplacedNotFollowed) {
    const fs::path elsewhere = dir / "elsewhere.bin";
    zt::WriteBytes(elsewhere, "keep me");
    fs::create_symlink(elsewhere, target);
    CZOLT_OutputFile out(target);
    ASSERT_TRUE(out.Open());
    ASSERT_TRUE(WriteAll(out, "new content"));
    ASSERT_TRUE(out.Commit()) << out.ErrorText();
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(target)));
    EXPECT_EQ(zt::ReadBytes(target), "new content");
    EXPECT_EQ(zt::ReadBytes(elsewhere), "keep me");
}

}  // namespace
