// Bounded reading and buffered writing of whole-image patches, and the checks UPS and BPS share.
#include "patch/ZOLT_PatchStream.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>

#include "file/ZOLT_Lang.h"
#include "file/ZOLT_xFile.h"
#include "iso/ZOLT_IsoLayout.h"
#include "patch/ZOLT_ImagePatchLayout.h"

namespace zolt::patch {

PatchReader::PatchReader(CZOLT_xFile& file) : m_file(file) {}

bool PatchReader::Open() {
    const int64_t n = m_file.GetFileSize();
    if (n < 0) return Fail(Fault::kIo);
    m_size = m_end = uint64_t(n);
    m_pos = 0;
    m_bufLen = 0;
    return true;
}

void PatchReader::SetEnd(uint64_t end) {
    m_end = std::min(end, m_size);
    m_pos = std::min(m_pos, m_end);
}

bool PatchReader::Fill() {
    if (m_buf.empty()) m_buf.resize(kPatchPiece);
    const size_t n = size_t(std::min<uint64_t>(kPatchPiece, m_size - m_pos));
    if (!m_file.ReadAt(int64_t(m_pos), m_buf.data(), uint32_t(n))) {
        m_bufLen = 0;
        return Fail(Fault::kIo);
    }
    m_bufAt = m_pos;
    m_bufLen = n;
    return true;
}

bool PatchReader::Peek(const uint8_t*& p, size_t& n, size_t max) {
    if (m_pos >= m_end || max == 0) return Fail(Fault::kShort);
    if (m_pos < m_bufAt || m_pos >= m_bufAt + m_bufLen) {
        if (!Fill()) return false;
    }
    const size_t off = size_t(m_pos - m_bufAt);
    n = size_t(std::min<uint64_t>({uint64_t(max), uint64_t(m_bufLen - off), m_end - m_pos}));
    p = m_buf.data() + off;
    return true;
}

bool PatchReader::Read(void* p, size_t n) {
    if (n > Left()) return Fail(Fault::kShort);
    auto* out = static_cast<uint8_t*>(p);
    while (n > 0) {
        const uint8_t* q;
        size_t got;
        if (!Peek(q, got, n)) return false;
        memcpy(out, q, got);
        out += got;
        n -= got;
        m_pos += got;
    }
    return true;
}

bool PatchReader::Byte(uint8_t& b) { return Read(&b, 1); }

bool PatchReader::Skip(uint64_t n) {
    if (n > Left()) return Fail(Fault::kShort);
    m_pos += n;
    return true;
}

bool PatchReader::Varint(uint64_t& v) {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    uint64_t data = 0, shift = 1;
    for (;;) {
        uint8_t x;
        if (!Byte(x)) return false;
        const uint64_t part = x & 0x7F;
        if (part != 0 && shift > kMax / part) return Fail(Fault::kTooLarge);
        if (data > kMax - part * shift) return Fail(Fault::kTooLarge);
        data += part * shift;
        if (x & 0x80) break;
        if (shift > (kMax >> 7)) return Fail(Fault::kTooLarge);
        shift <<= 7;
        if (data > kMax - shift) return Fail(Fault::kTooLarge);
        data += shift;
    }
    v = data;
    return true;
}

size_t EncodeVarint(uint64_t v, uint8_t* out) {
    size_t n = 0;
    for (;;) {
        const uint8_t x = uint8_t(v & 0x7F);
        v >>= 7;
        if (v == 0) {
            out[n++] = uint8_t(0x80 | x);
            return n;
        }
        out[n++] = x;
        --v;
    }
}

PatchWriter::PatchWriter(CZOLT_xFile& file) : m_file(file) { m_buf.reserve(kPatchPiece); }

bool PatchWriter::Drain() {
    if (m_buf.empty()) return true;
    if (!m_file.WriteAt(int64_t(m_pos), m_buf.data(), uint32_t(m_buf.size()))) return false;
    m_pos += m_buf.size();
    m_buf.clear();
    return true;
}

bool PatchWriter::Put(const void* p, size_t n) {
    const auto* in = static_cast<const uint8_t*>(p);
    m_crc.Update(in, uint32_t(n));
    while (n > 0) {
        const size_t take = std::min(n, kPatchPiece - m_buf.size());
        m_buf.insert(m_buf.end(), in, in + take);
        in += take;
        n -= take;
        if (m_buf.size() == kPatchPiece && !Drain()) return false;
    }
    return true;
}

bool PatchWriter::Varint(uint64_t v) {
    uint8_t b[10];
    return Put(b, EncodeVarint(v, b));
}

bool PatchWriter::Le32(uint32_t v) {
    uint8_t b[4];
    PutLE32(b, v);
    return Put(b, 4);
}

bool PatchWriter::Le64(uint64_t v) {
    uint8_t b[8];
    PutLE32(b, uint32_t(v));
    PutLE32(b + 4, uint32_t(v >> 32));
    return Put(b, 8);
}

bool PatchWriter::Finish() {
    const uint64_t end = m_pos + m_buf.size();
    return Drain() && m_file.SetFileLength(int64_t(end));
}

bool CrcOfFile(CZOLT_xFile& file, uint64_t n, uint32_t& crc) {
    std::vector<uint8_t> buf(size_t(std::min<uint64_t>(n, kPatchPiece)));
    _m_CRC32 c;
    for (uint64_t at = 0; at < n;) {
        const uint32_t take = uint32_t(std::min<uint64_t>(kPatchPiece, n - at));
        if (!file.ReadAt(int64_t(at), buf.data(), take)) return false;
        c.Update(buf.data(), take);
        at += take;
    }
    crc = ~c.m_uState;
    return true;
}

bool CrcOfImage(ImageBytes& img, uint64_t n, uint32_t& crc) {
    std::vector<uint8_t> buf(size_t(std::min<uint64_t>(n, kPatchPiece)));
    _m_CRC32 c;
    for (uint64_t at = 0; at < n;) {
        const size_t take = size_t(std::min<uint64_t>(kPatchPiece, n - at));
        if (!img.Read(at, buf.data(), take)) return false;
        c.Update(buf.data(), uint32_t(take));
        at += take;
    }
    crc = ~c.m_uState;
    return true;
}

bool CheckCrcFooter(CZOLT_xFile& file, uint64_t size, const char* format, CrcFooter& footer,
                    std::string& strError) {
    uint8_t b[kCrcFooterSize];
    if (size < kCrcFooterSize) {
        strError = FaultText(format, PatchReader::Fault::kShort);
        return false;
    }
    if (!file.ReadAt(int64_t(size - kCrcFooterSize), b, sizeof b)) {
        strError = FaultText(format, PatchReader::Fault::kIo);
        return false;
    }
    footer.source = GetLE32(b);
    footer.target = GetLE32(b + 4);
    footer.patch = GetLE32(b + 8);
    uint32_t crc = 0;
    if (!CrcOfFile(file, size - 4, crc)) {
        strError = FaultText(format, PatchReader::Fault::kIo);
        return false;
    }
    if (crc != footer.patch) {
        strError = std::string(format) + ZT(" patch is damaged: its checksum does not match");
        return false;
    }
    return true;
}

bool CheckSourceImage(ImageBytes& src, uint64_t nSize, uint32_t uCrc, PatchMisfit& misfit) {
    const uint64_t have = src.Size();
    if (have != nSize) {
        misfit.strReason = SizeMismatchText(have, nSize);
        misfit.bImageDiffers = true;
        misfit.bSourceSizeKnown = true;
        misfit.nSourceSize = nSize;
        return false;
    }
    uint32_t crc = 0;
    if (!CrcOfImage(src, have, crc)) {
        misfit.strReason = ZT(kImageReadFailed);
        return false;
    }
    if (crc != uCrc) {
        misfit.strReason = ZT("the image is not the one this patch was made for: its checksum differs");
        misfit.bImageDiffers = true;
        misfit.bSourceSizeKnown = true;
        misfit.nSourceSize = nSize;
        return false;
    }
    return true;
}

std::string FaultText(const char* format, PatchReader::Fault fault) {
    switch (fault) {
    case PatchReader::Fault::kIo:
        return ZT("the patch file could not be read");
    case PatchReader::Fault::kTooLarge:
        return std::string(format) + ZT(" patch is damaged: a number in it is too large");
    default:
        return std::string(format) + ZT(" patch is damaged: it ends too early");
    }
}

std::string SizeMismatchText(uint64_t have, uint64_t want) {
    char s[128];
    const uint64_t diff = have > want ? have - want : want - have;
    snprintf(s, sizeof s,
             have > want ? ZT("the image is %llu byte%s larger than the original this patch was made for")
                         : ZT("the image is %llu byte%s smaller than the original this patch was made for"),
             (unsigned long long)diff, diff == 1 ? "" : "s");
    return s;
}

std::string HexRange(uint64_t first, uint64_t len) {
    char s[64];
    snprintf(s, sizeof s, "0x%" PRIX64 "..0x%" PRIX64, first, first + (len ? len - 1 : 0));
    return s;
}

void AddRange(std::vector<std::pair<uint64_t, uint64_t>>& ranges, uint64_t first, uint64_t len) {
    if (len == 0) return;
    if (!ranges.empty()) {
        auto& last = ranges.back();
        if (first >= last.first && first <= last.first + last.second) {
            last.second = std::max(last.second, first + len - last.first);
            return;
        }
    }
    if (ranges.size() < kMaxMisfitRanges) ranges.emplace_back(first, len);
}

}  // namespace zolt::patch
