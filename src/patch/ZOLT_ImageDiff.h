#pragma once
// The comparison of a modified image with its original that patch creation and `diff` both
// run: what a patch between them carries (files added or changed) and what it cannot (files
// and folders the modified image lacks, folders it adds, folders that grew).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tool/UmdTool.h"

namespace zolt::patch {

enum class DiffKind {
    kAdded,          // a file only the modified image has: carried
    kChanged,        // a file of other size or content: carried
    kDeleted,        // a file only the original has
    kNewFolder,      // a folder only the modified image has (its contents are not compared)
    kDeletedFolder,  // a folder only the original has
    kGrownFolder,    // a folder in both whose extent differs in size
    kMoved,          // a file of equal content in both whose first sector differs (a changed
                     // file that moved is kChanged: its item holds both first sectors)
};

// One difference. A side that lacks the file or folder has a zero entry and record.
struct DiffItem {
    DiffKind kind;
    std::string strDir;  // the folder that holds it: "" for the root, else "/A/B"
    ListEntry entry{};     // in the modified image
    DirEnt ent{};
    ListEntry oldEntry{};  // in the original
    DirEnt oldEnt{};

    bool Carried() const { return kind == DiffKind::kAdded || kind == DiffKind::kChanged; }
    // The full image path; "/" for the root folder (an item with no name).
    std::string Path() const;
};

// Told each difference; returning false stops the comparison (the handler has set the
// modified tool's error text).
using DiffSink = std::function<bool(const DiffItem&)>;

class CZOLT_ImageDiff {
public:
    CZOLT_ImageDiff(CUmdTool& modified, CUmdTool& original);

    // Both images open, of one kind, of one game. False with the modified tool's error text.
    [[nodiscard]] bool CheckPair();
    // The bytes of every file of the modified image, for a progress total.
    [[nodiscard]] bool CountBytes(uint64_t& uTotal);
    // Folder by folder: the folders below first, then the folder's own files and what only the
    // original holds, each by ZOLT_FoldName and then by name (the order a folder import writes
    // in, so that it and the patch place files alike). Files equal in both say nothing. Progress counts each file of the modified image once, compared or copied.
    // False on a failure or a stop, with the modified tool's error text.
    [[nodiscard]] bool Run(const DiffSink& sink);

    // Progress of the current file for a handler that reads it further; false when the user
    // asked to stop.
    [[nodiscard]] bool Report(uint64_t uDoneInFile);
    // Buffers of kReadPiece bytes for a handler's reads.
    uint8_t* NewBuffer() { return m_newBuf.data(); }
    uint8_t* OldBuffer() { return m_oldBuf.data(); }

private:
    struct Folder;
    enum class Entered { kYes, kSkipped, kFailed };
    Entered Enter(const std::string& strDir, const ListEntry& entry, const DirEnt& ent,
                  std::vector<Folder>& open, const DiffSink& sink);
    [[nodiscard]] bool RunFolder(std::vector<Folder>& open, const DiffSink& sink);
    [[nodiscard]] bool Finish(Folder& folder, const DiffSink& sink);
    [[nodiscard]] bool CompareFile(DiffItem& item, const DiffSink& sink);

    CUmdTool& m_mod;
    CUmdTool& m_orig;
    std::vector<uint8_t> m_newBuf;
    std::vector<uint8_t> m_oldBuf;
    uint64_t m_uCounted = 0;  // bytes of the current file already reported
};

}  // namespace zolt::patch
