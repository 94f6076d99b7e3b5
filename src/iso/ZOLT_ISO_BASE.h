#pragma once
// ISO 9660 file system over the sector layer: volume check, directory iteration, lookup,
// reading and writing file data, the sector map and growth of the image.
#include <array>
#include <memory>
#include <vector>
#include <string>
#include <string_view>

#include "file/ZOLT_xFile.h"
#include "iso/ZOLT_DirWalk.h"
#include "iso/ZOLT_ISO_Raw.h"
#include "iso/ZOLT_LbaMap.h"

class CZOLT_ISO_Base : public CZOLT_ISO_Raw {
public:
    // Deeper trees are refused at open, so walking them cannot exhaust the stack.
    static constexpr int kMaxDirDepth = 1000;
    // No folder or file extent starts in the system area or on the descriptor set. (The root
    // is not the lowest extent once it has moved.)
    static constexpr uint32_t kFirstDataLba = pvd::kTerminatorLba + 1;

    CZOLT_ISO_Base();
    ~CZOLT_ISO_Base() override;

    [[nodiscard]] bool OpenISO(const std::filesystem::path& path, bool bCanWrite);
    static bool IsValidDirEnt(const DirEnt& ent);
    // Offset of the record delivered (an all-zero end record at the append offset), or -1.
    // pOutName, when given, needs room for 128 bytes.
    int32_t GetDirEnt(const DirEnt& parent, int32_t nOffset, bool bNext, DirEnt* pOut, char* pOutName);
    // Visits the records of dir after "." and "..", in stored order, going into folders where the
    // visitor asks to. Each folder entered is checked first; the depth is bounded.
    WalkResult WalkDir(const DirEnt& dir, const DirVisitor& visit, int nDepth = 0);
    [[nodiscard]] bool CheckDirEnt(const DirEnt& dirEnt);
    // The record pName means (ZOLT_NameMatch, among folders only when asked) and its offset; -1
    // when there is none, kAmbiguous when several records may be meant (the message names them).
    // A null name gives the end record's offset.
    static constexpr int32_t kAmbiguous = -2;
    int32_t FindFile(const DirEnt& parent, const char* pName, DirEnt* pOut, bool bFoldersOnly = false);
    [[nodiscard]] bool ReadFile(const DirEnt& ent, CZOLT_xFile& out, int64_t nLen, int64_t nOffset);
    // The records of the file whose first record is at nAt in dir: one, or every record of a
    // file in several extents (the chain ends at the first record without the flag). Returns
    // the offset of the last of them, or -1.
    int32_t GetExtents(const DirEnt& dir, int32_t nAt, std::vector<DirEnt>& out);
    static uint64_t ExtentsSize(const std::vector<DirEnt>& extents);
    // The content of a file in one or several extents, in order.
    [[nodiscard]] bool ReadExtents(const std::vector<DirEnt>& extents, CZOLT_xFile& out);
    // Writes change one record only, so a file in several extents is never written.
    static const char* MultiExtentRefusal();
    // A file in Mode 2 Form 2 sectors (XA video, audio; ZOLT_Form2Files.cpp) on an image that
    // keeps them (raw Mode 2): the XA attributes of its record (at nAt in dir) say Form 2 or
    // interleaved, or its first sector is a Form 2 sector. Elsewhere those marks mean nothing,
    // the sectors hold 2048 bytes like any other. Such a file reads as its sectors' payloads and
    // is never written: a write makes Form 1 sectors and loses 276 bytes of each.
    bool IsForm2File(const DirEnt& dir, int32_t nAt, const DirEnt& ent);
    static std::string Form2Refusal(std::string_view name);
    // What a Form 2 read gives: every sector of the extents (their sizes count 2048 bytes a
    // sector, as image makers record them), kForm2Bytes each.
    [[nodiscard]] bool ReadForm2Extents(const std::vector<DirEnt>& extents, CZOLT_xFile& out);
    static uint64_t Form2Size(const std::vector<DirEnt>& extents);
    [[nodiscard]] bool ReadFileByName(const DirEnt& parent, const char* pName, CZOLT_xFile& out, int64_t nLen);

    [[nodiscard]] bool WriteFile(const DirEnt& parent, const char* pName, CZOLT_xFile* pSrc, int64_t nLen,
                                 int64_t nOffset, const uint8_t* pDate, bool bNewFile, bool bDir);
    [[nodiscard]] bool CreateDir(const DirEnt& parent, const char* pName);
    [[nodiscard]] bool AddLbaCount(int32_t nCount);
    // AddLbaCount for a write that needs the room: its failure says "ISO空间不足,尝试扩容ISO失败"
    // and then why the growth failed.
    [[nodiscard]] bool GrowForWrite(int32_t nCount, const char* pFile, int nLine);

    [[nodiscard]] bool InitLbaMap(int32_t nLbaCount);
    void LbaFreeAll() { m_pLbaMap.reset(); }

    DirEnt RootDirEnt() const;

    // A dry run (see CZOLT_ISO_Raw) that also keeps the sector map and the volume descriptor as
    // they were before it: the map holds claims a rebuild from the tree would not (a new empty
    // file claims a sector), so the real write that follows places exactly as the dry run did.
    void BeginDryRun(bool bPlacesOnly = false);
    void EndDryRun();

    // What each successful write did, in order: the plan a dry run shows, and what a real write
    // can be checked against. Whoever reads it clears it.
    struct WriteEvent {
        enum class Kind { kFile, kNewFolder, kFolderGrowth };
        Kind kind;
        std::string strName;  // as the caller gave it; empty for a folder's growth
        bool bNew;
        uint32_t nOldLba, nOldSize, nNewLba, nNewSize;
    };
    std::vector<WriteEvent> m_WriteLog;

    // Finished on first use (CZOLT_LazyLbaMap): the open checks the tree without it.
    CZOLT_LazyLbaMap m_pLbaMap;
    uint8_t m_pvd[2048] = {};
    // Where the primary descriptor lies: sector 16 as a rule, behind a boot record or a
    // supplementary descriptor on some images.
    uint32_t m_nPvdLba = pvd::kPvdLba;
    // A second file system found at open ("UDF (NSR02)"), else empty. Such an image is read
    // only: every write would leave that tree describing stale sectors, and sectors that look
    // free to ISO 9660 may hold its structures.
    std::string m_strOtherFs;
    // The refusal of a write to an image with a second file system.
    std::string OtherFsRefusal() const;
    // Sectors of the volume the image file did not hold when it was opened (a copy cut off
    // before its end), else 0. Such an image is read only: growth or a write behind the cut
    // would fill the gap with zeros and hide the damage from every later check.
    int64_t m_nMissingSectors = 0;
    // One descriptor of the volume descriptor set, from the primary one to the terminator.
    struct VolumeDescriptor {
        uint32_t nLba;
        uint8_t nType;
        std::string strName;  // "primary", "Joliet", "ISO 9660:1999", "El Torito boot record", ...
    };
    std::vector<VolumeDescriptor> m_Descriptors;
    // Trees besides the primary one found at open ("Joliet", "Rock Ridge", ...): a write changes
    // the primary tree only, and they would go on naming the old extents.
    std::vector<std::string> m_OtherTrees;
    struct SectorRun {
        uint32_t nStart;
        uint32_t nCount;
        bool Overlaps(uint32_t nLba, uint32_t nSectors) const {
            return nSectors > 0 && nCount > 0 && uint64_t(nLba) < uint64_t(nStart) + nCount &&
                   uint64_t(nStart) < uint64_t(nLba) + nSectors;
        }
    };
    // El Torito: the boot catalog and the boot images it names. Their sectors are never handed
    // out, and a file lying on them is not written (the catalog would name stale sectors).
    std::vector<SectorRun> m_BootSectors;
    // Runs of sectors that hold the extents of several records (hard links, a file grafted
    // twice): such a file is never written in place, or the other names would change too.
    std::vector<SectorRun> m_SharedRuns;
    // A file whose extent reaches past the end of the volume (its name), else empty. Growing the
    // image would overwrite what it holds there.
    std::string m_strPastVolume;
    // Every such file by its image path.
    std::vector<std::string> m_PastVolumeFiles;
    // A file lying on a structure of the volume: the system area, a volume descriptor, a path
    // table or a folder. Writing the file would overwrite the structure, and rewriting the
    // structure (an import rebuilds the path tables) would change the file: such an image is
    // read only.
    struct StructureOverlap {
        std::string strFile;  // image path
        std::string strWhat;  // "the type L path table", "the folder /PSP_GAME", ...
        std::string strWhatZh;
        uint32_t nLba;  // the first sector both hold
    };
    std::vector<StructureOverlap> m_Overlaps;
    // A copy of the primary descriptor that some makers keep at the start of their session
    // (sector 32 + 16), whose volume size counts from that start (m_nPvdCopyDelta sectors
    // less); 0 when there is none. Every write of the primary writes it too, or readers that
    // follow sessions would see the old volume.
    uint32_t m_nPvdCopyLba = 0;
    uint32_t m_nPvdCopyDelta = 0;
    // Why the image is not a UMD (a message of the identity rule), else empty. Set by the disc
    // kind that asks it; such an image is read, not written.
    std::string m_strNotUmd;
    // Files of the whole tree whose names carry a version, and those without (for a folder that
    // holds no file yet).
    int m_nVersionedNames = 0, m_nPlainNames = 0;
    // Why the open image takes no writes (one of the causes above), else empty.
    std::string WriteRefusal() const;
    // The sectors a file extent takes (0 for an empty file).
    static uint32_t ExtentSectors(const DirEnt& ent) {
        return uint32_t((uint64_t(ent.Size()) + zolt::kSectorData - 1) / zolt::kSectorData);
    }
    // The offset of the ".." record of the folder dir (the records of its entries follow it),
    // after the checks of CheckDirEnt; -1 when they fail.
    int32_t DotDotOffset(const DirEnt& dir);
    // Sector nIndex of folder dir through the cache; a miss reads the rest of the folder with it.
    const uint8_t* PeekDirSector(const DirEnt& dir, uint32_t nIndex) {
        const uint64_t nSector = uint64_t(dir.Lba()) + nIndex;
        const uint32_t nSectors = dir.Size() / zolt::kSectorData;
        return nSector <= INT32_MAX ? PeekSector(int32_t(nSector), nSectors > nIndex ? nSectors - nIndex : 1) : nullptr;
    }

protected:
    bool AfterRollback() override;
    void OnStoredWrite(int64_t nPos, uint32_t uSize) override;
    // Records the refusal and returns true when the image takes no writes (WriteRefusal).
    bool RefuseWrites(const char* pFile, int nLine);

private:
    // Marks the extent of every record below dirEnt, lowering nFirst to the lowest, with the
    // folder-name checks of a walk by path.
    bool MarkTree(const DirEnt& dirEnt, uint32_t& nFirst, std::vector<SectorRun>& fileRuns);
    struct PathStep {
        std::string strPath;  // "" for the root
        DirEnt ent;
    };
    // Why a folder's sectors cannot be marked: past the volume's end, a loop, or taken.
    static std::string FolderClashText(const std::vector<PathStep>& path, std::string_view name, const DirEnt& rec,
                                       uint32_t nTotal);
    // Merges the file extents the walk collected into the runs the map marks: runs that several
    // records share are kept once (and remembered), parts past the volume's end are left out.
    // A run that meets a folder (which the map already holds) is counted in nOnFolders.
    void MergeFileRuns(std::vector<SectorRun>& runs, uint32_t& nFirst, size_t& nOnFolders);
    // The structures in front of the data (system area, descriptors, path tables), and whether
    // a file run meets one or a folder; only then is the tree walked again to name the files
    // (ZOLT_Overlaps.cpp).
    struct Structure {
        SectorRun run;
        std::string strWhat, strWhatZh;
    };
    std::vector<Structure> FixedStructures() const;
    static bool AnyRunMeets(const std::vector<SectorRun>& sortedRuns, const std::vector<Structure>& structures);
    void NameMisplacedFiles(std::vector<Structure> structures);
    // The rest of the map once the tree checked out: file runs, the sectors in front of the
    // first extent, the path tables and boot sectors.
    void FinishLbaMap(CZOLT_LbaMap& map, const std::vector<SectorRun>& fileRuns, uint32_t nFirst);
    // The descriptor set behind the primary descriptor, up to its terminator (ZOLT_VolumeSet.cpp):
    // 0 when read to its terminator, -1 when a sector cannot be read, else the sector where the
    // set breaks off without one.
    int32_t ReadDescriptorSet();
    // The first primary descriptor of the set from sector 16 on, or 16 when there is none (the
    // open then names what sector 16 holds).
    uint32_t FindPrimaryDescriptor();
    void ReadBootCatalog(uint32_t nCatalogLba);
    void FindRockRidge();
    void FindDescriptorCopy();
    // Marks the sectors of nStart..nStart+nCount that are still free (boot sectors outside the tree).
    void MarkFreeParts(uint32_t nStart, uint32_t nCount);
    void MarkPathTables(uint32_t nFirst);
    // Type L, its copy, type M, its copy (0 when absent), as the volume descriptor holds them.
    std::array<uint32_t, 4> PathTableLbas() const;
    // Which of those the map holds as their own blocks (tables this program moved).
    uint8_t m_nPathTablesMarked = 0;
    // Folder growth: gives dir at least one more sector (in place, moved, or after growing the
    // image) and updates every record that names it. bMoved tells whether the folder's first
    // sector changed.
    bool GrowDir(DirEnt& dir, bool& bMoved);
    // Whether the stored sectors from nFrom up to nTo (those the image file holds) are all zero;
    // else the refusal names the first that is not.
    bool TrailingSectorsEmpty(int64_t nFrom, int64_t nTo);
    bool RepointDir(const DirEnt& parent, const DirEnt& oldDir, const DirEnt& newDir);
    // Sets the first sector and size of the record at byte nAt of sector nLba to target's.
    bool PatchExtentAt(int32_t nLba, int32_t nAt, const DirEnt& target);
    // Both path tables (and their copies) rebuilt from the tree, moved when they outgrow their
    // sectors; the volume descriptor follows.
    bool WritePathTables();
    bool MovePathTables(std::array<uint32_t, 4>& lbas, uint32_t nSectors);
    bool WritePvd(const uint8_t* pNew);
    // The names of the folder written to last, so that adding many files to one folder does not
    // read the whole folder again for each. Any write to its sectors drops it, except the new or
    // rewritten record of a write, which keeps it current.
    struct DirIndex {
        bool bValid = false;
        uint32_t nLba = 0;
        uint32_t nSize = 0;
        int32_t nAppend = 0;  // just behind the last record
        int32_t nDotDot = 0;      // the ".." record
        int32_t nFirstEntry = 0;  // just behind it
        std::string strLast;  // the last record's stored name, empty when there is none
        bool bLastDir = false;
        int nVersioned = 0, nPlain = 0;  // files whose names carry a version, and those without
        // folded name -> its record's offset, or kShared when several records have that name
        std::unordered_map<std::string, int32_t> offsets;
        static constexpr int32_t kShared = -1;
    };
    DirIndex m_DirIndex;
    struct DrySaved {
        CZOLT_LbaMap map;
        std::array<uint8_t, 2048> pvd;
        uint8_t nPathTablesMarked;
    };
    std::unique_ptr<DrySaved> m_pDrySaved;
    bool IndexDir(const DirEnt& dir);
    static std::string FoldName(std::string_view name);

    // Where a new record goes in its folder's order (ZOLT_ISO_BASE_Insert.cpp): behind the record that
    // ends at nInsert; the records from there on (tail, as stored) move behind the new one.
    struct DirInsertion {
        int32_t nInsert = 0;
        int32_t nEnd = 0;  // end of the folder's last record
        std::vector<std::vector<uint8_t>> tail;
    };
    bool FindInsertion(const DirEnt& dir, std::string_view name, bool bDir, DirInsertion& out);
    // The new record's offset when it and the tail fit in nDirSize bytes, else -1.
    static int32_t InsertedSlot(const DirInsertion& ins, int nLen, uint32_t nDirSize);
    // The folder sectors (index of the first, count) the insertion writes.
    static std::pair<int32_t, uint32_t> InsertedSectors(const DirInsertion& ins, int nLen);
    bool WriteInserted(const DirEnt& dir, const DirInsertion& ins, const std::vector<uint8_t>& rec);

    struct Placement;
    bool LookupForWrite(const DirEnt& parent, const char* pName, int64_t nOffset, bool bNewFile, bool bDir,
                        Placement& plan);
    bool ChooseExtent(Placement& plan, int64_t nLen, int64_t nOffset, bool bNewFile);
    bool GrowInPlace(Placement& plan, uint32_t N);
    bool MoveShared(Placement& plan, int64_t nLen, int64_t nOffset, int64_t nNewSize);
    int64_t AllocOrGrow(uint32_t N);
    bool ClaimNewExtent(Placement& plan, int64_t nLen, bool bDir);
    bool CopyData(const Placement& plan, CZOLT_xFile& src, int64_t nLen, int64_t nOffset, bool bDir);
    bool WriteRecord(const DirEnt& parent, const Placement& plan, bool bDir);
    // Whether new records of dir carry the 14-byte extension, as its "." does; refused (with the
    // message) when "." carries other system use data.
    bool FolderTakesXa(const DirEnt& dir, bool& bXa);
    // The name a new file is stored under: with ";1" when the names around it carry versions.
    std::string StoredName(const char* pName, bool bDir);
    bool RewriteRecord(const DirEnt& parent, const Placement& plan);
};
