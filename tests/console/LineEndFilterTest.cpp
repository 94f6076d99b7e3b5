// The filter in front of Windows' text-mode output: a "\r" directly before a "\n" is dropped
// (text mode puts it back), also when the two arrive in separate writes or flushes; every
// other "\r" (a progress line's return) goes through, the last one when the filter ends.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "console/LineEndFilter.h"

namespace {

struct Row {
    std::vector<std::string> writes;  // each written and flushed on its own
    std::string expected;
};

TEST(LineEndFilter, DropsOnlyAReturnBeforeALineFeed) {
    const Row rows[] = {
        {{"a\r\nb\nc\r\n"}, "a\nb\nc\n"},
        {{"file: x\r", "\nline: 3\r\n"}, "file: x\nline: 3\n"},
        {{"\r50%", "\r  \r", "done\n"}, "\r50%\r  \rdone\n"},
        {{"\r\r\n"}, "\r\n"},
        {{"\r   \r"}, "\r   \r"},
        {{""}, ""},
    };
    for (const Row& row : rows) {
        std::ostringstream os;
        {
            const CLineEndFilter filter(os);
            for (const std::string& w : row.writes) os << w << std::flush;
        }
        EXPECT_EQ(os.str(), row.expected) << testing::PrintToString(row.writes);
        os << "x";
        EXPECT_EQ(os.str(), row.expected + "x") << "the stream has its own buffer back";
    }
}

}  // namespace
