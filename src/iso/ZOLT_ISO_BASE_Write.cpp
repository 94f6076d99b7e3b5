// Writing side of the ISO 9660 layer: new and updated directory records, placement of file
// data through the sector map, and growth of the image. Order on disc: growth before data,
// data before the directory record, so an interrupted write never leaves a record pointing
// at sectors that were not written.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "file/ZOLT_Lang.h"
#include "file/ZOLT_memFile.h"
#include "iso/ZOLT_ISO_BASE.h"
#include "iso/ZOLT_IsoMessages.h"
#include "iso/ZOLT_IsoName.h"

using namespace zolt;

namespace {

constexpr int kXaLen = int(sizeof(kXaExtFile));
constexpr int kMaxDotLen = DEF_FN_make_DirLen(0);  // with the extension

uint32_t SectorsFor(int64_t nBytes) { return uint32_t((nBytes + kSectorData - 1) / kSectorData); }

// SOURCE_DATE_EPOCH, when set, stands for now, as UTC: the same edit then gives the same bytes
// (reproducible images, and tests that count an edit's calls).
bool EpochFromEnvironment(std::time_t& t) {
    const char* p = std::getenv("SOURCE_DATE_EPOCH");
    if (!p || !*p) return false;
    char* pEnd = nullptr;
    const long long n = std::strtoll(p, &pEnd, 10);
    if (*pEnd != '\0' || n < 0) return false;
    t = std::time_t(n);
    return true;
}

void LocalDate(uint8_t* pDate) {
    std::time_t now = std::time(nullptr);
    std::tm tmLocal{};
    if (EpochFromEnvironment(now))
        gmtime_r(&now, &tmLocal);
    else
        localtime_r(&now, &tmLocal);
    pDate[0] = uint8_t(tmLocal.tm_year);  // years since 1900, kept to 8 bits
    pDate[1] = uint8_t(tmLocal.tm_mon + 1);
    pDate[2] = uint8_t(tmLocal.tm_mday);
    pDate[3] = uint8_t(tmLocal.tm_hour);
    pDate[4] = uint8_t(tmLocal.tm_min);
    pDate[5] = uint8_t(tmLocal.tm_sec);
    pDate[6] = 0;  // GMT offset written as 0 although the time is local
}

// Sectors from nLba to the end of the volume when all of them are free; -1 otherwise.
int64_t FreeToVolumeEnd(const CZOLT_LbaMap& map, int64_t nLba) {
    for (const LbaBlock& b : map.Blocks()) {
        if (nLba < int64_t(b.nStart) || nLba >= int64_t(b.nStart) + b.nCount) continue;
        const bool bReachesEnd = int64_t(b.nStart) + b.nCount == map.nTotal();
        return !b.bUsed && bReachesEnd ? map.nTotal() - nLba : -1;
    }
    return -1;
}

// Length of a record with an n-byte name, with the extension or without it (the form of the
// folder it goes into).
int RecordLen(size_t nName, bool bXa) { return DEF_FN_make_DirLen(int(nName)) - (bXa ? 0 : kXaLen); }

// The "." and ".." records that open a new directory's first sector; their length (48 or 34)
// is returned.
int BuildDotRecords(const DirEnt& self, const DirEnt& parent, bool bXa, uint8_t* pOut) {
    const int nLen = RecordLen(0, bXa);
    std::memset(pOut, 0, size_t(2 * nLen));
    for (int i = 0; i < 2; ++i) {
        uint8_t* r = pOut + i * nLen;
        std::memcpy(r, i == 0 ? &self : &parent, sizeof(DirEnt));
        r[0] = uint8_t(nLen);
        r[32] = 1;
        r[33] = uint8_t(i);
        if (bXa) std::memcpy(r + 34, kXaExtDir, sizeof(kXaExtDir));
    }
    return nLen;
}

// A new record: the fixed part, the name, a pad byte after a name of even length, the extension
// when the folder's records carry it.
std::vector<uint8_t> NewRecord(const DirEnt& ent, const std::string& strName, bool bDir, bool bXa) {
    const size_t nName = strName.size();
    std::vector<uint8_t> rec(size_t(RecordLen(nName, bXa)), 0);
    DirEnt head = ent;
    head.len = uint8_t(rec.size());
    head.len_name = uint8_t(nName);
    std::memcpy(rec.data(), &head, sizeof(DirEnt));
    std::memcpy(rec.data() + sizeof(DirEnt), strName.data(), nName);
    if (bXa)
        std::memcpy(rec.data() + sizeof(DirEnt) + nName + (nName % 2 == 0 ? 1 : 0), bDir ? kXaExtDir : kXaExtFile,
                    sizeof(kXaExtFile));
    return rec;
}

}  // namespace

struct CZOLT_ISO_Base::Placement {
    DirEnt ent{};
    bool bExisting = false;
    bool bDirExists = false;
    int32_t nSlot = -1;
    uint32_t nOldLba = 0;
    uint32_t nOldCount = 0;
    bool bClaimed = false;  // the map holds a claim of nNewCount sectors at ent's extent
    uint32_t nNewCount = 0;
    bool bShared = false;  // the old extent holds other records' data too: never written in place
    DirInsertion ins;  // a new record's place
    std::string strStored;  // a new record's name as stored (a version added as its neighbours have)
    bool bXa = true;        // a new record carries the extension, as the folder's "." does
};

bool CZOLT_ISO_Base::WriteFile(const DirEnt& parent, const char* pName, CZOLT_xFile* pSrc, int64_t nLen,
                               int64_t nOffset, const uint8_t* pDate, bool bNewFile, bool bDir) {
    if (RefuseWrites(__FILE__, __LINE__)) return false;
    // A name too long to look up is past every limit of the names this program creates.
    if (pName && std::strlen(pName) > 120) {
        SetErrorText(__FILE__, __LINE__, ZOLT_NewNameRefusal(pName, bDir));
        return false;
    }
    if (!CheckDirEnt(parent) || !pName || !*pName || nLen < 0 || nOffset < 0 ||
        nLen + nOffset > INT32_MAX) {
        ZOLT_SET_ERROR(17);
        return false;
    }
    Placement plan;
    if (!LookupForWrite(parent, pName, nOffset, bNewFile, bDir, plan)) return false;
    if (plan.bDirExists) return true;
    // Events of a write that fails are dropped with it.
    const size_t nLogAt = m_WriteLog.size();
    struct LogGuard {
        std::vector<WriteEvent>& log;
        size_t n;
        bool bKeep = false;
        ~LogGuard() {
            if (!bKeep) log.resize(std::min(log.size(), n));
        }
    } logGuard{m_WriteLog, nLogAt};
    const DirEnt oldEnt = plan.ent;
    Txn txn(*this);
    // A full folder grows (and may move) first; from here on its record is `dir`.
    DirEnt dir = parent;
    bool bMoved = false;
    const int nRecordLen = RecordLen(plan.strStored.size(), plan.bXa);
    while (plan.nSlot < 0) {
        bool bMovedNow = false;
        if (!GrowDir(dir, bMovedNow)) return false;
        bMoved = bMoved || bMovedNow;
        plan.nSlot = InsertedSlot(plan.ins, nRecordLen, dir.Size());
    }

    CZOLT_memFile dots(2048);
    if (bDir) {
        nLen = 2 * RecordLen(0, plan.bXa);
        nOffset = 0;
    }
    if (plan.bExisting ? !ChooseExtent(plan, nLen, nOffset, bNewFile) : !ClaimNewExtent(plan, nLen, bDir))
        return false;
    // The record on disc still names the old extent until it is rewritten last: a failure
    // before that gives the new claim back and keeps the old extent in use, so a later write
    // in the same session cannot take the sectors of a file that still holds them.
    auto undoClaim = [&] {
        if (!plan.bClaimed) return;
        if (plan.nNewCount > 0) (void)m_pLbaMap->LbaFree(plan.ent.Lba());
        if (plan.nOldCount > 0) (void)m_pLbaMap->LbaMark(plan.nOldLba, plan.nOldCount);
    };
    // The date first: a new folder's "." is its record in the parent, date included.
    if (pDate)
        std::memcpy(plan.ent.date, pDate, 7);
    else
        LocalDate(plan.ent.date);
    if (bDir) {
        uint8_t dotBytes[2 * kMaxDotLen];
        const uint32_t nDots = 2 * uint32_t(BuildDotRecords(plan.ent, dir, plan.bXa, dotBytes));
        if (dots.Write(dotBytes, nDots) != nDots || !dots.Seek(0)) {
            undoClaim();
            ZOLT_SET_ERROR(45);
            return false;
        }
        pSrc = &dots;
    }
    if (nLen > 0 && !pSrc) {
        undoClaim();
        ZOLT_SET_ERROR(17);
        return false;
    }
    // The record's sectors are saved with the data's, so one flush of the journal covers both.
    const auto [nFirstRecordSector, nRecordSectors] =
        plan.bExisting ? std::pair<int32_t, uint32_t>(plan.nSlot / kSectorData, 1) : InsertedSectors(plan.ins, nRecordLen);
    const int64_t nRecordSector = int64_t(dir.Lba()) + nFirstRecordSector;
    if (nRecordSector > INT32_MAX || !ProtectSectors(int32_t(nRecordSector), nRecordSectors)) {
        undoClaim();
        ZOLT_SET_ERROR(45);
        return false;
    }
    if (!CopyData(plan, *pSrc, nLen, nOffset, bDir)) {
        undoClaim();
        return false;
    }
    if (!WriteRecord(dir, plan, bDir)) {
        // What reached the directory sector is unknown: keep both extents in use.
        if (plan.bClaimed && plan.nOldCount > 0) (void)m_pLbaMap->LbaMark(plan.nOldLba, plan.nOldCount);
        return false;
    }
    // A new folder, or one that moved, changes the path tables.
    if ((bDir || bMoved) && !WritePathTables()) return false;
    if (!txn.Commit()) return false;
    m_WriteLog.push_back({bDir ? WriteEvent::Kind::kNewFolder : WriteEvent::Kind::kFile, pName, !plan.bExisting,
                          plan.bExisting ? oldEnt.Lba() : 0, plan.bExisting ? oldEnt.Size() : 0, plan.ent.Lba(),
                          plan.ent.Size()});
    logGuard.bKeep = true;
    return true;
}

bool CZOLT_ISO_Base::CreateDir(const DirEnt& parent, const char* pName) {
    uint8_t unused[2 * kMaxDotLen] = {};
    CZOLT_memFile src(2048);
    if (src.Write(unused, sizeof(unused)) != sizeof(unused) || !src.Seek(0)) return false;
    return WriteFile(parent, pName, &src, sizeof(unused), 0, nullptr, true, true);
}

bool CZOLT_ISO_Base::LookupForWrite(const DirEnt& parent, const char* pName, int64_t nOffset, bool bNewFile,
                                    bool bDir, Placement& plan) {
    if (DEF_FN_make_DirLen(int(std::strlen(pName))) > 250) {
        ZOLT_SET_ERROR(34);
        return false;
    }
    DirEnt found;
    int32_t nAt = -1;
    if (IndexDir(parent)) {
        const auto it = m_DirIndex.offsets.find(FoldName(pName));
        if (it != m_DirIndex.offsets.end())
            nAt = it->second == DirIndex::kShared ? FindFile(parent, pName, &found)
                                                  : GetDirEnt(parent, it->second, false, &found, nullptr);
    } else {
        // A folder that cannot be read to its end may still hold the file in front of the damage.
        nAt = FindFile(parent, pName, &found);
    }
    if (nAt == kAmbiguous) return false;
    if (nAt >= 0) {
        if (found.IsDir()) {
            if (bDir) {
                plan.bDirExists = true;
                return true;
            }
            ZOLT_SET_ERROR(35);
            return false;
        }
        if (bDir) {
            ZOLT_SET_ERROR(36);
            return false;
        }
        if (found.IsMultiExtent()) {
            SetErrorText(__FILE__, __LINE__, MultiExtentRefusal());
            return false;
        }
        if (IsForm2File(parent, nAt, found)) {
            SetErrorText(__FILE__, __LINE__, Form2Refusal(pName));
            return false;
        }
        // Only the record's fixed part is rewritten: any length and system use data stay.
        const uint32_t nSectors = ExtentSectors(found);
        auto overlaps = [&](const SectorRun& r) { return r.Overlaps(found.Lba(), nSectors); };
        if (std::any_of(m_BootSectors.begin(), m_BootSectors.end(), overlaps)) {
            ZOLT_SET_ERROR(kMsgBootImageFile);
            return false;
        }
        plan.bShared = std::any_of(m_SharedRuns.begin(), m_SharedRuns.end(), overlaps);
        plan.ent = found;
        plan.bExisting = true;
        plan.nSlot = nAt;
        return true;
    }
    if (!bNewFile) {
        ZOLT_SET_ERROR(28);
        return false;
    }
    if (nOffset != 0) {
        ZOLT_SET_ERROR(43);
        return false;
    }
    if (const std::string strWhy = ZOLT_NewNameRefusal(pName, bDir); !strWhy.empty()) {
        SetErrorText(__FILE__, __LINE__, strWhy);
        return false;
    }
    if (!FolderTakesXa(parent, plan.bXa)) return false;
    plan.strStored = StoredName(pName, bDir);
    if (DEF_FN_make_DirLen(int(plan.strStored.size())) > 250) {
        ZOLT_SET_ERROR(34);
        return false;
    }
    if (!FindInsertion(parent, plan.strStored, bDir, plan.ins)) return false;
    // -1: the folder must grow first
    plan.nSlot = InsertedSlot(plan.ins, RecordLen(plan.strStored.size(), plan.bXa), parent.Size());
    return true;
}

bool CZOLT_ISO_Base::FolderTakesXa(const DirEnt& dir, bool& bXa) {
    const uint8_t* p = PeekDirSector(dir, 0);
    if (!p) {
        ZOLT_SET_ERROR(kMsgDirRead);
        return false;
    }
    // "." has a one-byte name and no pad: its system use data follows at byte 34.
    const int nDotFixed = RecordLen(1, false);
    const int nSu = p[0] - nDotFixed;
    bXa = nSu == kXaLen && std::memcmp(p + nDotFixed + 6, "XA", 2) == 0;
    if (nSu == 0 || bXa) return true;
    ZOLT_SET_ERROR(kMsgFolderForm);
    return false;
}

std::string CZOLT_ISO_Base::StoredName(const char* pName, bool bDir) {
    std::string strName(pName);
    if (bDir || ZOLT_NameWithoutVersion(strName).size() != strName.size()) return strName;
    // The folder's own files decide; a folder without files follows the whole tree.
    const bool bHasFiles = m_DirIndex.bValid && m_DirIndex.nVersioned + m_DirIndex.nPlain > 0;
    const bool bVersioned = bHasFiles ? m_DirIndex.nVersioned > m_DirIndex.nPlain : m_nVersionedNames > m_nPlainNames;
    if (!bVersioned) return strName;
    // A versioned identifier always holds the separator: "README.;1".
    if (strName.find('.') == std::string::npos) strName += '.';
    return strName + ";1";
}

bool CZOLT_ISO_Base::ChooseExtent(Placement& plan, int64_t nLen, int64_t nOffset, bool bNewFile) {
    const int64_t nOldSize = plan.ent.Size();
    const int64_t S = bNewFile ? nOffset + nLen : std::max(nOffset + nLen, nOldSize);
    const uint32_t N = SectorsFor(S);
    const uint32_t O = SectorsFor(nOldSize);
    const uint32_t L = plan.ent.Lba();
    if (plan.bShared) return MoveShared(plan, nLen, nOffset, S);
    plan.nOldLba = L;
    plan.nOldCount = O;
    auto restoreOld = [&] {
        if (O > 0) (void)m_pLbaMap->LbaMark(L, O);
    };
    if (N != O) {
        if (O > 0 && !m_pLbaMap->LbaFree(L)) {
            ZOLT_SET_ERROR(38);
            return false;
        }
        int64_t nStart = L;
        if (N > 0 && !m_pLbaMap->LbaMark(L, N)) {
            // Moving the file would lose the bytes in front of the offset: such a write can only
            // lengthen it where it lies, even when a free run elsewhere would hold it.
            if (nOffset != 0 && !GrowInPlace(plan, N)) return false;
            if (nOffset == 0) nStart = m_pLbaMap->LbaAlloc(N);
            if (nStart < 0) {
                // The free run that reaches the end takes the start of the file.
                if (!GrowForWrite(int32_t(N - m_pLbaMap->FreeAtEnd()), __FILE__, __LINE__)) {
                    restoreOld();
                    return false;
                }
                // The map grew by free sectors; the old extent is still free in it.
                nStart = m_pLbaMap->LbaAlloc(N);
                if (nStart < 0) {
                    restoreOld();
                    ZOLT_SET_ERROR(41);
                    return false;
                }
            }
        }
        plan.ent.SetLba(uint32_t(nStart));
        plan.bClaimed = true;
        plan.nNewCount = N;
    }
    plan.ent.SetSize(uint32_t(S));
    return true;
}

// A file whose sectors hold other records' data too (hard links) is never written in place:
// its new content goes to new sectors and the old ones stay with the other records. A write
// that keeps some of its old bytes (at an offset, or shorter than the file) cannot move it.
bool CZOLT_ISO_Base::MoveShared(Placement& plan, int64_t nLen, int64_t nOffset, int64_t nNewSize) {
    if (nOffset != 0 || nNewSize != nLen) {
        ZOLT_SET_ERROR(kMsgSharedExtent);
        return false;
    }
    const uint32_t N = SectorsFor(nNewSize);
    plan.nOldLba = plan.ent.Lba();
    plan.nOldCount = 0;  // nothing of the old extent is freed or given back
    if (N > 0) {
        const int64_t nStart = AllocOrGrow(N);
        if (nStart < 0) return false;
        plan.ent.SetLba(uint32_t(nStart));
        plan.bClaimed = true;
        plan.nNewCount = N;
    }
    plan.ent.SetSize(uint32_t(nNewSize));
    return true;
}

// The first free run of N sectors, claimed; the image grows when there is none. -1 on failure.
int64_t CZOLT_ISO_Base::AllocOrGrow(uint32_t N) {
    int64_t nStart = m_pLbaMap->LbaAlloc(N);
    if (nStart >= 0) return nStart;
    // The free run that reaches the end takes the start of the new run, so the image grows by
    // the rest only.
    if (!GrowForWrite(int32_t(N - m_pLbaMap->FreeAtEnd()), __FILE__, __LINE__)) return -1;
    nStart = m_pLbaMap->LbaAlloc(N);
    if (nStart < 0) ZOLT_SET_ERROR(41);
    return nStart;
}

// A write at an offset that the file's sectors cannot hold keeps the file at its first sector
// (the bytes in front of the offset stay where they are) when the free run the file starts
// reaches the end of the volume: the image grows behind it, and the file's N sectors are
// marked at its start. Otherwise the write is refused before the image grows, so a refusal
// leaves the image as it was. The old extent is free in the map on entry.
bool CZOLT_ISO_Base::GrowInPlace(Placement& plan, uint32_t N) {
    const uint32_t L = plan.nOldLba, O = plan.nOldCount;
    const int64_t nRoom = O > 0 ? FreeToVolumeEnd(*m_pLbaMap, L) : -1;
    if (nRoom < 0) {
        (void)m_pLbaMap->LbaMark(L, O);
        ZOLT_SET_ERROR(42);
        return false;
    }
    if (!GrowForWrite(int32_t(N - nRoom), __FILE__, __LINE__)) {
        (void)m_pLbaMap->LbaMark(L, O);
        return false;
    }
    // The map grew by free sectors behind the old extent, which is still free in it.
    if (!m_pLbaMap->LbaMark(L, N)) {
        ZOLT_SET_ERROR(41);
        return false;
    }
    return true;
}

bool CZOLT_ISO_Base::ClaimNewExtent(Placement& plan, int64_t nLen, bool bDir) {
    const uint32_t N = std::max<uint32_t>(1, SectorsFor(nLen));
    const int64_t nStart = AllocOrGrow(N);
    if (nStart < 0) return false;
    DirEnt& e = plan.ent;
    std::memset(&e, 0, sizeof(e));
    e.SetLba(uint32_t(nStart));
    e.SetSize(bDir ? uint32_t(kSectorData) : uint32_t(nLen));
    e.attr = bDir ? 2 : 0;
    plan.bClaimed = true;
    plan.nNewCount = N;
    PutLE16(e.vol_seq_le, 1);
    PutBE16(e.vol_seq_be, 1);
    return true;
}

bool CZOLT_ISO_Base::CopyData(const Placement& plan, CZOLT_xFile& src, int64_t nLen, int64_t nOffset, bool bDir) {
    constexpr int64_t kChunk = 1 << 20;  // whole sectors move in runs of up to 1 MiB
    // Whatever these sectors held is saved in one piece before the first of them changes.
    const int64_t nFirst = plan.ent.Lba() + nOffset / kSectorData;
    if (nLen > 0 && (nFirst > INT32_MAX || !ProtectSectors(int32_t(nFirst), SectorsFor(nOffset % kSectorData + nLen)))) {
        ZOLT_SET_ERROR(45);
        return false;
    }
    // A plan of places needs no file data; a folder's records are read back, so they are kept.
    if (!bDir && PlacesOnly()) {
        if (nLen > 0) SkipDryWrite(int32_t(nFirst), SectorsFor(nOffset % kSectorData + nLen));
        return true;
    }
    std::vector<uint8_t> buf(size_t(std::min<int64_t>(std::max<int64_t>(nLen, kSectorData), kChunk)) +
                             kSectorData);
    const int64_t nLba = plan.ent.Lba();
    int64_t p = nOffset, r = nLen;
    // A partial sector keeps the bytes around the new ones; this read is the image's.
    auto fetch = [&](int64_t nSector, uint8_t* pTo) {
        if (bDir) {
            std::memset(pTo, 0, kSectorData);
            return true;
        }
        if (nSector <= INT32_MAX && ReadSector(int32_t(nSector), pTo)) return true;
        SetErrorText(__FILE__, __LINE__, ZT("读ISO失败,扇区 ") + std::to_string(nSector));
        return false;
    };
    while (r > 0) {
        const int64_t nSector = nLba + p / kSectorData;
        const int64_t b = p % kSectorData;
        uint32_t n, nSectors;
        if (b != 0 || r < kSectorData) {
            n = uint32_t(std::min<int64_t>(kSectorData - b, r));
            nSectors = 1;
            if (!fetch(nSector, buf.data())) return false;
        } else if (const int64_t nTake = std::min(r, kChunk); nTake % kSectorData != 0 && !IsDryRun()) {
            // The last piece with its partial sector in one read and one write (a small file in
            // two calls instead of four). A dry run keeps that sector apart, as its own record.
            nSectors = uint32_t(SectorsFor(nTake));
            n = uint32_t(nTake);
            if (!fetch(nSector + nSectors - 1, buf.data() + size_t(nSectors - 1) * kSectorData)) return false;
        } else {
            nSectors = uint32_t(nTake / kSectorData);
            n = nSectors * kSectorData;
        }
        if (src.Read(buf.data() + b, n) != n) {
            ZOLT_SET_ERROR(46);
            return false;
        }
        if (nSector + nSectors - 1 > INT32_MAX || !WriteSectors(buf.data(), int32_t(nSector), nSectors)) {
            ZOLT_SET_ERROR(45);
            return false;
        }
        p += n;
        r -= n;
    }
    return true;
}

bool CZOLT_ISO_Base::WriteRecord(const DirEnt& parent, const Placement& plan, bool bDir) {
    // The folder's index stays current through a rewrite of its own record or an appended one;
    // records that move change offsets it holds, so it is read again when next needed.
    const bool bKeepIndex = m_DirIndex.bValid && m_DirIndex.nLba == parent.Lba() &&
                            m_DirIndex.nSize == parent.Size() && (plan.bExisting || plan.ins.tail.empty());
    DirIndex kept;
    if (bKeepIndex) {
        kept = std::move(m_DirIndex);
        m_DirIndex.bValid = false;
    }
    const std::vector<uint8_t> rec =
        plan.bExisting ? std::vector<uint8_t>() : NewRecord(plan.ent, plan.strStored, bDir, plan.bXa);
    if (plan.bExisting ? !RewriteRecord(parent, plan) : !WriteInserted(parent, plan.ins, rec)) return false;
    if (bKeepIndex) {
        m_DirIndex = std::move(kept);
        if (!plan.bExisting) {
            m_DirIndex.offsets.try_emplace(FoldName(plan.strStored), plan.nSlot);
            m_DirIndex.nAppend = plan.nSlot + int32_t(rec.size());
            m_DirIndex.strLast = plan.strStored;
            m_DirIndex.bLastDir = bDir;
            if (!bDir) ++(plan.strStored.size() != ZOLT_NameWithoutVersion(plan.strStored).size() ? m_DirIndex.nVersioned
                                                                                                    : m_DirIndex.nPlain);
        }
    }
    return true;
}

// An existing record: only its fixed part (extent, size, date) changes.
bool CZOLT_ISO_Base::RewriteRecord(const DirEnt& parent, const Placement& plan) {
    const int64_t nSector = int64_t(parent.Lba()) + plan.nSlot / kSectorData;
    uint8_t sec[kSectorData];
    if (nSector > INT32_MAX || !ReadSector(int32_t(nSector), sec)) {
        ZOLT_SET_ERROR(46);
        return false;
    }
    std::memcpy(sec + plan.nSlot % kSectorData, &plan.ent, sizeof(DirEnt));
    if (!WriteSector(sec, int32_t(nSector))) {
        ZOLT_SET_ERROR(45);
        return false;
    }
    return true;
}

bool CZOLT_ISO_Base::GrowForWrite(int32_t nCount, const char* pFile, int nLine) {
    const std::string strBefore = m_strLastError;
    m_strLastError.clear();
    if (AddLbaCount(nCount)) {
        m_strLastError = strBefore;
        return true;
    }
    const std::string strWhy = m_strLastError.empty() ? std::string() : LastMessage();
    SetErrorMsg(pFile, nLine, kMsgImageFullGrowFailed);
    if (!strWhy.empty()) m_strLastError += "\r\n" + strWhy;
    return false;
}

// Sectors the image file holds behind the volume's end belong to no file, but may be somebody's
// data (a second session, a tool's trailer): growth covers them only when they hold nothing.
bool CZOLT_ISO_Base::TrailingSectorsEmpty(int64_t nFrom, int64_t nTo) {
    const int64_t nHeld = std::min(SectorCountOnDisk(), nTo);
    constexpr uint32_t kChunkSectors = 64;
    std::vector<uint8_t> buf;
    for (int64_t lba = nFrom; lba < nHeld;) {
        const uint32_t n = uint32_t(std::min<int64_t>(kChunkSectors, nHeld - lba));
        buf.resize(size_t(n) * kSectorData);
        const bool bRead = lba + n - 1 <= INT32_MAX && ReadSectors(int32_t(lba), n, buf.data());
        const auto it = bRead ? std::find_if(buf.begin(), buf.end(), [](uint8_t b) { return b != 0; }) : buf.begin();
        if (it != buf.end()) {
            const int64_t nAt = lba + (it - buf.begin()) / kSectorData;
            SetErrorText(__FILE__, __LINE__,
                         ZT("ISO文件在卷的末尾(扇区 ") + std::to_string(nFrom) + ZT(")之后还存有 ") +
                             std::to_string(SectorCountOnDisk() - nFrom) + ZT(" 个扇区的数据(扇区 ") +
                             std::to_string(nAt) + (bRead ? ZT(" 不是空的") : ZT(" 读不出")) +
                             ZT("),扩容会覆盖它们,所以不扩容;若不需要这些数据,请先把ISO文件截短到卷的大小"));
            return false;
        }
        lba += n;
    }
    return true;
}

bool CZOLT_ISO_Base::AddLbaCount(int32_t nCount) {
    if (nCount == 0) return true;
    if (nCount < 0 || !IsOpen() || RefuseWrites(__FILE__, __LINE__)) return false;
    const int64_t T = m_pLbaMap ? m_pLbaMap->nTotal() : 0;
    const int64_t nNewTotal = T + nCount;
    if (nNewTotal > INT32_MAX) return false;
    if (!TrailingSectorsEmpty(T, nNewTotal)) return false;
    Txn txn(*this);
    const int64_t nOldBytes = m_pIo->GetFileSize();
    const int64_t nOldSectors = SectorCountOnDisk();
    // Reserve the space first, so a full disk is found before any sector changes.
    if (nOldBytes < 0 || !GrowSectors(nNewTotal)) return false;
    // Bare 2048-byte images: space the reservation added past the old end already reads as
    // zero sectors, so only sectors that held old bytes (or were not reserved) are written.
    // A compressed image's growth adds zero blocks itself.
    int64_t nSkipFrom = nNewTotal, nSkipTo = nNewTotal;
    if (Store()->Compressed()) {
        nSkipFrom = std::max(T, nOldSectors);
        nSkipTo = std::max(nSkipFrom, nNewTotal);
    } else if (m_nSectorMode == 0) {
        const int64_t nNowBytes = m_pIo->GetFileSize();
        nSkipFrom = std::max(T, (nOldBytes + kSectorData - 1) / kSectorData);
        nSkipTo = std::max(nSkipFrom, std::min(nNewTotal, nNowBytes / kSectorData));
    }
    constexpr uint32_t kChunkSectors = 512;
    // No larger than the growth: images grow by a few sectors a file when many files come in.
    std::vector<uint8_t> zeros(size_t(std::min<int64_t>(kChunkSectors, nNewTotal - T)) * kSectorData, 0);
    for (int64_t lba = T; lba < nNewTotal;) {
        if (lba == nSkipFrom && nSkipTo > nSkipFrom) {
            lba = nSkipTo;
            continue;
        }
        // Only the new sectors: bytes stored past them (a file longer than its volume) stay.
        const int64_t nEnd = std::min(lba < nSkipFrom ? nSkipFrom : nNewTotal, nNewTotal);
        const uint32_t n = uint32_t(std::min<int64_t>(kChunkSectors, nEnd - lba));
        if (!WriteSectors(zeros.data(), int32_t(lba), n)) return false;
        lba += n;
    }
    uint8_t copy[kSectorData];
    std::memcpy(copy, m_pvd, sizeof(copy));
    PutLE32(copy + pvd::kVolumeSpaceSize, uint32_t(nNewTotal));
    PutBE32(copy + pvd::kVolumeSpaceSize + 4, uint32_t(nNewTotal));
    if (!WritePvd(copy)) return false;
    // The new sectors are free; everything else in the map stays as the caller left it.
    if (m_pLbaMap)
        m_pLbaMap->Extend(uint32_t(nCount));
    else if (!InitLbaMap(int32_t(nNewTotal)))
        return false;
    return txn.Commit();
}

// The volume descriptor and the map are read again from what the rollback left on disc.
bool CZOLT_ISO_Base::AfterRollback() {
    (void)CZOLT_ISO_Raw::AfterRollback();
    m_DirIndex.bValid = false;
    if (!m_pLbaMap) return true;
    return ReadSector(int32_t(m_nPvdLba), m_pvd) && InitLbaMap(int32_t(GetLE32(m_pvd + pvd::kVolumeSpaceSize)));
}
