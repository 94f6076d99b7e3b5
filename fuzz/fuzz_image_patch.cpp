// Whole-image patch readers (IPS, UPS, BPS, PPF, VCDIFF) and the header reader on any bytes,
// against a small image held in memory. Input byte 0: bits 0-1 pick the format, whose magic is
// put before the rest of the input (bit 3 set: VCDIFF instead); bit 2 set: the last 4 bytes
// become the CRC-32 of the bytes before them, so mutations of UPS and BPS patches get past their
// own checksum to the actions.
// Properties: nothing crashes; a failure carries a message; no write comes before the size is
// set or falls outside it; a result larger than the sink takes is refused, not attempted.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "file/ZOLT_CRC32.h"
#include "file/ZOLT_memFile.h"
#include "patch/ZOLT_ImagePatch.h"

namespace {

using namespace zolt::patch;

constexpr uint64_t kSinkLimit = 1 << 20;

class Image : public ImageBytes {
public:
    Image() : m_data(4096) {
        for (size_t i = 0; i < m_data.size(); ++i) m_data[i] = uint8_t(i * 7 + (i >> 8));
    }
    uint64_t Size() override { return m_data.size(); }
    bool Read(uint64_t off, uint8_t* p, size_t n) override {
        for (size_t i = 0; i < n; ++i) p[i] = off + i < m_data.size() ? m_data[size_t(off + i)] : 0;
        return true;
    }
    std::vector<uint8_t> m_data;
};

class Sink : public TargetSink {
public:
    bool SetSize(uint64_t n) override {
        if (n > kSinkLimit) return false;
        m_bytes.resize(size_t(n));
        m_bSized = true;
        return true;
    }
    bool Write(uint64_t off, const uint8_t* p, size_t n) override {
        zfuzz::Require(m_bSized, "the size is set before any write");
        zfuzz::Require(off <= m_bytes.size() && n <= m_bytes.size() - off, "writes stay within the size");
        memcpy(m_bytes.data() + off, p, n);
        return true;
    }
    bool ReadBack(uint64_t off, uint8_t* p, size_t n) override {
        zfuzz::Require(off <= m_bytes.size() && n <= m_bytes.size() - off, "read-backs stay within the size");
        memcpy(p, m_bytes.data() + off, n);
        return true;
    }
    std::vector<uint8_t> m_bytes;
    bool m_bSized = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* const kMagics[] = {"PATCH", "UPS1", "BPS1", "PPF"};
    const bool bVcdiff = (data[0] & 8) != 0;
    const int kind = data[0] & 3;
    std::string patch = bVcdiff ? std::string("\xD6\xC3\xC4\x00", 4) : std::string(kMagics[kind]);
    patch.append(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((data[0] & 4) && patch.size() >= 8) {
        const uint32_t crc = ZOLT_Crc32(patch.data(), patch.size() - 4);
        for (int i = 0; i < 4; ++i) patch[patch.size() - 4 + size_t(i)] = char(uint8_t(crc >> (8 * i)));
    }
    CZOLT_memFile file;
    zfuzz::Require(file.Write(patch.data(), uint32_t(patch.size())) == patch.size(), "the patch fits in memory");

    PatchInfo info;
    std::string err;
    if (!ReadPatchInfo(file, info, err)) zfuzz::Require(!err.empty(), "a refused header says why");

    using Fn = bool (*)(CZOLT_xFile&, ImageBytes&, TargetSink&, PatchMisfit&);
    static const Fn kApply[] = {ApplyIps, ApplyUps, ApplyBps, ApplyPpf};
    Image img;
    Sink sink;
    PatchMisfit misfit;
    if (bVcdiff ? ApplyVcdiff(file, img, sink, misfit) : kApply[kind](file, img, sink, misfit)) {
        zfuzz::Require(sink.m_bSized, "a made result has its size");
    } else {
        zfuzz::Require(!misfit.strReason.empty(), "a failure says why");
    }
    return 0;
}
