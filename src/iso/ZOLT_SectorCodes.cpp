// ECMA-130 sector framing: EDC (14.3) and the P/Q Reed-Solomon product code (Annex A).
#include "iso/ZOLT_SectorCodes.h"

#include <array>
#include <cstring>

#include "iso/ZOLT_IsoLayout.h"

namespace zolt {
namespace {

constexpr uint32_t kEdcPoly = 0xD8018001u;  // reversed form of x^32+x^31+x^16+x^15+x^4+x^3+x+1

// Sixteen slices of the EDC table: slice k advances a byte by k further zero bytes, so sixteen
// input bytes fold in with sixteen independent lookups.
constexpr int kEdcSlices = 16;
constexpr std::array<std::array<uint32_t, 256>, kEdcSlices> MakeEdcTables() {
    std::array<std::array<uint32_t, 256>, kEdcSlices> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int b = 0; b < 8; ++b) r = (r >> 1) ^ ((r & 1) ? kEdcPoly : 0);
        t[0][i] = r;
    }
    for (int k = 1; k < kEdcSlices; ++k)
        for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}
constexpr auto kEdc = MakeEdcTables();
static_assert(kEdc[0][1] == 0x90910101u);

// F[x] = x * 2 in GF(2^8) with the field polynomial 0x11D; G undoes multiplication by 3
// (G[x ^ F[x]] = x), which turns the accumulated sums into the two parity symbols.
struct GfTables {
    std::array<uint8_t, 256> f{};
    std::array<uint8_t, 256> g{};
};
constexpr GfTables MakeGfTables() {
    GfTables t;
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t f = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
        t.f[i] = uint8_t(f);
        t.g[i ^ f] = uint8_t(i);
    }
    return t;
}
constexpr GfTables kGf = MakeGfTables();
static_assert(kGf.f[0x80] == 0x1D && kGf.g[3] == 1);

// One parity pass: M code words of L bytes, word i starting at (i/2)*S + (i%2) and stepping
// by T through an area of M*L bytes (wrapping), 2*M parity bytes written to pOut.
// Words 2k and 2k + 1 always read neighbouring bytes (S, T and M*L are even, so the pair never
// straddles the wrap), so the walk is tabulated per pair when compiling. All M words advance
// side by side: step n of every word is gathered into one row, then the row is folded in at once.
template <int M, int L, int S, int T>
struct ParityWalk {
    static_assert(M % 2 == 0 && S % 2 == 0 && T % 2 == 0);
    // P walks rows: step n of word i is simply byte n*M + i.
    static constexpr bool kRows = S == 2 && T == M;
    std::array<uint16_t, M / 2 * L> pair{};
    constexpr ParityWalk() {
        for (int k = 0; k < M / 2; ++k) {
            int at = k * S;
            for (int n = 0; n < L; ++n) {
                pair[n * (M / 2) + k] = uint16_t(at);
                at += T;
                if (at >= M * L) at -= M * L;
            }
        }
    }
};
constexpr ParityWalk<86, 24, 2, 86> kPWalk;
constexpr ParityWalk<52, 43, 86, 88> kQWalk;
static_assert(kPWalk.kRows && !kQWalk.kRows);

// F[x] computed rather than looked up (the same values), so that folding a row is plain byte
// arithmetic over fixed-size arrays, which compilers turn into vector instructions.
constexpr uint8_t Mul2(uint8_t x) { return uint8_t((x << 1) ^ (uint8_t(-(x >> 7)) & 0x1D)); }
constexpr bool Mul2MatchesF() {
    for (int x = 0; x < 256; ++x)
        if (Mul2(uint8_t(x)) != kGf.f[x]) return false;
    return true;
}
static_assert(Mul2MatchesF());

template <int M, int L, int S, int T>
void ComputeParity(const ParityWalk<M, L, S, T>& walk, const uint8_t* pArea, uint8_t* pOut) {
    constexpr int kLanes = (M + 15) / 16 * 16;  // whole vectors; the spare lanes are ignored
    uint8_t a[kLanes] = {};
    uint8_t b[kLanes] = {};
    uint8_t row[kLanes] = {};
    const uint16_t* at = walk.pair.data();
    for (int n = 0; n < L; ++n, at += M / 2) {
        if constexpr (ParityWalk<M, L, S, T>::kRows) {
            std::memcpy(row, pArea + n * M, M);
        } else {
            for (int k = 0; k < M / 2; ++k) std::memcpy(row + 2 * k, pArea + at[k], 2);
        }
        for (int i = 0; i < kLanes; ++i) {
            b[i] ^= row[i];
            a[i] = Mul2(uint8_t(a[i] ^ row[i]));
        }
    }
    for (int i = 0; i < M; ++i) {
        const uint8_t p = kGf.g[kGf.f[a[i]] ^ b[i]];
        pOut[i] = p;
        pOut[M + i] = uint8_t(p ^ b[i]);
    }
}

uint8_t Bcd(int v) { return uint8_t(((v / 10) % 10) << 4 | (v % 10)); }

}  // namespace

uint32_t ComputeEdc(const uint8_t* pData, uint32_t uSize, uint32_t uEdc) {
    uint32_t r = uEdc;
    while (uSize >= kEdcSlices) {
        const uint32_t w0 = r ^ GetLE32(pData);
        const uint32_t w1 = GetLE32(pData + 4);
        const uint32_t w2 = GetLE32(pData + 8);
        const uint32_t w3 = GetLE32(pData + 12);
        r = kEdc[15][w0 & 0xFF] ^ kEdc[14][(w0 >> 8) & 0xFF] ^ kEdc[13][(w0 >> 16) & 0xFF] ^ kEdc[12][w0 >> 24] ^
            kEdc[11][w1 & 0xFF] ^ kEdc[10][(w1 >> 8) & 0xFF] ^ kEdc[9][(w1 >> 16) & 0xFF] ^ kEdc[8][w1 >> 24] ^
            kEdc[7][w2 & 0xFF] ^ kEdc[6][(w2 >> 8) & 0xFF] ^ kEdc[5][(w2 >> 16) & 0xFF] ^ kEdc[4][w2 >> 24] ^
            kEdc[3][w3 & 0xFF] ^ kEdc[2][(w3 >> 8) & 0xFF] ^ kEdc[1][(w3 >> 16) & 0xFF] ^ kEdc[0][w3 >> 24];
        pData += kEdcSlices;
        uSize -= kEdcSlices;
    }
    while (uSize--) r = (r >> 8) ^ kEdc[0][(r ^ *pData++) & 0xFF];
    return r;
}

void ComputeEccPQ(uint8_t* pRawSector) {
    uint8_t* area = pRawSector + rawsec::kHeader;
    // P covers bytes 12-2075; Q covers 12-2247, so it includes the P parity just written.
    ComputeParity(kPWalk, area, pRawSector + rawsec::kPParity);
    ComputeParity(kQWalk, area, pRawSector + rawsec::kQParity);
}

// A = LBA + 150 frames (the 2-second pre-gap). Addresses of 100 minutes and more do not fit two
// BCD digits; there the minute keeps its last two decimal digits (100:00:00 is written 00:00:00),
// the same wrap a player's minute counter makes. Addresses before 00:00:00 are written 00:00:00.
void MakeMsfHeader(uint8_t* pHeader4, int32_t nLba, int nMode) {
    const int64_t a = int64_t(nLba) + 150 < 0 ? 0 : int64_t(nLba) + 150;
    pHeader4[0] = Bcd(int(a / 4500 % 100));
    pHeader4[1] = Bcd(int(a / 75 % 60));
    pHeader4[2] = Bcd(int(a % 75));
    pHeader4[3] = uint8_t(nMode);
}

void BuildRawSector(uint8_t* pRawSector, int32_t nLba, int nMode) {
    std::memcpy(pRawSector + rawsec::kSync, rawsec::kSyncPattern, sizeof rawsec::kSyncPattern);
    if (nMode == 1) {
        MakeMsfHeader(pRawSector + rawsec::kHeader, nLba, 1);
        PutLE32(pRawSector + rawsec::kMode1Edc, ComputeEdc(pRawSector, rawsec::kMode1Edc));
        std::memset(pRawSector + rawsec::kMode1Edc + 4, 0, 8);
        ComputeEccPQ(pRawSector);
        return;
    }
    // Mode 2 Form 1: the EDC covers subheader and data; the parity is computed as if the header
    // were zero, so a sector's parity does not depend on where it sits.
    PutLE32(pRawSector + rawsec::kMode2Edc,
            ComputeEdc(pRawSector + rawsec::kMode2SubHeader, rawsec::kMode2Edc - rawsec::kMode2SubHeader));
    std::memset(pRawSector + rawsec::kHeader, 0, 4);
    ComputeEccPQ(pRawSector);
    MakeMsfHeader(pRawSector + rawsec::kHeader, nLba, 2);
}

}  // namespace zolt
