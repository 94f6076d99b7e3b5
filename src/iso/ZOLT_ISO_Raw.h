#pragma once
// Bottom of the image chain: owns the image file, recognises how its sectors are stored (its
// sector store: bare 2048-byte, raw 2352-byte Mode 1 or Mode 2 Form 1) and offers every layer
// above the 2048 user bytes of sector N, with the journal, the dry run and the cache on top of
// the store. Also holds the error record and the message table.
#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "file/ZOLT_File.h"
#include "file/ZOLT_SideFiles.h"
#include "iso/ZOLT_BlockStore.h"
#include "iso/ZOLT_IsoLayout.h"
#include "iso/ZOLT_Journal.h"
#include "iso/ZOLT_SectorCache.h"
#include "iso/ZOLT_SectorStore.h"

class CZOLT_ISO_Raw : private CZOLT_StoreHost {
public:
    static constexpr uint32_t kMsgCount = 58;

    CZOLT_ISO_Raw();
    virtual ~CZOLT_ISO_Raw();
    CZOLT_ISO_Raw(const CZOLT_ISO_Raw&) = delete;
    CZOLT_ISO_Raw& operator=(const CZOLT_ISO_Raw&) = delete;
    virtual bool IsOpen();

    [[nodiscard]] bool OpenRaw(const std::filesystem::path& path, bool bCanWrite);
    [[nodiscard]] bool ReadRawSector(int32_t nLba, void* pBuf);
    [[nodiscard]] bool ReadSector(int32_t nLba, void* pBuf);
    [[nodiscard]] bool WriteSector(const void* pBuf, int32_t nLba);
    [[nodiscard]] bool WriteRawSector(int32_t nLba, void* pRawBuf);
    // A whole raw sector exactly as given, sync, header and codes included (a patch made for the
    // raw file brings them); only on uncompressed raw images.
    [[nodiscard]] bool WriteRawAsMade(int32_t nLba, const void* pRawBuf);

    // Runs of consecutive sectors in one transfer: the same bytes as sector-by-sector calls.
    [[nodiscard]] bool ReadSectors(int32_t nLba, uint32_t nCount, void* pBuf);
    // Why the last read of the store failed when it knows (a compressed block that does not
    // decode, named with its sectors); empty after a read that worked.
    const std::string& ReadFault() const { return m_strReadFault; }
    [[nodiscard]] bool WriteSectors(const void* pBuf, int32_t nLba, uint32_t nCount);
    // Mode 2 Form 2 sectors (XA audio and video), which raw Mode 2 images alone keep: each holds
    // kForm2Bytes of payload instead of 2048 user bytes. Whether the image can hold them, whether
    // sector nLba is one (in a dry run, not a sector it wrote: writes make Form 1 sectors), and
    // the payloads of nCount sectors from nLba, as stored.
    static constexpr uint32_t kForm2Bytes = rawsec::kForm2Data;
    bool HoldsForm2() const { return m_pStore && m_pStore->HoldsForm2(); }
    bool IsForm2Sector(int32_t nLba);
    [[nodiscard]] bool ReadForm2Sectors(int32_t nLba, uint32_t nCount, void* pBuf);
    // User data of a sector through a small cache for directory scans; null on a read failure.
    // Valid until the next call on this object. Writes keep the cache current. A miss reads
    // nAhead sectors from nLba in one call (the rest of a folder), or nLba alone if that fails.
    const uint8_t* PeekSector(int32_t nLba, uint32_t nAhead = 1);

    // One writing operation. Everything written while the outermost Txn lives is kept (Commit)
    // or rolled back as a whole; the writes above open one, so a caller that groups several
    // writes opens its own around them. A nested Txn that ends without Commit fails the whole.
    class Txn {
    public:
        explicit Txn(CZOLT_ISO_Raw& img) : m_Img(img) {
            if (img.m_nTxnDepth++ == 0) {
                img.m_strRollbackNote.clear();
                img.m_bRollbackFailed = false;
            }
        }
        ~Txn() { Abort(); }
        Txn(const Txn&) = delete;
        Txn& operator=(const Txn&) = delete;
        [[nodiscard]] bool Commit() {
            if (m_bEnded) return false;
            m_bEnded = true;
            return m_Img.EndTxn(true);
        }
        // Fails the operation now; the outermost Txn rolls it back.
        void Abort() {
            if (!m_bEnded) (void)m_Img.EndTxn(false);
            m_bEnded = true;
        }

    private:
        CZOLT_ISO_Raw& m_Img;
        bool m_bEnded = false;
    };
    // Saves the sectors a write is about to cover in one piece (one flush of the journal instead
    // of one per transfer). Only inside a Txn.
    [[nodiscard]] bool ProtectSectors(int32_t nLba, uint32_t nCount);
    // Grows the image file to nSectors sectors (reserving the disk space); inside a Txn.
    [[nodiscard]] bool GrowSectors(int64_t nSectors);
    // A dry run: from BeginDryRun to EndDryRun every write lands in memory (user data by sector)
    // instead of the image file, and reads see it; growth only moves the sector count. So an
    // operation runs its own placement code and the image file stays byte for byte as it was.
    // A failed operation forgets what it wrote, as a rollback would.
    // bPlacesOnly: a plan that only needs to know where writes land; file data is not kept (see
    // SkipDryWrite).
    void BeginDryRun(bool bPlacesOnly = false);
    void EndDryRun();
    bool IsDryRun() const { return m_bDryRun; }
    bool PlacesOnly() const { return m_bDryRun && m_bPlacesOnly; }
    // In such a plan, file data that nothing reads back is not written at all: its sectors are
    // noted as written, and reads of them see the image.
    void SkipDryWrite(int32_t nLba, uint32_t nCount);
    // Runs of sectors (first, count) the running dry run wrote so far, merged; sorted, or in the
    // order of the first write to each.
    std::vector<std::pair<int32_t, uint32_t>> DryWrittenRuns(bool bInWriteOrder = false) const;
    // Saves, inside a Txn, what the runs hold now in one pass with one flush of the journal, so
    // that the writes of an operation planned by a dry run need no flush of their own. A write
    // outside the runs is still saved (and flushed) as it comes.
    [[nodiscard]] bool ProtectAhead(const std::vector<std::pair<int32_t, uint32_t>>& runs);
    bool InOperation() const { return m_nTxnDepth > 0; }
    // In a dry run on a compressed image: how its writes so far would be stored (in place, or the
    // blocks from one on rewritten). False for another image or when a block cannot be read.
    bool DryStoredWay(CZOLT_BlockStore::Way& way);
    // Restores the image as it was before the last finished writing operation.
    [[nodiscard]] bool UndoLast();
    CZOLT_Journal::UndoInfo ProbeUndo();
    // Set when the last operation failed and was rolled back: what became of the image.
    std::string m_strRollbackNote;
    bool m_bRollbackFailed = false;  // the image may be damaged until the next open recovers it
    // What the last open found and did about an interrupted operation.
    CZOLT_Journal::Recovery m_nRecovery = CZOLT_Journal::Recovery::kNone;

    std::string GetMsg(uint32_t uIndex) const;
    // Message uIndex formatted with the values (printf rules), without recording it.
    std::string FormatMsg(uint32_t uIndex, ...) const;
    // Whether the image file really is open for writing (opening falls back to read-only).
    bool CanWriteImage() { return m_File.IsOpen() && m_File.CanWrite(); }
    // errno of the refused read-write open when the last open fell back to reading (EBUSY:
    // another program holds the image); 0 when writing was not asked for or was granted.
    int m_nWriteOpenErrno = 0;
    // errno of the last failed open: the file's, or EBUSY when another program is in the middle
    // of changing the image.
    int OpenErrno() const { return m_nOpenErrno ? m_nOpenErrno : m_File.LastOpenErrno(); }
    int64_t SectorCountOnDisk();
    // How the open image keeps its sectors; null while none is open.
    CZOLT_SectorStore* Store() const { return m_pStore.get(); }

    CZOLT_File m_File;
    int32_t m_nSectorMode = 0;
    int32_t m_nSectorSize = 0;
    int32_t m_nDataOffset = 0;
    const char* const* m_pMsgTable;
    uint32_t m_nMsgCount;
    std::string m_strLastError;
    // The table entry of the last error recorded (-1 for a text of its own) and its text
    // without the module and line.
    int m_nLastMsg = -1;
    std::string LastMessage() const;

    // All image I/O goes through this; it is &m_File unless a test puts a failing file in front.
    CZOLT_xFile* m_pIo = &m_File;
    // Where the journal and the undo data live: beside the image unless a test says otherwise.
    std::unique_ptr<CZOLT_SideFiles> m_pSide;

protected:
    // The error record: "file: ...\r\nline: ...\r\n" then message uIndex formatted with the values.
    void SetErrorMsg(const char* pFile, int nLine, uint32_t uIndex, ...);
    void SetErrorText(const char* pFile, int nLine, const std::string& strMsg);
    std::string FormatMsgV(uint32_t uIndex, va_list args) const;
    void DropSectorCache();
    // Called after a rollback put older bytes under what the layers above remember; false when
    // they could not be read again (the image then takes no writes until it is opened again).
    virtual bool AfterRollback() {
        DropSectorCache();
        return true;
    }
    // Told of every write to the image file, before it happens (bytes nPos to nPos + uSize).
    virtual void OnStoredWrite(int64_t /*nPos*/, uint32_t /*uSize*/) {}

private:
    [[nodiscard]] bool EndTxn(bool bOk);
    [[nodiscard]] bool BeforeWrite(int64_t nPos, int64_t nLen);
    CZOLT_Journal* Journal();
    [[nodiscard]] bool RecoverAtOpen(const std::filesystem::path& path, bool bWritable);
    // The store's way to the image file: every write journalled.
    bool ReadStored(int64_t nPos, void* pBuf, uint32_t uSize) override;
    bool WriteStored(int64_t nPos, const void* pBuf, uint32_t uSize) override;
    int64_t StoredBytes() override { return m_pIo->GetFileSize(); }
    bool ReserveStored(int64_t nBytes) override { return BeforeWrite(0, 0) && m_pIo->Reserve(nBytes); }
    bool ProtectStored(std::initializer_list<Range> ranges) override;
    // After a rollback: the store reads its index again, then the layers above their state.
    bool ReloadAfterRollback();
    void UpdateCache(int32_t nLba, const uint8_t* pUserData);
    bool StoreRead(int32_t nLba, uint32_t nCount, uint8_t* pOut);
    std::string m_strReadFault;
    int m_nOpenErrno = 0;

    bool DryWrite(const uint8_t* pData, int32_t nLba, uint32_t nCount);
    bool DryRead(int32_t nLba, uint8_t* pOut);
    int64_t SectorCountOnFile();
    // Small writes whose writeback has not been started yet: the span they lie in, and their sum.
    struct Unstarted {
        int64_t nFrom = INT64_MAX, nTo = 0;
        uint64_t nBytes = 0;
    } m_Unstarted;
    bool m_bDryRun = false;
    bool m_bPlacesOnly = false;
    std::unordered_map<int32_t, std::vector<uint8_t>> m_Dry;  // user data written in the dry run
    std::vector<std::pair<int32_t, uint32_t>> m_DryWrites;    // every write of it (first, count)
    int64_t m_nDrySectors = 0;                                // the image's sector count in it
    int64_t m_nDryOnFile = 0;  // the file's sectors: a dry run writes nothing, so they stay as it began
    bool m_bDryDropped = false;  // file data past the kept amount was not kept
    static constexpr int64_t kFreeUnknown = -2;
    int64_t m_nDryFree = kFreeUnknown;  // the disk's free bytes as the dry run began (-1: unknown)

    std::unique_ptr<CZOLT_Journal> m_pJournal;  // the running operation's, once it wrote
    int m_nTxnDepth = 0;
    bool m_bTxnFailed = false;
    std::string m_strTxnError;  // why the journal refused a write
    bool m_bNeedsRecovery = false;
    CZOLT_SectorCache m_Cache;
    std::unique_ptr<CZOLT_SectorStore> m_pStore;
};

// Records message idx (with its printf values) at the calling line.
#define ZOLT_SET_ERROR(idx, ...) SetErrorMsg(__FILE__, __LINE__, (idx)__VA_OPT__(, ) __VA_ARGS__)
