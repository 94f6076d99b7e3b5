#pragma once
// Rollback journal of one writing operation on an image. Before a stored byte that existed
// when the operation began is overwritten for the first time, its original bytes are appended
// to the journal, and the journal reaches the disk before the image write does. Bytes past the
// original length need no copy: rolling back cuts the image to that length again. A finished
// operation keeps its journal as undo data (one level), with a check value of every byte range
// it wrote, so undo can tell by content whether the image is still as the operation left it.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "file/ZOLT_CRC32.h"
#include "file/ZOLT_SideFiles.h"
#include "file/ZOLT_xFile.h"
#include "iso/ZOLT_JournalLayout.h"

class CZOLT_Journal {
public:
    // What an open found beside the image and did about it.
    // kDamaged, kOldJournal and kForeign apply nothing and keep the journal: it does not check
    // out, was written by an older version that cannot be verified, or names another image.
    enum class Recovery { kNone, kRolledBack, kFinished, kDamaged, kOldJournal, kForeign };
    static bool Refused(Recovery r) {
        return r == Recovery::kDamaged || r == Recovery::kOldJournal || r == Recovery::kForeign;
    }

    // The bytes that name the image: its volume descriptor sector as stored, and where in it
    // the user data lies.
    struct Identity {
        int64_t nPos = 0;
        uint32_t nLen = 0;
        uint32_t nUser = 0;
    };

    // Both files are borrowed and outlive the journal.
    CZOLT_Journal(CZOLT_xFile& image, CZOLT_SideFiles& side, Identity id);
    ~CZOLT_Journal();
    CZOLT_Journal(const CZOLT_Journal&) = delete;
    CZOLT_Journal& operator=(const CZOLT_Journal&) = delete;

    // Saves the original bytes of [nPos, nPos + nLen) not saved yet. The first call starts the
    // journal file.
    [[nodiscard]] bool Protect(int64_t nPos, int64_t nLen);
    // Protect, then makes the journal durable: call right before the image is written there.
    [[nodiscard]] bool BeforeWrite(int64_t nPos, int64_t nLen);
    // Makes what Protect saved durable, without a write following.
    [[nodiscard]] bool Flush() { return !m_bDirty || Seal(); }
    bool Started() const { return m_pFile != nullptr; }
    // The image reaches the disk, then the journal becomes the undo data.
    [[nodiscard]] bool Commit();
    // Writes the saved bytes back, restores the length and removes the journal.
    [[nodiscard]] bool Rollback();
    const std::string& Error() const { return m_strError; }

    // At open: rolls back an interrupted operation, or finishes one that only lacked its last
    // step. A journal that does not check out or names another image is left as it is (result
    // tells which); the image must then not be written.
    [[nodiscard]] static bool Recover(CZOLT_xFile& image, CZOLT_SideFiles& side, Recovery& result,
                                      std::string& strError);
    // Whether undo data exists, and whether it still fits the image.
    struct UndoInfo {
        bool bPresent = false;
        bool bUsable = false;
        int64_t nBytes = 0;   // size of the undo file
        std::string strWhy;   // why it cannot be used
    };
    static UndoInfo ProbeUndo(CZOLT_xFile& image, CZOLT_SideFiles& side);
    // Restores the image as it was before the last finished operation.
    [[nodiscard]] static bool Undo(CZOLT_xFile& image, CZOLT_SideFiles& side, std::string& strError);

private:
    [[nodiscard]] bool Start();
    [[nodiscard]] bool SaveRun(int64_t nPos, int64_t nLen);
    [[nodiscard]] bool CheckRun(int64_t nPos, int64_t nLen);
    [[nodiscard]] bool Append(uint32_t nKind, int64_t nPos, uint32_t nLen, const uint8_t* pData, uint32_t nCheck);
    [[nodiscard]] bool Seal();
    bool Fail(std::string strText);

    CZOLT_xFile& m_Image;
    CZOLT_SideFiles& m_Side;
    Identity m_Id;
    std::unique_ptr<CZOLT_xFile> m_pFile;
    zolt::journal::Head m_Head{};  // as written at the next seal
    int64_t m_nOrigLength = 0;
    int64_t m_nAppendPos = 0;
    uint32_t m_nSeq = 0;
    _m_CRC32 m_Chain;  // over the crc fields of the records so far
    bool m_bDirty = false;
    bool m_bTouched = false;  // the image may have been written
    std::map<int64_t, int64_t> m_Saved;  // saved byte runs: start -> end
    std::string m_strError;
};
