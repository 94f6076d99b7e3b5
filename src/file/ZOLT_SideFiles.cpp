/*
 * Maps each side of an image to a path next to it and does the disk work there. Create, Remove and
 * Rename report success only after the folder itself is synced, so the caller can order later
 * steps on the name change having reached the disk.
 */
#include "file/ZOLT_SideFiles.h"

#include <system_error>

#include "file/ZOLT_File.h"

namespace fs = std::filesystem;

std::filesystem::path CZOLT_DiskSideFiles::PathFor(const fs::path& image, ZOLT_Side side) {
    fs::path p = image;
    // += extends the file name itself; / would start a new path component.
    p += side == ZOLT_Side::kJournal ? ".zolt-journal" : ".zolt-undo";
    return p;
}

std::unique_ptr<CZOLT_xFile> CZOLT_DiskSideFiles::Create(ZOLT_Side side) {
    auto file = std::make_unique<CZOLT_File>();
    if (!file->OpenFile(PathOf(side), 9, 0) || !file->SetFileLength(0)) return nullptr;
    // The new name must survive a power loss before anything relies on the file.
    if (!ZOLT_SyncFolder(PathOf(side).parent_path())) return nullptr;
    return file;
}

std::unique_ptr<CZOLT_xFile> CZOLT_DiskSideFiles::Open(ZOLT_Side side) {
    auto file = std::make_unique<CZOLT_File>();
    if (!file->OpenFile(PathOf(side), 3, 0)) return nullptr;
    return file;
}

bool CZOLT_DiskSideFiles::Exists(ZOLT_Side side) {
    std::error_code ec;
    return fs::exists(PathOf(side), ec);
}

bool CZOLT_DiskSideFiles::Remove(ZOLT_Side side) {
    std::error_code ec;
    fs::remove(PathOf(side), ec);
    // A file that was not there sets no error, so removing it again still succeeds once the folder
    // syncs.
    return !ec && ZOLT_SyncFolder(PathOf(side).parent_path());
}

bool CZOLT_DiskSideFiles::Rename(ZOLT_Side from, ZOLT_Side to) {
    std::error_code ec;
    fs::rename(PathOf(from), PathOf(to), ec);
    return !ec && ZOLT_SyncFolder(PathOf(to).parent_path());
}
