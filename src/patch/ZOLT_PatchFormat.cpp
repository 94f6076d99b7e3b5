#include "patch/ZOLT_PatchFormat.h"

#include "file/ZOLT_CRC32.h"

namespace zolt::patch {

namespace {

// The record's CRC field is part of the checked bytes, as zero.
template <class Record>
uint32_t CrcWithFieldZero(const Record& rec) {
    Record copy;
    memcpy(&copy, &rec, sizeof copy);
    memset(copy.m_uCrc32, 0, sizeof copy.m_uCrc32);
    return ZOLT_Crc32(&copy, sizeof copy);
}

}  // namespace

void InitHead(IsoFilePackHead& head, bool bVerify, const uint8_t* pIsoHead2048, bool bDeltas) {
    memset(&head, 0, sizeof head);
    memcpy(head.m_szMagic, kMagic, sizeof head.m_szMagic);
    memcpy(head.m_szVersion, bDeltas ? kVersionDeltas : kVersion, sizeof head.m_szVersion);
    head.SetFlags((bVerify ? kFlagOldCrc : 0) | (bDeltas ? kFlagDeltas : 0));
    memcpy(head.m_IsoHead, pIsoHead2048, sizeof head.m_IsoHead);
}

bool HasRecordHeads(const IsoFilePackHead& head) {
    return memcmp(head.m_szVersion, kVersionDeltas, sizeof kVersionDeltas) == 0 && (head.Flags() & kFlagDeltas);
}

void InitRecordHead(IsoFilePackRecordHead& rec, bool bDelta, uint32_t uNewSize, uint32_t uNewCrc, uint32_t uOldSize,
                    uint32_t uOldCrc) {
    memset(&rec, 0, sizeof rec);
    memcpy(rec.m_szKind, bDelta ? kRecordDelta : kRecordFull, sizeof rec.m_szKind);
    PutLE32(rec.m_uNewSize, uNewSize);
    PutLE32(rec.m_uNewCrc32, uNewCrc);
    PutLE32(rec.m_uOldSize, bDelta ? uOldSize : 0);
    PutLE32(rec.m_uOldCrc32, bDelta ? uOldCrc : 0);
    PutLE32(rec.m_uCrc32, CrcWithFieldZero(rec));
}

bool CrcMatches(const IsoFilePackRecordHead& rec) { return CrcWithFieldZero(rec) == rec.Crc32(); }

uint32_t ComputeCrc(const IsoFilePackHead& head) { return CrcWithFieldZero(head); }
uint32_t ComputeCrc(const IsoFilePackBlockInfo& info) { return CrcWithFieldZero(info); }

void Seal(IsoFilePackHead& head) { PutLE32(head.m_uCrc32, ComputeCrc(head)); }
void Seal(IsoFilePackBlockInfo& info) { PutLE32(info.m_uCrc32, ComputeCrc(info)); }

bool CrcMatches(const IsoFilePackHead& head) { return ComputeCrc(head) == head.Crc32(); }
bool CrcMatches(const IsoFilePackBlockInfo& info) { return ComputeCrc(info) == info.Crc32(); }

bool InitBlockInfo(IsoFilePackBlockInfo& info, const std::string& strDirPath, const std::string& strName,
                   uint32_t uFileSize, uint32_t uOldCrc, const uint8_t* pRecordTime7) {
    memset(&info, 0, sizeof info);
    if (strDirPath.size() >= kTextField || strName.size() >= kTextField) return false;
    PutLE16(info.m_uSize, uint16_t(kBlockInfoSize));
    memcpy(info.m_szDirPath, strDirPath.data(), strDirPath.size());
    memcpy(info.m_szFileName, strName.data(), strName.size());
    PutLE32(info.m_uFileSize, uFileSize);
    PutLE32(info.m_uOldFileCrc32, uOldCrc);
    memcpy(info.m_RecordTime, pRecordTime7, sizeof info.m_RecordTime);
    Seal(info);
    return true;
}

}  // namespace zolt::patch
