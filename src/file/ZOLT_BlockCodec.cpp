#include "file/ZOLT_BlockCodec.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kMinMatch = 4;
constexpr size_t kLastLiterals = 5;  // a block ends with at least this many literals
constexpr size_t kMatchStartLimit = 12;  // no match starts within this many bytes of the end
constexpr int kHashBits = 12;
constexpr size_t kMaxOffset = 65535;

uint32_t Read32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Writes a length's continuation bytes (after the 15 in the token's nibble).
bool PutLength(size_t nLen, uint8_t*& op, const uint8_t* pEnd) {
    for (; nLen >= 255; nLen -= 255) {
        if (op >= pEnd) return false;
        *op++ = 255;
    }
    if (op >= pEnd) return false;
    *op++ = uint8_t(nLen);
    return true;
}

bool PutSequence(const uint8_t* pLit, size_t nLit, size_t nOffset, size_t nMatch, uint8_t*& op, const uint8_t* pEnd) {
    if (op >= pEnd) return false;
    uint8_t* pToken = op++;
    const size_t nMatchCode = nMatch ? nMatch - kMinMatch : 0;
    *pToken = uint8_t((nLit < 15 ? nLit : 15) << 4 | (nMatchCode < 15 ? nMatchCode : 15));
    if (nLit >= 15 && !PutLength(nLit - 15, op, pEnd)) return false;
    if (size_t(pEnd - op) < nLit) return false;
    if (nLit) std::memcpy(op, pLit, nLit);  // an empty block has no literals and may have no buffer
    op += nLit;
    if (!nMatch) return true;
    if (pEnd - op < 2) return false;
    *op++ = uint8_t(nOffset);
    *op++ = uint8_t(nOffset >> 8);
    return nMatchCode < 15 || PutLength(nMatchCode - 15, op, pEnd);
}

// Reads a length's continuation bytes; false past the end of the block.
bool GetLength(size_t& nLen, const uint8_t*& ip, const uint8_t* pEnd) {
    uint8_t b;
    do {
        if (ip >= pEnd) return false;
        b = *ip++;
        nLen += b;
    } while (b == 255);
    return true;
}

// One inflate state a thread, reset between blocks: setting one up costs more than a small
// block's decoding.
struct InflateState {
    z_stream z{};
    int nWindowBits = 0;
    bool bInit = false;
    ~InflateState() {
        if (bInit) inflateEnd(&z);
    }
};

bool Inflate(const uint8_t* pSrc, size_t uSrc, uint8_t* pOut, size_t uOut, size_t uWhole, int nWindowBits) {
    thread_local InflateState state;
    z_stream& z = state.z;
    if (state.bInit && inflateReset2(&z, nWindowBits) != Z_OK) {
        inflateEnd(&z);
        state.bInit = false;
    }
    if (!state.bInit) {
        z = z_stream{};
        if (inflateInit2(&z, nWindowBits) != Z_OK) return false;
        state.bInit = true;
    }
    z.next_in = const_cast<Bytef*>(pSrc);
    z.avail_in = uInt(uSrc);
    z.next_out = pOut;
    z.avail_out = uInt(uWhole);
    // Exactly a block (or up to uWhole): a stream that ends early, or has not ended when the
    // room is full, is refused. Bytes after the stream's end are padding.
    return inflate(&z, Z_FINISH) == Z_STREAM_END && uWhole - z.avail_out >= uOut;
}

}  // namespace

size_t ZOLT_Lz4Encode(const uint8_t* pSrc, size_t uSrc, uint8_t* pDst, size_t uCap, std::vector<int32_t>& table) {
    uint8_t* op = pDst;
    const uint8_t* pEnd = pDst + uCap;
    size_t nAnchor = 0;
    if (uSrc > kMatchStartLimit && uSrc < (size_t(1) << 30)) {
        // The table holds positions plus a base that grows with every block, so entries of
        // earlier blocks fall below this block's base and need no clearing.
        if (table.size() != (size_t(1) << kHashBits) + 1 || table.back() > (1 << 30) - int32_t(uSrc))
            table.assign((size_t(1) << kHashBits) + 1, 0);
        const int32_t nBase = table.back() + 1;
        table.back() = nBase + int32_t(uSrc);
        const size_t nLastStart = uSrc - kMatchStartLimit;  // matches start before this
        const size_t nMatchEnd = uSrc - kLastLiterals;      // and end by this
        size_t nMisses = 0;
        for (size_t ip = 0; ip < nLastStart;) {
            const uint32_t seq = Read32(pSrc + ip);
            const uint32_t h = (seq * 2654435761u) >> (32 - kHashBits);
            const int32_t ref = table[h] - nBase;
            table[h] = nBase + int32_t(ip);
            if (ref < 0 || ip - size_t(ref) > kMaxOffset || Read32(pSrc + ref) != seq) {
                // Data that keeps finding nothing is stepped over faster, as it will not shrink.
                ip += 1 + (nMisses++ >> 5);
                continue;
            }
            nMisses = 0;
            size_t nLen = kMinMatch;
            while (ip + nLen < nMatchEnd && pSrc[size_t(ref) + nLen] == pSrc[ip + nLen]) ++nLen;
            if (!PutSequence(pSrc + nAnchor, ip - nAnchor, ip - size_t(ref), nLen, op, pEnd)) return 0;
            ip += nLen;
            nAnchor = ip;
        }
    }
    if (!PutSequence(pSrc + nAnchor, uSrc - nAnchor, 0, 0, op, pEnd)) return 0;
    return size_t(op - pDst);
}

long long ZOLT_Lz4Decode(const uint8_t* pSrc, size_t uSrc, uint8_t* pDst, size_t uCap, bool bPadded) {
    const uint8_t* ip = pSrc;
    const uint8_t* const pEnd = pSrc + uSrc;
    size_t op = 0;
    if (uSrc == 0) return -1;
    for (;;) {
        if (ip >= pEnd) return -1;
        const uint8_t token = *ip++;
        size_t nLit = token >> 4;
        if (nLit == 15 && !GetLength(nLit, ip, pEnd)) return -1;
        if (nLit > size_t(pEnd - ip) || nLit > uCap - op) return -1;
        if (nLit) std::memcpy(pDst + op, ip, nLit);
        ip += nLit;
        op += nLit;
        if (ip == pEnd) return (long long)op;  // the last sequence has no match
        if (bPadded && std::all_of(ip, pEnd, [](uint8_t b) { return b == 0; })) return (long long)op;
        if (pEnd - ip < 2) return -1;
        const size_t nOffset = size_t(ip[0]) | size_t(ip[1]) << 8;
        ip += 2;
        if (nOffset == 0 || nOffset > op) return -1;
        size_t nMatch = token & 15;
        if (nMatch == 15 && !GetLength(nMatch, ip, pEnd)) return -1;
        nMatch += kMinMatch;
        if (nMatch > uCap - op) return -1;
        // Byte by byte: a match may overlap the bytes it produces.
        for (size_t i = 0; i < nMatch; ++i, ++op) pDst[op] = pDst[op - nOffset];
    }
}

bool ZOLT_BlockDecode(BlockCodec codec, const uint8_t* pSrc, size_t uSrc, uint8_t* pOut, size_t uOut,
                      size_t uWhole) {
    uWhole = std::max(uOut, uWhole);
    switch (codec) {
        case BlockCodec::kPlain:
            if (uSrc < uOut) return false;
            if (uOut) std::memcpy(pOut, pSrc, uOut);
            return true;
        case BlockCodec::kDeflate: return Inflate(pSrc, uSrc, pOut, uOut, uWhole, -15);
        case BlockCodec::kZlib: return Inflate(pSrc, uSrc, pOut, uOut, uWhole, 15);
        case BlockCodec::kLz4: return ZOLT_Lz4Decode(pSrc, uSrc, pOut, uWhole, true) >= (long long)uOut;
    }
    return false;
}

struct CZOLT_BlockEncoder::Zlib {
    z_stream z{};
    int nLevel = -1;
    int nWindowBits = 0;
    bool bInit = false;
};

CZOLT_BlockEncoder::CZOLT_BlockEncoder() : m_pZ(new Zlib) {}

CZOLT_BlockEncoder::~CZOLT_BlockEncoder() {
    if (m_pZ->bInit) deflateEnd(&m_pZ->z);
    delete m_pZ;
}

bool CZOLT_BlockEncoder::Encode(BlockCodec codec, int nLevel, const uint8_t* pSrc, size_t uSrc, size_t uMax,
                                std::vector<uint8_t>& out) {
    out.clear();
    if (uMax == 0) return false;
    if (codec == BlockCodec::kLz4) {
        out.resize(uMax - 1);
        const size_t n = ZOLT_Lz4Encode(pSrc, uSrc, out.data(), out.size(), m_Table);
        out.resize(n);
        return n > 0;
    }
    if (codec != BlockCodec::kDeflate && codec != BlockCodec::kZlib) return false;
    const int nBits = codec == BlockCodec::kDeflate ? -15 : 15;
    Zlib& s = *m_pZ;
    if (s.bInit && (s.nLevel != nLevel || s.nWindowBits != nBits)) {
        deflateEnd(&s.z);
        s.bInit = false;
    }
    if (!s.bInit) {
        s.z = z_stream{};
        if (deflateInit2(&s.z, nLevel, Z_DEFLATED, nBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
        s.bInit = true;
        s.nLevel = nLevel;
        s.nWindowBits = nBits;
    } else if (deflateReset(&s.z) != Z_OK) {
        return false;
    }
    out.resize(uMax - 1);
    s.z.next_in = const_cast<Bytef*>(pSrc);
    s.z.avail_in = uInt(uSrc);
    s.z.next_out = out.data();
    s.z.avail_out = uInt(out.size());
    if (deflate(&s.z, Z_FINISH) != Z_STREAM_END) {
        out.clear();
        return false;
    }
    out.resize(out.size() - s.z.avail_out);
    return true;
}
