// Growth reserves the image's new size before it writes anything: under a file size limit
// (a full disk, as far as the program can tell) growing and an import that must grow fail with
// a message and leave the image byte for byte as it was.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "support/Fixtures.h"
#include "tool/UmdTool.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    bool ok = true;
    std::string text;
};

// Runs fn in a child process whose files may not grow past nLimit bytes (SIGXFSZ ignored,
// so an oversized write fails instead of killing it); returns what fn returned and its text.
Outcome UnderFileSizeLimit(int64_t nLimit, const std::function<Outcome()>& fn) {
    int fds[2];
    if (pipe(fds) != 0) return {true, "pipe failed"};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit lim{rlim_t(nLimit), rlim_t(nLimit)};
        Outcome o = setrlimit(RLIMIT_FSIZE, &lim) == 0 ? fn() : Outcome{true, "setrlimit failed"};
        const std::string msg = std::string(o.ok ? "1" : "0") + o.text;
        ssize_t n = write(fds[1], msg.data(), msg.size());
        _exit(n == ssize_t(msg.size()) ? 0 : 1);
    }
    close(fds[1]);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got.empty()) return {true, "child failed"};
    return {got[0] == '1', got.substr(1)};
}

TEST(GrowthFirst, FileSizeLimitLeavesTheImageUnchanged) {
    zt::TempDir dir;
    const fs::path huge = dir / "HUGE.BIN";
    zt::WriteBytes(huge, zt::RandomBytes(3 << 20, 9));  // more than the sample image has free
    for (int mode : {0, 2}) {
        const fs::path original = zt::MakeSampleIso(dir.path(), mode);
        const std::string before = zt::ReadBytes(original);
        const int64_t size = int64_t(before.size());
        struct Case {
            const char* what;
            int64_t limit;
            bool import;
        };
        for (const Case c : {Case{"grow, no room at all", size, false}, Case{"grow, room for 10 sectors", size + 10 * 2352, false},
                             Case{"import that must grow, no room", size, true},
                             Case{"import that must grow, room for 1 MiB", size + (1 << 20), true}}) {
            SCOPED_TRACE(std::string(c.what) + ", layout " + std::to_string(mode));
            const fs::path image = dir / "limited.img";
            zt::WriteBytes(image, before);
            const Outcome o = UnderFileSizeLimit(c.limit, [&] {
                CUmdTool tool;
                if (!tool.Open(image, true, 2)) return Outcome{true, "open failed: " + tool.GetErrorText()};
                const bool ok = c.import ? tool.Import(huge, "") : tool.AddSectors(1000);
                return Outcome{ok, tool.GetErrorText()};
            });
            EXPECT_FALSE(o.ok) << o.text;
            if (c.import) {
                EXPECT_EQ(o.text.rfind(huge.string() + "\r\n写文件到ISO出错\r\nfile: iso/ZOLT_ISO_BASE", 0), 0u) << o.text;
                EXPECT_NE(o.text.find("\r\nISO空间不足,尝试扩容ISO失败"), std::string::npos) << o.text;
            } else {
                EXPECT_EQ(o.text, "扩容失败\r\n本次操作已撤回,ISO未改变");
            }
            EXPECT_TRUE(zt::ReadBytes(image) == before) << "image changed";
            EXPECT_FALSE(fs::exists(fs::path(image.string() + ".zolt-journal"))) << "journal left behind";
        }
    }
}

// Without the limit the same calls succeed, so the failures above come from the limit.
TEST(GrowthFirst, SameCallsSucceedWithoutALimit) {
    zt::TempDir dir;
    const fs::path huge = dir / "HUGE.BIN";
    zt::WriteBytes(huge, zt::RandomBytes(3 << 20, 9));
    const fs::path image = zt::MakeSampleIso(dir.path(), 2);
    const int64_t size = int64_t(fs::file_size(image));
    const Outcome o = UnderFileSizeLimit(size + (64 << 20), [&] {
        CUmdTool tool;
        if (!tool.Open(image, true, 2)) return Outcome{false, tool.GetErrorText()};
        if (!tool.AddSectors(1000)) return Outcome{false, tool.GetErrorText()};
        return Outcome{tool.Import(huge, ""), tool.GetErrorText()};
    });
    EXPECT_TRUE(o.ok) << o.text;
    EXPECT_GE(int64_t(fs::file_size(image)), size + 1000 * 2352);
    // The free sectors at the end (the new ones among them) take the start of the file, so the
    // image ends with it.
    for (const zt::IsoItem& item : zt::IndependentList(image))
        if (item.path == "/HUGE.BIN") {
            EXPECT_EQ(int64_t(fs::file_size(image)), (int64_t(item.lba) + (3 << 20) / 2048) * 2352);
        }
    EXPECT_EQ(zt::IndependentRead(image, "/HUGE.BIN"), zt::ReadBytes(huge));
}

}  // namespace
