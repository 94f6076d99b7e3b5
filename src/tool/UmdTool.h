#pragma once
// The tool object: one open disc image and every operation the console, the command line and
// the window run on it. Texts are UTF-8; image paths are "/"-separated, "" is the root.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "file/ZOLT_Lang.h"
#include "iso/ZOLT_ISO_Interface.h"
#include "patch/ZOLT_ImagePatch.h"

class CZOLT_xFile;
struct IsoFilePackHead;
namespace zolt::patch {
class ImageView;
class StagedTarget;
}  // namespace zolt::patch

// One listed file or folder.
struct ListEntry {
    char m_szName[260];
    uint64_t m_nSize;  // a file in several extents may pass 4 GiB
    uint32_t m_nLba;
    uint32_t m_bDir;
    uint8_t m_RecordTime[7];
    // Length of the name on disc; differs from strlen(m_szName) when the name holds a zero byte.
    uint32_t m_nNameLen;
};

// One entry as the tree walk meets it; the references are valid during the visitor's call only.
struct TreeEntry {
    const std::string& strDir;  // the folder that holds it: "" for the root, else "/A/B"
    const ListEntry& entry;
    const DirEnt& ent;     // its record
    const DirEnt& parent;  // the record of the folder that holds it
    int nDepth;            // 0 for the entries of the folder the walk started at
    // Every record of a file in several extents (entry has their whole size), else null.
    const std::vector<DirEnt>* pExtents = nullptr;
    int32_t nOffset = -1;  // of its (first) record inside parent's extent
    // strDir and the name joined with one "/".
    std::string Path() const;
};
using TreeVisitor = std::function<WalkStep(const TreeEntry&)>;

// Position of one folder listing.
struct ListHandle {
    uint32_t m_nOffset;
    DirEnt m_DirEnt;
    // Set when NextEntry stopped on an image error rather than at the end of the folder.
    bool m_bError = false;
};

// Free-space figures of the open image, in 2048-byte sectors.
struct SpaceStat {
    uint32_t nTotal = 0;
    uint32_t nFree = 0;
    uint32_t nFreeRuns = 0;
    uint32_t nLargestRun = 0;
};

// Told the bytes done and the total of a long operation; returning false asks it to stop
// (honoured by operations that only read the image).
using ZOLT_ProgressFn = std::function<bool(uint64_t nDone, uint64_t nTotal)>;

class CUmdTool {
public:
    CUmdTool();
    ~CUmdTool();
    CUmdTool(const CUmdTool&) = delete;
    CUmdTool& operator=(const CUmdTool&) = delete;

    [[nodiscard]] bool Open(const std::filesystem::path& path, bool bCanWrite, int nKind);
    // Open, but the image open so far stays open when the new one fails to open.
    [[nodiscard]] bool OpenKeeping(const std::filesystem::path& path, bool bCanWrite, int nKind);
    std::string GetErrorText() const { return m_strError; }
    // errno of the disk file that made an operation since the last open fail: the image that
    // did not open, a source that is missing or could not be opened or listed, an export target
    // another program holds (EBUSY). 0 when no disk file was the cause.
    int LastErrno() const { return m_nErrno; }
    // Why opening the image for writing fell back to reading only (errno; 0 when it did not).
    int WriteRefusedErrno() const { return m_pIso ? m_pIso->m_nWriteOpenErrno : 0; }

    // Listing and paths
    [[nodiscard]] bool FindDir(const std::string& strPath, DirEnt& out);
    static bool IsValidName(const std::string& strName);
    [[nodiscard]] bool FindEntry(const std::string& strPath, const std::string& strName, DirEnt& out);
    [[nodiscard]] bool GetEntryInfo(const std::string& strPath, const std::string& strName, ListEntry& out);
    // The one walk by path: the entries of the folder strDir (whose record FindDir gave as dir)
    // in stored order, going into each folder where the visitor returns kRecurse before the
    // entries after it. On kFailed, *pFailedDir names the folder that could not be read and
    // GetImageError() says why; the tool's own text is left alone.
    WalkResult WalkTree(const std::string& strDir, const DirEnt& dir, const TreeVisitor& visit,
                        std::string* pFailedDir = nullptr);
    // Step by step through one folder, for callers that return between entries (the window's
    // list, which fills as it goes). Walks go through WalkTree.
    ListHandle* OpenList(const std::string& strPath);
    [[nodiscard]] bool NextEntry(ListHandle* pHandle, ListEntry& out);
    void CloseList(ListHandle* pHandle);

    // Whether a file lies in Mode 2 Form 2 sectors (CZOLT_ISO_Base::IsForm2File): it is exported
    // as its sectors' 2324-byte payloads and never written. False for folders and on images
    // without raw Mode 2 sectors.
    bool IsForm2File(const TreeEntry& t);
    bool IsForm2File(const std::string& strPath, const std::string& strName);

    // Import
    [[nodiscard]] bool Import(const std::filesystem::path& diskPath, const std::string& strIsoDir);
    [[nodiscard]] bool ImportDir(const std::filesystem::path& diskDir, const std::string& strIsoParentDir);
    // Several files and folders into one image folder as one operation (a drop): all land or none.
    [[nodiscard]] bool ImportAll(const std::vector<std::filesystem::path>& diskPaths, const std::string& strIsoDir);
    [[nodiscard]] bool MakeDir(const std::string& strIsoParentDir, const std::string& strName);
    [[nodiscard]] bool PutFile(CZOLT_xFile& src, const std::string& strSrcPath, const std::string& strName,
                               const std::string& strIsoDir, uint32_t uOffset, bool bNewFile,
                               const uint8_t* pRecordTime);
    // Export
    [[nodiscard]] bool ExportFile(const std::filesystem::path& diskPath, const std::string& strIsoDir,
                                  const std::string& strName);
    [[nodiscard]] bool ExportDir(const std::filesystem::path& diskDir, const std::string& strIsoDir);
    // The disk name an entry exported on its own takes: a file's stored version (";1") is left
    // out, as every reader of the image leaves it out.
    static std::string DiskNameOf(const ListEntry& entry);
    // The disk names entries of one folder take when exported together (a folder export, a
    // selection in the window): stored name -> disk name. A file goes by its name without the
    // version; of several versions of one name the highest does, and the others keep their
    // stored name (";" is a character every disk takes). Folders keep theirs. False, with a
    // text naming the two that would still be one disk file (on Windows, names that differ
    // only in case are), so that the caller writes nothing.
    using DiskNames = std::map<std::string, std::string>;
    static bool DiskNamesOf(const std::string& strIsoDir, const std::vector<ListEntry>& entries, DiskNames& out,
                            std::string& strError);
    // Replace and import at an offset
    [[nodiscard]] bool ReplaceFile(const std::string& strIsoDir, const std::string& strName,
                                   const std::filesystem::path& diskPath);
    [[nodiscard]] bool ImportToOffset(const std::string& strIsoDir, const std::string& strName, uint32_t uOffset,
                                      const std::filesystem::path& diskPath);
    // Growth of the image by nCount empty sectors.
    [[nodiscard]] bool AddSectors(int32_t nCount);

    // Every writing operation above is kept whole or rolled back whole. Undo restores the image
    // as it was before the last one that finished, while nothing else changed it since.
    [[nodiscard]] bool Undo();
    CZOLT_Journal::UndoInfo UndoState() const;
    // One line when the last Open finished, rolled back or could not apply an interrupted
    // operation; else empty.
    std::string RecoveryNote() const;
    // Whether the open found a journal it could not apply: the image opened for reading only.
    bool RecoveryRefused() const;

    // Space statistics (all zero without an open image).
    SpaceStat GetSpace() const;

    // Where writes land: one line a file written, folder made or folder grown, with its image
    // path ("/" for the root).
    struct PlanLine {
        std::string strPath;
        CZOLT_ISO_Base::WriteEvent ev;
    };
    struct WritePlan {
        bool bOk = false;
        std::string strError;  // why the operation would fail
        std::vector<PlanLine> lines;
        int64_t nGrowBy = 0;   // sectors the image would grow by
        SpaceStat spaceAfter{};
        // A compressed image: its kind (empty for another) and how the writes would be stored.
        std::string strStore;
        CZOLT_BlockStore::Way stored{};
    };
    // Runs fn (one or more writing operations of this object) as a dry run: the operations run
    // their own placement code against the image held in memory, and the image file is not
    // changed. Returns false only when no image is open for writing.
    [[nodiscard]] bool DryRun(const std::function<bool()>& fn, WritePlan& plan);
    // The lines of the writes since the last call (a dry run takes its own).
    std::vector<PlanLine> TakeWriteLog();

    // Patches
    [[nodiscard]] bool GetHead(uint8_t* pBuf2048);
    // bDeltas: each changed file as a delta against the original file where that is smaller
    // (version 1.1 of the patch format); without it the patch is version 1.0.
    [[nodiscard]] bool CreatePatch(CUmdTool& original, CZOLT_xFile& patchFile, bool bVerify, bool bDeltas = false);
    [[nodiscard]] bool ApplyPatch(CZOLT_xFile& patchFile, int& nMayBeDamaged);
    // Whole-image patches (xdelta, BPS, UPS, IPS, PPF), applied to the image's bytes as its user
    // sees them (the raw file of a raw image, the ISO of every other kind). What one changes:
    struct ImagePatchResult {
        zolt::patch::PatchKind kind = zolt::patch::PatchKind::kUnknown;
        uint32_t nUnit = 0;  // bytes a sector as the patch sees the image
        uint64_t nOldBytes = 0, nNewBytes = 0;
        uint64_t nChangedSectors = 0;
        std::vector<std::pair<uint64_t, uint64_t>> changedRuns;  // (first sector, count)
        std::vector<std::string> changedPaths;  // what the changed sectors hold (a dry run's result)
    };
    // Runs the whole patch against the image first; only a patch that fits, all its checks
    // passed, writes (the changed sectors alone, as one operation), and the image is then read
    // again. bDryRun: the checks and the result only. strPatchName: the patch's file name, which
    // may name the game it was made for.
    [[nodiscard]] bool ApplyImagePatch(CZOLT_xFile& patchFile, const std::string& strPatchName, bool bDryRun,
                                       ImagePatchResult& result, int& nMayBeDamaged);

    // The image object, or null.
    CZOLT_ISO_Interface* Image() { return m_pIso.get(); }
    bool IsImageOpen() const { return m_pIso && m_pIso->IsOpen(); }
    // The file the open image was read from.
    const std::filesystem::path& ImageFile() const { return m_openPath; }
    bool IsWritable() const { return m_pIso && m_pIso->CanWriteImage(); }
    // The image core's last reason (empty without an image object).
    std::string GetImageError() const { return m_pIso ? m_pIso->m_strLastError : std::string(); }
    // A second file system of the open image ("UDF (NSR02)"), else empty; such images take no
    // writes.
    std::string OtherFileSystem() const { return m_pIso ? m_pIso->m_strOtherFs : std::string(); }
    // Sectors of the volume missing at the end of the image file (it takes no writes then), else 0.
    int64_t MissingSectors() const { return m_pIso ? m_pIso->m_nMissingSectors : 0; }
    void Close();

    void SetProgress(ZOLT_ProgressFn fn) { m_fnProgress = std::move(fn); }

    // Progress of the outermost running operation: Begin sets the total once (nested calls add
    // to the same count), Tick reports bytes moved and says whether to go on. A progress function
    // that answers false stops the operation: a write is rolled back whole and Stopped() says so.
    class ProgressScope {
    public:
        ProgressScope(CUmdTool& tool, uint64_t nTotal);
        ~ProgressScope();
        ProgressScope(const ProgressScope&) = delete;
        ProgressScope& operator=(const ProgressScope&) = delete;
    private:
        CUmdTool& m_Tool;
    };
    [[nodiscard]] bool Tick(uint64_t nBytes);
    bool Stopped() const { return m_bStopped; }
    // The last operation was stopped and its rollback left the image as it was.
    bool StoppedUnchanged() const { return m_bStopped && m_pIso && !m_pIso->m_bRollbackFailed; }
    // The error text of a write the user stopped (the rollback's note follows it).
    static constexpr const char* kStoppedText = ZT_NOOP("已取消");
    // Regular files under a disk path (the path itself when it is one) and their bytes.
    struct DiskTreeSize {
        uint64_t nBytes = 0;
        uint64_t nFiles = 0;
    };

private:
    // "FOLDER/NAME\r\nISO没有此文件", or the core's reason when the name is ambiguous.
    void NameNotFound(const std::string& strDir, const std::string& strName, int32_t nAt);
    // Patch internals (patch/).
    struct PatchReader;  // state of one ApplyPatch: patch file, its plan, where each block lands
    [[nodiscard]] bool CheckPatchHead(PatchReader& reader);
    [[nodiscard]] bool CheckPatchBlocks(PatchReader& reader);
    [[nodiscard]] bool CheckPatchTargets(PatchReader& reader);
    [[nodiscard]] bool CheckOldCrcs(PatchReader& reader);
    [[nodiscard]] bool MakeDeltaFiles(PatchReader& reader);
    [[nodiscard]] bool WritePatchBlocks(PatchReader& reader);
    [[nodiscard]] bool WriteStaged(zolt::patch::StagedTarget& stage, zolt::patch::ImageView& view,
                                   const std::vector<std::pair<uint64_t, uint64_t>>& runs);
    [[nodiscard]] bool ReopenAfterPatch();
    std::vector<std::string> PathsAtSectors(const std::vector<std::pair<uint64_t, uint64_t>>& runs, size_t nCap);
    std::string ExplainMisfit(const zolt::patch::PatchMisfit& misfit, zolt::patch::ImageView& view,
                              const std::string& strPatchName, zolt::patch::PatchKind kind);
    std::string SizeCause(const zolt::patch::PatchMisfit& misfit, zolt::patch::ImageView& view);
    // (end of patch internals)

    WalkResult WalkFolder(const std::string& strDir, const DirEnt& dir, int nDepth, const TreeVisitor& visit,
                          std::string* pFailedDir);

    // Names the image core's write events since the last call after a write into strIsoDir.
    void NoteWrites(const std::string& strIsoDir);
    std::vector<PlanLine> m_WriteLog;

    std::vector<ListHandle*> m_Lists;
    std::unique_ptr<CZOLT_ISO_Interface> m_pIso;
    std::filesystem::path m_openPath;  // the file m_pIso was opened from
    int m_nOpenKind = 0;               // and how (Open's nKind)
    std::string m_strError;
    int m_nErrno = 0;
    ZOLT_ProgressFn m_fnProgress;
    uint64_t m_nProgDone = 0;
    uint64_t m_nProgTotal = 0;
    int m_nProgDepth = 0;
    bool m_bStopped = false;  // the progress function asked to stop the running operation
    // The file of these extents to a disk file; a Form 2 file as its sectors' payloads.
    bool CopyOut(const std::vector<DirEnt>& extents, bool bForm2, const std::filesystem::path& diskPath);
    // Opens a disk file to read into the image: a regular file (or a link to one) only. A
    // device or a pipe reports no size and would land as an empty or endless file.
    // pStatus: what the caller has just learnt of the path (saves asking the system again).
    [[nodiscard]] bool OpenSource(const std::filesystem::path& diskPath, CZOLT_File& src,
                                  const std::filesystem::file_status* pStatus = nullptr);
    // Runs fnBody as one writing operation of the image; a failure rolls back everything it
    // wrote and says so in the error text.
    // Files this small on average cost more in flushes of the journal, one or two a file, than
    // a dry run of the whole operation costs in reading them twice: such operations plan ahead.
    static constexpr uint64_t kPlanAheadAverage = 1 << 20;
    static bool PlansAhead(uint64_t nFiles, uint64_t nBytes) {
        return nFiles > 1 && nBytes <= nFiles * kPlanAheadAverage;
    }
    // bPlanAhead (for operations of many small writes): fnBody first runs as a dry run, and what
    // it would overwrite is saved in one piece with one flush of the journal before it runs.
    [[nodiscard]] bool AsOneOperation(const std::function<bool()>& fnBody, bool bPlanAhead = false);
    // The sector runs fnBody would write, from a dry run that leaves no trace (no progress, no
    // write log, no error text); empty when it cannot be planned.
    std::vector<std::pair<int32_t, uint32_t>> PlanWrites(const std::function<bool()>& fnBody);
    [[nodiscard]] bool ImportDirTree(const std::filesystem::path& diskDir, const std::string& strIsoParentDir);
    [[nodiscard]] bool ImportListedFile(const std::filesystem::path& diskPath, const std::string& strIsoDir);
    // The sizes the outermost import's walk of its disk tree found, by path (see DiskTreeStats).
    std::unordered_map<std::string, uint64_t> m_ListedSizes;
    // ImportDir with the disk tree's figures when the caller has walked it already (null: walks).
    [[nodiscard]] bool ImportDirSized(const std::filesystem::path& diskDir, const std::string& strIsoParentDir,
                                      const DiskTreeSize* pSize);
    // Sets the refusal and returns true when the image takes no writes (a second file system, a
    // file shorter than its volume); every writing operation asks first, so nothing is written.
    bool RefuseWrites();

public:
    // For the operations split over several files of this folder and patch/.
    void SetError(std::string strText) { m_strError = std::move(strText); }
    const ZOLT_ProgressFn& Progress() const { return m_fnProgress; }
};
