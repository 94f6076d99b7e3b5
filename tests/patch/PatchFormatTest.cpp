// The patch records on their own: their checksums catch any changed byte, and texts that do
// not fit their fields are refused rather than cut.
#include <gtest/gtest.h>

#include <cstring>

#include "PatchTestUtil.h"
#include "patch/ZOLT_PatchFormat.h"

namespace {

using namespace zolt::patch;

const uint8_t kTime[7] = {126, 12, 15, 10, 30, 5, 32};

template <class Record>
std::string Bytes(const Record& r) {
    return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

TEST(PatchFormat, EverySingleByteChangeOfAHeaderFailsItsCheck) {
    uint8_t pvd[2048];
    for (int i = 0; i < 2048; ++i) pvd[i] = uint8_t(i * 7);
    IsoFilePackHead head;
    InitHead(head, true, pvd);
    head.SetFileCount(3);
    head.SetSize(123456789012);
    Seal(head);
    std::string expected = Bytes(head);
    pt::ResealHead(expected);  // the bit-by-bit CRC agrees with the stored one
    ASSERT_EQ(Bytes(head), expected);
    ASSERT_TRUE(CrcMatches(head));
    for (size_t i = 0; i < sizeof head; ++i) {
        IsoFilePackHead changed = head;
        reinterpret_cast<uint8_t*>(&changed)[i] ^= 0x80;
        EXPECT_FALSE(CrcMatches(changed)) << "byte " << i;
    }
}

TEST(PatchFormat, EverySingleByteChangeOfABlockHeaderFailsItsCheck) {
    IsoFilePackBlockInfo info;
    ASSERT_TRUE(InitBlockInfo(info, "/PSP_GAME/USRDIR", "DATA.BIN", 10000, 0xCAFEBABE, kTime));
    std::string expected = Bytes(info);
    pt::ResealBlock(expected, 0);
    ASSERT_EQ(Bytes(info), expected);
    for (size_t i = 0; i < sizeof info; ++i) {
        IsoFilePackBlockInfo changed = info;
        reinterpret_cast<uint8_t*>(&changed)[i] ^= 0x01;
        EXPECT_FALSE(CrcMatches(changed)) << "byte " << i;
    }
}

TEST(PatchFormat, TextsMustLeaveRoomForTheirTerminator) {
    struct Case {
        size_t dirLen, nameLen;
        bool fits;
    };
    const Case cases[] = {{0, 1, true}, {255, 255, true}, {256, 1, false}, {1, 256, false}, {300, 300, false}};
    for (const Case& c : cases) {
        const std::string dir(c.dirLen, 'D'), name(c.nameLen, 'N');
        IsoFilePackBlockInfo info;
        EXPECT_EQ(InitBlockInfo(info, dir, name, 1, 0, kTime), c.fits) << c.dirLen << " " << c.nameLen;
        if (c.fits) {
            EXPECT_EQ(info.DirPath(), dir);
            EXPECT_EQ(info.FileName(), name);
            EXPECT_TRUE(info.DirPathTerminated() && info.FileNameTerminated());
        }
    }
}

}  // namespace
