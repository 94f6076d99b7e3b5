// Storage foundation: CRC-32 against zlib's crc32 (the baseline) on the same 256 MiB, and
// raw sector building (sync, header, EDC, P/Q parity) in MB/s of user data.
#include <zlib.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Bench.h"
#include "file/ZOLT_CRC32.h"
#include "iso/ZOLT_SectorCodes.h"

namespace {

std::vector<uint8_t> Data(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t x = 0x12345678;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x >> 24);
    }
    return v;
}

void BenchCrc() {
    const size_t n = size_t(256) << 20;
    const auto data = Data(n);
    uint32_t ours = 0, theirs = 0;
    const double tOurs = zbench::BestSeconds(3, [&] {
        _m_CRC32 crc;
        for (size_t pos = 0; pos < n; pos += 1 << 20) ours = crc.Update(data.data() + pos, 1 << 20);
    });
    const double tZlib = zbench::BestSeconds(3, [&] {
        uLong c = crc32(0, nullptr, 0);
        for (size_t pos = 0; pos < n; pos += 1 << 20) c = crc32(c, data.data() + pos, 1 << 20);
        theirs = uint32_t(c);
    });
    std::printf("_m_CRC32     %8.0f MB/s\nzlib crc32   %8.0f MB/s\nratio        %8.2f x zlib  (%s)\n",
                zbench::MBps(double(n), tOurs), zbench::MBps(double(n), tZlib), tZlib / tOurs,
                ours == theirs ? "same value" : "VALUES DIFFER");
}

void BenchSectors() {
    const int count = 32768;  // 64 MiB of user data
    const auto user = Data(size_t(count) * 2048);
    std::vector<uint8_t> raw(2352);
    for (int mode : {1, 2}) {
        const int off = mode == 1 ? 16 : 24;
        uint64_t sum = 0;
        const double t = zbench::BestSeconds(3, [&] {
            for (int i = 0; i < count; ++i) {
                std::memcpy(raw.data() + off, user.data() + size_t(i) * 2048, 2048);
                zolt::BuildRawSector(raw.data(), i, mode);
                sum += raw[2351];
            }
        });
        zbench::Keep(sum);
        std::printf("Mode %d build %8.0f MB/s of user data (target 200)\n", mode,
                    zbench::MBps(double(count) * 2048, t));
    }
}

const zbench::Register kCrc("crc", "_m_CRC32 vs zlib crc32 on 256 MiB", BenchCrc);
const zbench::Register kSectors("sectors", "raw sector building, Mode 1 and Mode 2", BenchSectors);

}  // namespace
