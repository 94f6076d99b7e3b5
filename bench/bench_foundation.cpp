// Storage foundation: CRC-32 against zlib's crc32 (the baseline) on the same 256 MiB, raw
// sector building (sync, header, EDC, P/Q parity) in MB/s of user data, and the sector
// layer's bulk transfers against one call a sector.
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Bench.h"
#include "file/ZOLT_CRC32.h"
#include "iso/ZOLT_ISO_Raw.h"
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

// Sector-by-sector calls against bulk runs through the sector layer, on a scratch image in /tmp
// (page cache, so this measures the calls and the framing, not the disk).
void BenchRawIo() {
    const uint32_t count = 16384;  // 32 MiB of user data
    const auto user = Data(size_t(count) * 2048);
    char path[] = "/tmp/zolt_bench_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return;
    close(fd);
    for (int mode : {0, 1, 2}) {
        {
            // A minimal image of 17 sectors whose sector 16 carries the mode byte.
            std::vector<uint8_t> img(size_t(17) * (mode ? 2352 : 2048), 0);
            if (mode) {
                std::memcpy(img.data(), "\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00", 12);
                img[16 * 2352 + 15] = uint8_t(mode);
            }
            FILE* f = std::fopen(path, "wb");
            if (!f) return;
            std::fwrite(img.data(), 1, img.size(), f);
            std::fclose(f);
        }
        CZOLT_ISO_Raw raw;
        if (!raw.OpenRaw(path, true)) return;
        bool ok = true;
        const double tOne = zbench::BestSeconds(3, [&] {
            for (uint32_t i = 0; i < count; ++i) ok = raw.WriteSector(user.data() + size_t(i) * 2048, int32_t(i)) && ok;
        });
        const double tRun = zbench::BestSeconds(3, [&] { ok = raw.WriteSectors(user.data(), 0, count) && ok; });
        std::vector<uint8_t> back(user.size());
        const double tReadOne = zbench::BestSeconds(3, [&] {
            for (uint32_t i = 0; i < count; ++i) ok = raw.ReadSector(int32_t(i), back.data() + size_t(i) * 2048) && ok;
        });
        const double tReadRun = zbench::BestSeconds(3, [&] { ok = raw.ReadSectors(0, count, back.data()) && ok; });
        std::printf("mode %d write: %6.0f MB/s by sector, %6.0f MB/s by run (%.1f x); read: %6.0f vs %6.0f MB/s "
                    "(%.1f x)%s\n",
                    mode, zbench::MBps(double(user.size()), tOne), zbench::MBps(double(user.size()), tRun), tOne / tRun,
                    zbench::MBps(double(user.size()), tReadOne), zbench::MBps(double(user.size()), tReadRun),
                    tReadOne / tReadRun, ok && back == user ? "" : "  FAILED");
    }
    std::remove(path);
}

const zbench::Register kCrc("crc", "_m_CRC32 vs zlib crc32 on 256 MiB", BenchCrc);
const zbench::Register kSectors("sectors", "raw sector building, Mode 1 and Mode 2", BenchSectors);
const zbench::Register kRawIo("rawio", "sector layer writes and reads: one sector a call vs runs", BenchRawIo);

}  // namespace
