#include "iso/ZOLT_FlatStore.h"

#include <cstring>

#include "iso/ZOLT_SectorCodes.h"

namespace {
constexpr uint32_t kIoChunk = 1u << 20;  // most bytes one bulk transfer moves
}  // namespace

CZOLT_FlatStore::CZOLT_FlatStore(CZOLT_StoreHost& host, int nMode, const uint8_t* pPvdRaw)
    : m_Host(host),
      m_nMode(nMode),
      m_nSize(nMode == 0 ? zolt::kSectorData : zolt::kRawSectorSize),
      m_nOffset(nMode == 0 ? 0 : nMode == 1 ? rawsec::kMode1Data : rawsec::kMode2Data) {
    if (nMode == 2 && pPvdRaw) LearnDataSubheader(pPvdRaw);
}

StoreKind CZOLT_FlatStore::Kind() const {
    return m_nMode == 0 ? StoreKind::kIso : m_nMode == 1 ? StoreKind::kRawMode1 : StoreKind::kRawMode2;
}

std::string CZOLT_FlatStore::Name() const {
    return m_nMode == 0 ? "2048" : m_nMode == 1 ? "raw Mode 1" : "raw Mode 2";
}

int64_t CZOLT_FlatStore::SectorCount() {
    const int64_t nSize = m_Host.StoredBytes();
    return nSize < 0 ? 0 : nSize / m_nSize;
}

bool CZOLT_FlatStore::Read(int32_t nLba, uint32_t nCount, uint8_t* out) {
    const uint32_t nPer = kIoChunk / uint32_t(m_nSize);
    while (nCount) {
        const uint32_t n = nCount < nPer ? nCount : nPer;
        const int64_t nPos = int64_t(nLba) * m_nSize;
        if (m_nMode == 0) {
            if (!m_Host.ReadStored(nPos, out, n * zolt::kSectorData)) return false;
        } else {
            m_IoBuf.resize(size_t(n) * size_t(m_nSize));
            if (!m_Host.ReadStored(nPos, m_IoBuf.data(), n * uint32_t(m_nSize))) return false;
            for (uint32_t i = 0; i < n; ++i)
                std::memcpy(out + size_t(i) * zolt::kSectorData,
                            m_IoBuf.data() + size_t(i) * size_t(m_nSize) + size_t(m_nOffset), zolt::kSectorData);
        }
        out += size_t(n) * zolt::kSectorData;
        nLba += int32_t(n);
        nCount -= n;
    }
    return true;
}

bool CZOLT_FlatStore::Write(int32_t nLba, uint32_t nCount, const uint8_t* in) {
    const uint32_t nPer = kIoChunk / uint32_t(m_nSize);
    while (nCount) {
        const uint32_t n = nCount < nPer ? nCount : nPer;
        const int64_t nPos = int64_t(nLba) * m_nSize;
        if (m_nMode == 0) {
            if (!m_Host.WriteStored(nPos, in, n * zolt::kSectorData)) return false;
        } else {
            m_IoBuf.assign(size_t(n) * size_t(m_nSize), 0);
            if (m_nMode == 2 && !PlaceSubheaders(nLba, n, m_IoBuf.data())) return false;
            for (uint32_t i = 0; i < n; ++i) {
                uint8_t* raw = m_IoBuf.data() + size_t(i) * size_t(m_nSize);
                std::memcpy(raw + m_nOffset, in + size_t(i) * zolt::kSectorData, zolt::kSectorData);
                zolt::BuildRawSector(raw, nLba + int32_t(i), m_nMode);
            }
            if (!m_Host.WriteStored(nPos, m_IoBuf.data(), n * uint32_t(m_nSize))) return false;
        }
        in += size_t(n) * zolt::kSectorData;
        nLba += int32_t(n);
        nCount -= n;
    }
    return true;
}

// The bytes a Form 2 read gives: behind the subheader up to the EDC. A Form 1 sector among them
// (an interleaved file) gives its 2048 bytes, its EDC and the first of its parity bytes.
bool CZOLT_FlatStore::ReadForm2(int32_t nLba, uint32_t nCount, uint8_t* out) {
    if (m_nMode != 2 || nLba < 0) return false;
    const uint32_t nPer = kIoChunk / uint32_t(m_nSize);
    while (nCount) {
        const uint32_t n = nCount < nPer ? nCount : nPer;
        m_IoBuf.resize(size_t(n) * size_t(m_nSize));
        if (!m_Host.ReadStored(int64_t(nLba) * m_nSize, m_IoBuf.data(), n * uint32_t(m_nSize))) return false;
        for (uint32_t i = 0; i < n; ++i)
            std::memcpy(out + size_t(i) * rawsec::kForm2Data,
                        m_IoBuf.data() + size_t(i) * size_t(m_nSize) + rawsec::kMode2Data, rawsec::kForm2Data);
        out += size_t(n) * rawsec::kForm2Data;
        nLba += int32_t(n);
        nCount -= n;
    }
    return true;
}

bool CZOLT_FlatStore::Grow(int64_t nSectors) { return m_Host.ReserveStored(nSectors * m_nSize); }

bool CZOLT_FlatStore::ReadUnit(int64_t nUnit, std::vector<uint8_t>& stored) {
    stored.resize(size_t(m_nSize));
    return nUnit >= 0 && m_Host.ReadStored(nUnit * m_nSize, stored.data(), uint32_t(m_nSize));
}

bool CZOLT_FlatStore::ReadUnits(int64_t nFirst, uint32_t nCount, std::vector<uint8_t>* pStored) {
    const size_t nSize = size_t(m_nSize);
    if (nFirst < 0 || nCount > UINT32_MAX / nSize) return false;
    m_IoBuf.resize(nCount * nSize);
    if (!m_Host.ReadStored(nFirst * m_nSize, m_IoBuf.data(), uint32_t(m_IoBuf.size()))) return false;
    for (uint32_t i = 0; i < nCount; ++i) pStored[i].assign(m_IoBuf.data() + i * nSize, m_IoBuf.data() + (i + 1) * nSize);
    return true;
}

// The framing of a raw sector against codes recomputed from its bytes.
void CZOLT_FlatStore::VerifyUnit(int64_t nUnit, const std::vector<uint8_t>& stored,
                                 std::vector<std::string>& faults) const {
    if (m_nMode == 0 || stored.size() != size_t(zolt::kRawSectorSize)) return;
    const uint8_t* pStored = stored.data();
    const int nMode = m_nMode;
    if (std::memcmp(pStored + rawsec::kSync, rawsec::kSyncPattern, sizeof rawsec::kSyncPattern) != 0)
        faults.push_back("sync");
    uint8_t header[4];
    zolt::MakeMsfHeader(header, int32_t(nUnit), nMode);
    if (std::memcmp(pStored + rawsec::kHeader, header, 4) != 0) faults.push_back("header");

    uint8_t copy[zolt::kRawSectorSize];
    std::memcpy(copy, pStored, sizeof copy);
    // Mode 2 Form 2 sectors carry an optional EDC over subheader and data, and no parity.
    const bool bForm2 =
        nMode == 2 && (pStored[rawsec::kMode2SubHeader + rawsec::kSubmode] & rawsec::kSubmodeForm2) != 0;
    if (bForm2) {
        const uint32_t uEdc =
            zolt::ComputeEdc(copy + rawsec::kMode2SubHeader, rawsec::kForm2Edc - rawsec::kMode2SubHeader);
        const uint32_t uStoredEdc = zolt::GetLE32(pStored + rawsec::kForm2Edc);
        if (uStoredEdc != 0 && uEdc != uStoredEdc) faults.push_back("EDC");
        return;
    }
    const int nEdcAt = nMode == 1 ? rawsec::kMode1Edc : rawsec::kMode2Edc;
    const int nEdcFrom = nMode == 1 ? 0 : rawsec::kMode2SubHeader;
    if (zolt::ComputeEdc(copy + nEdcFrom, uint32_t(nEdcAt - nEdcFrom)) != zolt::GetLE32(pStored + nEdcAt))
        faults.push_back("EDC");
    static const uint8_t kZero[8] = {};
    if (nMode == 1 && std::memcmp(pStored + rawsec::kMode1Edc + 4, kZero, sizeof kZero) != 0)
        faults.push_back("reserved bytes");
    // Mode 2 parity is computed as if the header were zero; Mode 1 covers the stored header.
    if (nMode == 2) std::memset(copy + rawsec::kHeader, 0, 4);
    zolt::ComputeEccPQ(copy);
    constexpr size_t kPSize = rawsec::kQParity - rawsec::kPParity;
    constexpr size_t kQSize = zolt::kRawSectorSize - rawsec::kQParity;
    if (std::memcmp(copy + rawsec::kPParity, pStored + rawsec::kPParity, kPSize) != 0) faults.push_back("P parity");
    if (std::memcmp(copy + rawsec::kQParity, pStored + rawsec::kQParity, kQSize) != 0) faults.push_back("Q parity");
}
