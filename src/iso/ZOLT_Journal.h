#pragma once
// Rollback journal of one writing operation on an image. Before a stored byte that existed
// when the operation began is overwritten for the first time, its original bytes are appended
// to the journal, and the journal reaches the disk before the image write does. Bytes past the
// original length need no copy: rolling back cuts the image to that length again. A finished
// operation keeps its journal as undo data (one level).
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "file/ZOLT_SideFiles.h"
#include "file/ZOLT_xFile.h"

class CZOLT_Journal {
public:
    // What an open found beside the image and did about it.
    enum class Recovery { kNone, kRolledBack, kFinished };

    // Both files are borrowed and outlive the journal.
    CZOLT_Journal(CZOLT_xFile& image, CZOLT_SideFiles& side);
    ~CZOLT_Journal();
    CZOLT_Journal(const CZOLT_Journal&) = delete;
    CZOLT_Journal& operator=(const CZOLT_Journal&) = delete;

    // Saves the original bytes of [nPos, nPos + nLen) not saved yet. The first call starts the
    // journal file.
    [[nodiscard]] bool Protect(int64_t nPos, int64_t nLen);
    // Protect, then makes the journal durable: call right before the image is written there.
    [[nodiscard]] bool BeforeWrite(int64_t nPos, int64_t nLen);
    bool Started() const { return m_pFile != nullptr; }
    // The image reaches the disk, then the journal becomes the undo data.
    [[nodiscard]] bool Commit();
    // Writes the saved bytes back, restores the length and removes the journal.
    [[nodiscard]] bool Rollback();
    const std::string& Error() const { return m_strError; }

    // At open: rolls back an interrupted operation, or finishes one that only lacked its last step.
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
    [[nodiscard]] bool Append(uint32_t nKind, int64_t nPos, uint32_t nLen, const uint8_t* pData, int64_t nStamp);
    bool Fail(std::string strText);

    CZOLT_xFile& m_Image;
    CZOLT_SideFiles& m_Side;
    std::unique_ptr<CZOLT_xFile> m_pFile;
    int64_t m_nOrigLength = 0;
    int64_t m_nAppendPos = 0;
    uint32_t m_nSeq = 0;
    bool m_bDirty = false;
    bool m_bTouched = false;  // the image may have been written
    std::map<int64_t, int64_t> m_Saved;  // saved byte runs: start -> end
    std::string m_strError;
};
