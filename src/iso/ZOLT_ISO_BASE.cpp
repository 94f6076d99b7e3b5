// Reading side of the ISO 9660 layer: opening, directory iteration, lookup, file reads, and
// the sector map built from the directory tree.
#include "file/ZOLT_Lang.h"
#include "iso/ZOLT_ISO_BASE.h"
#include "iso/ZOLT_IsoMessages.h"
#include "iso/ZOLT_IsoName.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_set>
#include <vector>

using namespace zolt;

namespace {

// The shortest record (a one-byte name, no system use data): nothing behind this offset of a
// sector can start one, so the rest of the sector is padding.
constexpr int kMinRecordLen = int(sizeof(DirEnt)) + 1;
constexpr int kLastRecordStart = kSectorData - kMinRecordLen;  // 2014

// The UDF tree named by the volume recognition sequence behind the descriptor set, or "". The
// sequence ends at the first sector that holds none of its descriptors (or cannot be read).
std::string FindUdf(CZOLT_ISO_Base& iso) {
    static constexpr const char* kVrsIds[] = {"BEA01", "NSR02", "NSR03", "TEA01", "BOOT2", "CD001", "CDW02"};
    std::string strFound;
    for (int i = 0; i < vrs::kMaxDescriptors; ++i) {
        const uint8_t* p = iso.PeekSector(vrs::kFirstLba + i);
        if (!p) break;
        const std::string_view id(reinterpret_cast<const char*>(p + vrs::kStdId), vrs::kStdIdLen);
        if (std::find(std::begin(kVrsIds), std::end(kVrsIds), id) == std::end(kVrsIds)) break;
        if (id == "NSR02" || id == "NSR03") strFound = "UDF (" + std::string(id) + ")";
    }
    return strFound;
}

}  // namespace

CZOLT_ISO_Base::CZOLT_ISO_Base() = default;

std::string CZOLT_ISO_Base::OtherFsRefusal() const {
    return ZT("此ISO还带有第二个文件系统 ") + m_strOtherFs + ZT(",写入只会改ISO9660部分并破坏它,所以不能写入此ISO");
}

bool CZOLT_ISO_Base::RefuseWrites(const char* pFile, int nLine) {
    const std::string strWhy = WriteRefusal();
    if (strWhy.empty()) return false;
    SetErrorText(pFile, nLine, strWhy);
    return true;
}
CZOLT_ISO_Base::~CZOLT_ISO_Base() = default;

DirEnt CZOLT_ISO_Base::RootDirEnt() const {
    DirEnt root;
    std::memcpy(&root, m_pvd + pvd::kRootRecord, sizeof(DirEnt));
    return root;
}

bool CZOLT_ISO_Base::OpenISO(const std::filesystem::path& path, bool bCanWrite) {
    m_pLbaMap.reset();
    m_strOtherFs.clear();
    m_nMissingSectors = 0;
    m_Descriptors.clear();
    m_OtherTrees.clear();
    m_BootSectors.clear();
    m_SharedRuns.clear();
    m_strPastVolume.clear();
    m_strNotUmd.clear();
    m_Overlaps.clear();
    m_PastVolumeFiles.clear();
    m_nPvdCopyLba = m_nPvdCopyDelta = 0;
    m_DirIndex.bValid = false;
    if (!OpenRaw(path, bCanWrite)) return false;
    bool ok = false;
    const uint8_t* p = m_pvd;
    m_nPvdLba = FindPrimaryDescriptor();
    if (!ReadSector(int32_t(m_nPvdLba), m_pvd)) {
        ZOLT_SET_ERROR(kMsgReadVolumeInfo);
    } else if (std::memcmp(p + pvd::kStdId, "CD001", 5) != 0) {
        ZOLT_SET_ERROR(kMsgNotCd001);
    } else if (p[pvd::kType] != 1 || p[pvd::kVersion] != 1) {
        ZOLT_SET_ERROR(kMsgUnsupportedDescriptor, int(p[pvd::kType]), int(p[pvd::kVersion]));
    } else if (!BothEndianAgree(p + pvd::kLogicalBlockSize, p + pvd::kLogicalBlockSize + 2, 2)) {
        ZOLT_SET_ERROR(kMsgBlockSizeCopies);
    } else if (int16_t(GetLE16(p + pvd::kLogicalBlockSize)) != kSectorData) {
        ZOLT_SET_ERROR(kMsgBlockSizeNot2048, int(int16_t(GetLE16(p + pvd::kLogicalBlockSize))));
    } else if (p[pvd::kRootRecord] < 34) {
        // Some makers give the root record a longer length (system use data that has no room
        // in the descriptor); its 34 bytes are all that is read or written.
        ZOLT_SET_ERROR(kMsgRootRecordSize);
    } else if (!BothEndianAgree(p + pvd::kVolumeSpaceSize, p + pvd::kVolumeSpaceSize + 4, 4)) {
        ZOLT_SET_ERROR(kMsgVolumeSizeCopies);
    } else if (!BothEndianAgree(p + pvd::kPathTableSize, p + pvd::kPathTableSize + 4, 4)) {
        ZOLT_SET_ERROR(kMsgPathTableSizeCopies);
    } else if (!BothEndianAgree(p + pvd::kVolumeSetSize, p + pvd::kVolumeSeqNumber, 4)) {
        // Set size and sequence number compared as one mirrored 4-byte run: equal on single discs.
        ZOLT_SET_ERROR(kMsgVolumeSetSequence);
    } else if (!IsValidDirEnt(RootDirEnt())) {
        ZOLT_SET_ERROR(kMsgRootRecordCheck);
    } else if (const int32_t nSet = ReadDescriptorSet(); nSet != 0) {
        if (nSet < 0)
            ZOLT_SET_ERROR(kMsgReadVolumeInfo);
        else
            ZOLT_SET_ERROR(kMsgNoTerminator, int(nSet));
    } else {
        FindRockRidge();
        FindDescriptorCopy();
        m_strOtherFs = FindUdf(*this);
        const int64_t nVolume = int64_t(GetLE32(p + pvd::kVolumeSpaceSize));
        const int64_t nHeld = SectorCountOnDisk();
        if (m_pIo->GetFileSize() >= 0 && nHeld < nVolume) m_nMissingSectors = nVolume - nHeld;
        ok = InitLbaMap(int32_t(GetLE32(p + pvd::kVolumeSpaceSize)));
    }
    if (!ok) {
        m_pLbaMap.reset();
        m_File.Close();
        DropSectorCache();
    }
    return ok;
}

bool CZOLT_ISO_Base::IsValidDirEnt(const DirEnt& e) {
    if (e.Lba() != GetBE32(e.lba_be)) return false;
    // An empty file owns no sector, so any extent will do (some makers leave one of 2^31 or
    // more); everything else must name a sector an LBA can hold.
    if (int32_t(e.Lba()) < 0 && (e.IsDir() || e.Size() != 0)) return false;
    if (e.vol_seq_le[0] != e.vol_seq_be[1] || e.vol_seq_le[1] != e.vol_seq_be[0]) return false;
    if (e.len == 0 || (e.len & 1) != 0) return false;
    if (e.len_ex_attr != 0) return false;
    // Names of up to 222 bytes (ISO 9660:1999) fit a record; a record shorter than its own name
    // would make the next record start inside this one.
    if (e.len_name < 1) return false;
    if (e.len < sizeof(DirEnt) + e.len_name) return false;
    // Files may be as large as the 32-bit size says (4 GiB less a byte); folders are whole
    // sectors and far smaller.
    if (e.IsDir() && (int32_t(e.Size()) < 0 || e.Size() % kSectorData != 0)) return false;
    return true;
}

int32_t CZOLT_ISO_Base::GetDirEnt(const DirEnt& parent, int32_t nOffset, bool bNext, DirEnt* pOut,
                                  char* pOutName) {
    if (!IsValidDirEnt(parent) || parent.Lba() < kFirstDataLba || nOffset < 0 || (nOffset & 1)) {
        ZOLT_SET_ERROR(kMsgParameter);
        return -1;
    }
    const int32_t nLbaCount = int32_t(parent.Size() / kSectorData);
    int32_t nLbaIndex = nOffset / kSectorData;
    int32_t nLbaOffset = nOffset % kSectorData;
    if (nLbaIndex >= nLbaCount) {
        ZOLT_SET_ERROR(kMsgDirIndexBeyond, nLbaIndex, nLbaCount);
        return -1;
    }
    auto deliverEnd = [&](int32_t nAt) {
        if (pOut) std::memset(pOut, 0, sizeof(DirEnt));
        if (pOutName) pOutName[0] = 0;
        return nAt;
    };
    for (;;) {
        if (nLbaOffset > kLastRecordStart) {
            if (nLbaIndex + 1 >= nLbaCount) {
                if (bNext) {
                    ZOLT_SET_ERROR(kMsgDirNoNextRecord, int(parent.Size()), nLbaOffset, kLastRecordStart);
                    return -1;
                }
                return deliverEnd(nOffset);
            }
            ++nLbaIndex;
            nLbaOffset = 0;
            nOffset = nLbaIndex * kSectorData;
        }
        const uint8_t* pSec = PeekDirSector(parent, uint32_t(nLbaIndex));
        if (!pSec) {
            ZOLT_SET_ERROR(kMsgDirRead);
            return -1;
        }
        if (pSec[nLbaOffset] == 0) {
            // The rest of this sector holds no records.
            if (nLbaIndex + 1 >= nLbaCount) return deliverEnd(nOffset);
            ++nLbaIndex;
            nLbaOffset = 0;
            nOffset = nLbaIndex * kSectorData;
            continue;
        }
        DirEnt rec;
        std::memcpy(&rec, pSec + nLbaOffset, sizeof(DirEnt));
        if (!IsValidDirEnt(rec)) {
            ZOLT_SET_ERROR(kMsgRecordCheck);
            return -1;
        }
        // A record ends in the sector it starts in.
        if (nLbaOffset + rec.len > kSectorData) {
            ZOLT_SET_ERROR(kMsgRecordNameLength);
            return -1;
        }
        if (bNext) {
            bNext = false;
            nOffset += rec.len + (rec.len & 1);
            nLbaIndex = nOffset / kSectorData;
            nLbaOffset = nOffset % kSectorData;
            if (nLbaIndex >= nLbaCount) return deliverEnd(nOffset);
            continue;
        }
        if (pOut) *pOut = rec;
        if (pOutName) {
            std::memcpy(pOutName, pSec + nLbaOffset + sizeof(DirEnt), rec.len_name);
            pOutName[rec.len_name] = 0;
        }
        return nOffset;
    }
}

bool CZOLT_ISO_Base::CheckDirEnt(const DirEnt& dirEnt) { return DotDotOffset(dirEnt) >= 0; }

// "." opens the folder's first sector and names the folder itself; ".." follows it. Their
// lengths are the folder's own: 48 with the 14-byte extension, 34 without, more with Rock
// Ridge data.
int32_t CZOLT_ISO_Base::DotDotOffset(const DirEnt& dirEnt) {
    if (!dirEnt.IsDir() || !IsValidDirEnt(dirEnt) || dirEnt.Lba() < kFirstDataLba) {
        ZOLT_SET_ERROR(kMsgNotDirRecord);
        return -1;
    }
    // A folder whose first sector cannot be read says so, rather than that its "." is missing.
    if (!PeekDirSector(dirEnt, 0)) {
        ZOLT_SET_ERROR(kMsgDirRead);
        return -1;
    }
    DirEnt dot;
    if (GetDirEnt(dirEnt, 0, false, &dot, nullptr) != 0 || dot.len_name != 1 || dot.Lba() != dirEnt.Lba()) {
        ZOLT_SET_ERROR(kMsgNoDotRecord);
        return -1;
    }
    const int32_t nAt = dot.len + (dot.len & 1);
    if (GetDirEnt(dirEnt, nAt, false, &dot, nullptr) != nAt || dot.len == 0 || dot.len_name != 1) {
        ZOLT_SET_ERROR(kMsgNoDotDotRecord);
        return -1;
    }
    return nAt;
}

int32_t CZOLT_ISO_Base::FindFile(const DirEnt& parent, const char* pName, DirEnt* pOut, bool bFoldersOnly) {
    const int32_t nDotDot = DotDotOffset(parent);
    if (nDotDot < 0) return -1;
    if (!pName) {
        char name[256];
        DirEnt rec;
        int32_t nOffset = nDotDot;
        do {
            nOffset = GetDirEnt(parent, nOffset, true, &rec, name);
        } while (nOffset >= 0 && rec.len != 0);
        if (nOffset >= 0 && pOut) *pOut = rec;
        return nOffset;
    }
    if (!*pName) {
        ZOLT_SET_ERROR(kMsgEmptyName);
        return -1;
    }
    // Every record of the folder is a candidate (a file in several extents once, at its first).
    ZOLT_NameMatch match(pName);
    const WalkResult r = WalkDir(parent, [&](const DirRecord& rec) {
        if (!bFoldersOnly || rec.ent.IsDir()) match.Offer(rec.name, rec.nOffset);
        return WalkStep::kContinue;
    });
    // A folder that cannot be read to its end may still hold the file in front of the damage.
    int32_t nAt = -1;
    DirEnt found;
    switch (match.Pick(nAt)) {
    case ZOLT_NameMatch::Result::kFound: return GetDirEnt(parent, nAt, false, pOut ? pOut : &found, nullptr);
    case ZOLT_NameMatch::Result::kAmbiguous:
        ZOLT_SET_ERROR(kMsgAmbiguousName, match.CandidateNames().c_str());
        return kAmbiguous;
    case ZOLT_NameMatch::Result::kNone: break;
    }
    if (r == WalkResult::kDone) ZOLT_SET_ERROR(kMsgFileNotFound);
    return -1;
}

bool CZOLT_ISO_Base::ReadFile(const DirEnt& ent, CZOLT_xFile& out, int64_t nLen, int64_t nOffset) {
    if (!IsValidDirEnt(ent) || nLen < 0 || nOffset < 0 || nLen + nOffset > UINT32_MAX) {
        ZOLT_SET_ERROR(kMsgParameter);
        return false;
    }
    if (int64_t(ent.Size()) - nOffset < nLen) {
        ZOLT_SET_ERROR(kMsgFileTooShort);
        return false;
    }
    // Data the image file does not hold (an extent past the volume's end, as on images whose
    // later tracks were not copied) is named as such rather than as a read error.
    const int64_t nHeld = SectorCountOnDisk();
    const int64_t nLastSector = int64_t(ent.Lba()) + (nOffset + nLen - 1) / kSectorData;
    if (nLen > 0 && nLastSector >= nHeld) {
        ZOLT_SET_ERROR(kMsgDataOutsideFile, unsigned(std::max<int64_t>(ent.Lba() + nOffset / kSectorData, nHeld)),
                       unsigned(nHeld));
        return false;
    }
    constexpr uint32_t kChunkSectors = 256;  // 512 KiB a transfer
    std::vector<uint8_t> buf;
    int64_t p = nOffset, r = nLen;
    while (r > 0) {
        const int64_t nSector = int64_t(ent.Lba()) + p / kSectorData;
        const int64_t b = p % kSectorData;
        uint32_t nSectors = 1;
        uint32_t n;
        if (b != 0 || r < kSectorData) {
            n = uint32_t(std::min<int64_t>(kSectorData - b, r));
        } else {
            nSectors = uint32_t(std::min<int64_t>(r / kSectorData, kChunkSectors));
            n = nSectors * kSectorData;
        }
        buf.resize(size_t(nSectors) * kSectorData);
        if (nSector + nSectors - 1 > INT32_MAX || !ReadSectors(int32_t(nSector), nSectors, buf.data())) {
            ZOLT_SET_ERROR(kMsgReadData);
            return false;
        }
        if (out.Write(buf.data() + b, n) != n) {
            ZOLT_SET_ERROR(kMsgWriteOutput);
            return false;
        }
        p += n;
        r -= n;
    }
    return true;
}

bool CZOLT_ISO_Base::ReadFileByName(const DirEnt& parent, const char* pName, CZOLT_xFile& out, int64_t nLen) {
    if (!CheckDirEnt(parent) || nLen < 0 || !pName || std::strlen(pName) > 120) {
        ZOLT_SET_ERROR(kMsgParameter);
        return false;
    }
    const int nExpected = DEF_FN_make_DirLen(int(std::strlen(pName)));
    if (nExpected > 250) {
        ZOLT_SET_ERROR(kMsgReadNameTooLong);
        return false;
    }
    DirEnt found;
    if (FindFile(parent, pName, &found) < 0) return false;
    return ReadFile(found, out, nLen, 0);
}

bool CZOLT_ISO_Base::InitLbaMap(int32_t nLbaCount) {
    m_pLbaMap.reset();
    m_pLbaMap = std::make_unique<CZOLT_LbaMap>(uint32_t(std::max(nLbaCount, 0)));
    CZOLT_LbaMap& map = *m_pLbaMap.Raw();
    const DirEnt root = RootDirEnt();
    if (root.Lba() == 0 || int64_t(root.Lba()) > map.nTotal()) {
        ZOLT_SET_ERROR(kMsgMapReserve);
        return false;
    }
    const uint32_t nRootSize = root.Size();
    if (nRootSize < uint32_t(kSectorData) || int32_t(nRootSize) < 0 || nRootSize % kSectorData != 0 ||
        !map.LbaMark(root.Lba(), nRootSize / kSectorData)) {
        ZOLT_SET_ERROR(kMsgMapRoot);
        return false;
    }
    uint32_t nFirst = root.Lba();
    std::vector<SectorRun> fileRuns;
    size_t nOnFolders = 0;
    if (!MarkTree(root, nFirst, fileRuns)) return false;
    MergeFileRuns(fileRuns, nFirst, nOnFolders);
    // A file on the system area, a descriptor, a path table or a folder is read as it is, and
    // named (the image then takes no writes). The walk that names it runs only then.
    m_Overlaps.clear();
    m_PastVolumeFiles.clear();
    std::vector<Structure> fixed = FixedStructures();
    if (nOnFolders > 0 || !m_strPastVolume.empty() || AnyRunMeets(fileRuns, fixed))
        NameMisplacedFiles(std::move(fixed));
    // The tree checked out: the file runs can no longer fail to mark, so they wait until the
    // map is used.
    m_pLbaMap.Defer([this, runs = std::move(fileRuns), nFirst](CZOLT_LbaMap& m) { FinishLbaMap(m, runs, nFirst); });
    return true;
}

void CZOLT_ISO_Base::FinishLbaMap(CZOLT_LbaMap& map, const std::vector<SectorRun>& fileRuns, uint32_t nFirst) {
    // A run that meets a folder keeps only its free parts (the folder holds the rest).
    for (const SectorRun& r : fileRuns)
        if (!map.LbaMark(r.nStart, r.nCount)) MarkFreeParts(r.nStart, r.nCount);
    // Everything in front of the first folder or file is reserved: system area, descriptors,
    // path tables. On images as made that is the root; once the root has moved, the first
    // extent. A file in front of the descriptors' end leaves the rest of them reserved too.
    if (nFirst >= kFirstDataLba)
        (void)map.LbaMark(0, nFirst);
    else
        MarkFreeParts(0, kFirstDataLba);
    MarkPathTables(nFirst);
    // A boot catalog or image outside the tree is no free space.
    for (const SectorRun& r : m_BootSectors) MarkFreeParts(r.nStart, r.nCount);
}

// Path tables this program moved lie behind the first extent. Tables elsewhere (inside a file,
// on a damaged image) are left to what holds their sectors.
void CZOLT_ISO_Base::MarkPathTables(uint32_t nFirst) {
    const uint32_t nSectors = (GetLE32(m_pvd + pvd::kPathTableSize) + kSectorData - 1) / kSectorData;
    const std::array<uint32_t, 4> lbas = PathTableLbas();
    m_nPathTablesMarked = 0;
    for (size_t i = 0; i < lbas.size(); ++i)
        if (lbas[i] >= nFirst && nSectors > 0 && m_pLbaMap->LbaMark(lbas[i], nSectors))
            m_nPathTablesMarked |= uint8_t(1u << i);
}

std::array<uint32_t, 4> CZOLT_ISO_Base::PathTableLbas() const {
    return {GetLE32(m_pvd + pvd::kPathTableL), GetLE32(m_pvd + pvd::kPathTableLCopy),
            GetBE32(m_pvd + pvd::kPathTableM), GetBE32(m_pvd + pvd::kPathTableMCopy)};
}

const char* CZOLT_ISO_Base::MultiExtentRefusal() {
    return ZT("此文件由多个区段组成(多区段文件),写入只会改它的第一个目录项,所以不能写入此文件");
}

int32_t CZOLT_ISO_Base::GetExtents(const DirEnt& dir, int32_t nAt, std::vector<DirEnt>& out) {
    out.clear();
    char first[256], name[256];
    DirEnt rec;
    if (GetDirEnt(dir, nAt, false, &rec, first) != nAt || rec.len == 0) return -1;
    const size_t nNameLen = rec.len_name;
    out.push_back(rec);
    while (!rec.IsDir() && rec.IsMultiExtent()) {
        DirEnt next;
        const int32_t nNext = GetDirEnt(dir, nAt, true, &next, name);
        if (nNext < 0) return -1;
        // A chain cut short (another name next, or the folder's end) ends where it was cut.
        if (next.len == 0 || next.IsDir() || next.len_name != nNameLen || std::memcmp(name, first, nNameLen) != 0)
            break;
        out.push_back(next);
        rec = next;
        nAt = nNext;
    }
    return nAt;
}

uint64_t CZOLT_ISO_Base::ExtentsSize(const std::vector<DirEnt>& extents) {
    uint64_t n = 0;
    for (const DirEnt& e : extents) n += e.Size();
    return n;
}

bool CZOLT_ISO_Base::ReadExtents(const std::vector<DirEnt>& extents, CZOLT_xFile& out) {
    for (const DirEnt& e : extents)
        if (!ReadFile(e, out, e.Size(), 0)) return false;
    return true;
}

WalkResult CZOLT_ISO_Base::WalkDir(const DirEnt& dir, const DirVisitor& visit, int nDepth) {
    if (nDepth > kMaxDirDepth) {
        SetErrorText(__FILE__, __LINE__, ZT("目录层数超过 1000 层"));
        return WalkResult::kFailed;
    }
    const int32_t nDotDot = DotDotOffset(dir);
    if (nDotDot < 0) return WalkResult::kFailed;
    DirEnt rec;
    char name[256];
    std::vector<DirEnt> extents;
    for (int32_t nOffset = nDotDot;;) {
        nOffset = GetDirEnt(dir, nOffset, true, &rec, name);
        if (nOffset < 0) return WalkResult::kFailed;
        if (rec.len == 0) return WalkResult::kDone;
        const DirEnt ent = rec;  // the visitor may read further records through this object
        const int32_t nFirst = nOffset;
        // The records of a file in several extents are one file: met once, the walk goes on
        // behind its last record.
        const bool bChain = !ent.IsDir() && ent.IsMultiExtent();
        if (bChain && (nOffset = GetExtents(dir, nFirst, extents)) < 0) return WalkResult::kFailed;
        const WalkStep step = visit(DirRecord{dir, ent, std::string_view(name, ent.len_name), nFirst, nDepth,
                                              bChain ? &extents : nullptr});
        if (step == WalkStep::kStop) return WalkResult::kStopped;
        if (step == WalkStep::kRecurse && ent.IsDir()) {
            const WalkResult r = WalkDir(ent, visit, nDepth + 1);
            if (r != WalkResult::kDone) return r;
        }
    }
}

bool CZOLT_ISO_Base::MarkTree(const DirEnt& dirEnt, uint32_t& nFirst, std::vector<SectorRun>& fileRuns) {
    // Folders are reached by path ("/A/B"), and every walk of the tree goes by path: a folder
    // name must be one path component that leads to this folder alone, or a walk would list
    // the same folder again and again. One set of names per folder on the way down.
    std::vector<std::unordered_set<std::string>> folderNames;
    // The folders on the way down, for the message of a folder whose sectors are taken.
    std::vector<PathStep> path{{"", dirEnt}};
    // Folder extents are marked as met (a folder met twice is a cycle); file extents are
    // collected for after the walk, since several records may name one.
    CZOLT_LbaMap& map = *m_pLbaMap.Raw();
    fileRuns.clear();
    // Images hold fewer file runs than sectors as a rule: reserving that many (capped) touches no
    // memory, where growing by copies faults in about twice the pages the runs need.
    fileRuns.reserve(size_t(std::min<int64_t>(map.nTotal(), int64_t(1) << 20)));
    m_SharedRuns.clear();
    m_strPastVolume.clear();
    m_nVersionedNames = m_nPlainNames = 0;
    bool bOk = true;
    auto refuse = [&](const char* pWhy) {
        SetErrorText(__FILE__, __LINE__, pWhy);
        bOk = false;
        return WalkStep::kStop;
    };
    const WalkResult r = WalkDir(dirEnt, [&](const DirRecord& r) {
        const DirEnt& rec = r.ent;
        if (!rec.IsDir()) {
            // Every extent of a file in several extents is in use.
            auto take = [&](const DirEnt& e) {
                const uint32_t n = ExtentSectors(e);
                if (n == 0) return;
                if (uint64_t(e.Lba()) + n > uint64_t(map.nTotal()) && m_strPastVolume.empty())
                    m_strPastVolume = std::string(r.name);
                fileRuns.push_back({e.Lba(), n});
            };
            if (r.pExtents)
                for (const DirEnt& e : *r.pExtents) take(e);
            else
                take(rec);
            ++(ZOLT_NameWithoutVersion(r.name).size() != r.name.size() ? m_nVersionedNames : m_nPlainNames);
            return WalkStep::kContinue;
        }
        // Entering a folder adds a level; a record at a shallower depth closes the levels below.
        folderNames.resize(size_t(r.nDepth) + 1);
        path.resize(size_t(r.nDepth) + 1);
        if (const uint32_t n = ExtentSectors(rec); n > 0) {
            if (!map.LbaMark(rec.Lba(), n)) {
                SetErrorText(__FILE__, __LINE__, FolderClashText(path, r.name, rec, uint32_t(map.nTotal())));
                bOk = false;
                return WalkStep::kStop;
            }
            nFirst = std::min(nFirst, rec.Lba());
        }
        std::string strName(r.name);
        if (strName.find_first_of(std::string("/\0", 2)) != std::string::npos)
            return refuse(ZT("错误的目录项,目录名不能用作路径"));
        if (!folderNames.back().insert(std::move(strName)).second)
            return refuse(ZT("错误的目录项,同一目录下有同名目录"));
        folderNames.emplace_back();
        path.push_back({path.back().strPath + "/" + std::string(r.name), rec});
        return WalkStep::kRecurse;
    });
    return r == WalkResult::kDone && bOk;
}

// A folder whose sectors another folder already holds: one on the way down (a loop, which a
// walk would follow forever), or one met elsewhere (a folder with two parents).
std::string CZOLT_ISO_Base::FolderClashText(const std::vector<PathStep>& path, std::string_view name,
                                            const DirEnt& rec, uint32_t nTotal) {
    const std::string strPath = path.back().strPath + "/" + std::string(name);
    const uint32_t n = ExtentSectors(rec);
    const std::string strSectors = std::to_string(rec.Lba()) + "-" + std::to_string(uint64_t(rec.Lba()) + n - 1);
    if (uint64_t(rec.Lba()) + n > nTotal)
        return ZT("错误的目录项,目录 ") + strPath + ZT(" 的扇区 ") + strSectors + ZT(" 超出卷的末尾(卷只有 ") +
               std::to_string(nTotal) + ZT(" 个扇区)");
    for (const PathStep& up : path)
        if (SectorRun{up.ent.Lba(), ExtentSectors(up.ent)}.Overlaps(rec.Lba(), n))
            return ZT("错误的目录项,目录循环:目录 ") + strPath + ZT(" (扇区 ") + std::to_string(rec.Lba()) +
                   ZT(")指向它自己的上级目录 ") + (up.strPath.empty() ? std::string("/") : up.strPath);
    return ZT("错误的目录项,目录 ") + strPath + ZT(" 的扇区 ") + strSectors + ZT(" 已属于另一个目录(一个目录有两个上级,或两个目录重叠)");
}

void CZOLT_ISO_Base::MergeFileRuns(std::vector<SectorRun>& runs, uint32_t& nFirst, size_t& nOnFolders) {
    std::sort(runs.begin(), runs.end(), [](const SectorRun& a, const SectorRun& b) { return a.nStart < b.nStart; });
    const CZOLT_LbaMap& map = *m_pLbaMap.Raw();
    const uint64_t nTotal = uint64_t(map.nTotal());
    size_t nKept = 0;
    for (size_t i = 0; i < runs.size();) {
        // Extents that overlap make one run; it is shared when it holds more than one.
        uint64_t nStart = runs[i].nStart, nEnd = nStart + runs[i].nCount;
        size_t j = i + 1;
        for (; j < runs.size() && runs[j].nStart < nEnd; ++j) nEnd = std::max<uint64_t>(nEnd, uint64_t(runs[j].nStart) + runs[j].nCount);
        if (j - i > 1) m_SharedRuns.push_back({uint32_t(nStart), uint32_t(nEnd - nStart)});
        i = j;
        // Sectors past the volume's end are not the map's (the file is listed and read as it is).
        nEnd = std::min(nEnd, nTotal);
        if (nStart >= nEnd) continue;
        // The merged runs do not overlap one another: only folders can stand in their way.
        if (!map.IsFree(int64_t(nStart), uint32_t(nEnd - nStart))) ++nOnFolders;
        runs[nKept++] = {uint32_t(nStart), uint32_t(nEnd - nStart)};
        nFirst = std::min<uint32_t>(nFirst, uint32_t(nStart));
    }
    runs.resize(nKept);
}
