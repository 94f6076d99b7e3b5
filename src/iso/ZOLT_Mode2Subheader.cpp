// Subheaders of raw Mode 2 sectors written by this program. The sector layer alone sees them,
// so the rule lives here:
// - a sector that already holds a Mode 2 sector keeps its subheader (file number, channel,
//   submode and coding, end-of-record and end-of-file marks included), only losing a Form 2
//   mark, since every sector is written as Form 1;
// - any other sector (past the old end of the image, or one never framed, such as zeros)
//   continues the sector in front of it: that sector's subheader (as it stands after this
//   write) without the end-of-record, end-of-file and Form 2 marks, so a file's new sectors
//   look like its others and do not end it a second time. When the sector in front is no
//   Mode 2 sector either, the image's data-sector subheader is taken: its primary volume
//   descriptor's, without those marks.
// A sector whose submode has the Form 2 mark holds 2324 bytes of payload: the layers above
// refuse to write such files (see CZOLT_ISO_Base::IsForm2File), so the rule above only drops
// the mark where a sector of no such file had it.
#include <algorithm>
#include <cstring>

#include "iso/ZOLT_FlatStore.h"
#include "iso/ZOLT_SectorCodes.h"

namespace {

bool IsMode2Sector(const uint8_t* pRaw) {
    return std::memcmp(pRaw + rawsec::kSync, rawsec::kSyncPattern, sizeof rawsec::kSyncPattern) == 0 &&
           pRaw[rawsec::kMode] == 2;
}

void ClearMarks(uint8_t* pSub, uint8_t nMarks) {
    pSub[rawsec::kSubmode] &= uint8_t(~nMarks);
    pSub[rawsec::kSubHeaderLen / 2 + rawsec::kSubmode] &= uint8_t(~nMarks);
}

constexpr uint8_t kEndMarks = rawsec::kSubmodeEor | rawsec::kSubmodeEof | rawsec::kSubmodeForm2;

}  // namespace

// The image's data-sector subheader (from the volume descriptor's raw sector at open).
void CZOLT_FlatStore::LearnDataSubheader(const uint8_t* pPvdRaw) {
    std::memcpy(m_DataSubheader, pPvdRaw + rawsec::kMode2SubHeader, rawsec::kSubHeaderLen);
    ClearMarks(m_DataSubheader, kEndMarks);
}

// The subheader a new sector at nLba continues from: the stored sector in front when it is a
// Mode 2 sector, else the image's data-sector subheader; marks cleared.
void CZOLT_FlatStore::SubheaderInFront(int32_t nLba, int64_t nOnFile, uint8_t* pSub) {
    uint8_t front[zolt::kRawSectorSize];
    if (nLba > 0 && nLba - 1 < nOnFile && m_Host.ReadStored(int64_t(nLba - 1) * m_nSize, front, sizeof front) &&
        IsMode2Sector(front))
        std::memcpy(pSub, front + rawsec::kMode2SubHeader, rawsec::kSubHeaderLen);
    else
        std::memcpy(pSub, m_DataSubheader, rawsec::kSubHeaderLen);
    ClearMarks(pSub, kEndMarks);
}

// The stored sectors of the run are read in one transfer: the subheaders to keep come from them.
bool CZOLT_FlatStore::PlaceSubheaders(int32_t nLba, uint32_t nCount, uint8_t* pRaw) {
    const size_t nSize = size_t(m_nSize);
    const int64_t nOnFile = SectorCount();
    const int64_t nOld = std::clamp<int64_t>(nOnFile - nLba, 0, nCount);
    if (nOld > 0 && !m_Host.ReadStored(int64_t(nLba) * m_nSize, pRaw, uint32_t(nOld) * uint32_t(nSize))) return false;
    for (uint32_t i = 0; i < nCount; ++i) {
        uint8_t* pSector = pRaw + i * nSize;
        uint8_t* pSub = pSector + rawsec::kMode2SubHeader;
        if (i < nOld && IsMode2Sector(pSector)) {
            ClearMarks(pSub, rawsec::kSubmodeForm2);
        } else if (i == 0) {
            SubheaderInFront(nLba, nOnFile, pSub);
        } else {
            std::memcpy(pSub, pSub - nSize, rawsec::kSubHeaderLen);
            ClearMarks(pSub, kEndMarks);
        }
    }
    return true;
}

// Only the stored sector's framing and subheader are read (24 bytes, not the sector).
bool CZOLT_FlatStore::IsForm2(int32_t nLba) {
    uint8_t head[rawsec::kMode2Data];
    return m_nMode == 2 && nLba >= 0 && nLba < SectorCount() &&
           m_Host.ReadStored(int64_t(nLba) * m_nSize, head, sizeof head) && IsMode2Sector(head) &&
           (head[rawsec::kMode2SubHeader + rawsec::kSubmode] & rawsec::kSubmodeForm2) != 0;
}
