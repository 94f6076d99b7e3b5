// Export of image files and folders to disk. A file appears under its name only when it is
// complete (an output file committed over the target), so a failed export never destroys an
// existing disk file, never follows a link at the target and never replaces a file that another
// program holds open as an image.
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "file/ZOLT_OutputFile.h"
#include "file/ZOLT_PathText.h"
#include "file/ZOLT_ProgressFile.h"
#include "iso/ZOLT_IsoName.h"
#include "tool/UmdTool.h"

namespace fs = std::filesystem;

namespace {

// Names read from an image become one path component on disk, nothing more.
bool IsSafeComponent(const std::string& strName, uint32_t nNameLen) {
    return strName.size() == nNameLen && ZOLT_IsDiskName(strName);
}

// The record named exactly strName, else the first whose name matches without regard to case
// (the image core's lookup): an image may hold names that differ only in case, and a
// case-sensitive disk keeps them apart, so each must be exported with its own bytes.
// out gets every extent of a file in several extents.
bool FindForExport(CZOLT_ISO_Interface& iso, const DirEnt& dir, const std::string& strName, std::vector<DirEnt>& out) {
    bool bFound = false;
    (void)iso.WalkDir(dir, [&](const DirRecord& r) {
        if (r.name != strName) return WalkStep::kContinue;
        out = r.pExtents ? *r.pExtents : std::vector<DirEnt>{r.ent};
        bFound = true;
        return WalkStep::kStop;
    });
    if (bFound) return true;
    const int32_t nAt = iso.FindFile(dir, strName.c_str(), nullptr);
    return nAt >= 0 && iso.GetExtents(dir, nAt, out) >= 0;
}

uint64_t ImageTreeBytes(CUmdTool& tool, const std::string& strIsoDir, const DirEnt& dir) {
    uint64_t total = 0;
    (void)tool.WalkTree(strIsoDir, dir, [&](const TreeEntry& t) {
        total += t.entry.m_bDir ? 0 : t.entry.m_nSize;
        return WalkStep::kRecurse;
    });
    return total;
}

// strDisk (ending in a separator) is a folder afterwards, created if missing. An existing link
// is never followed: it could lead the export out of the chosen folder.
bool MakeExportFolder(const std::string& strDisk) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(ZOLT_PathFromText(strDisk.substr(0, strDisk.size() - 1)), ec);
    return !fs::is_symlink(st) && (fs::is_directory(st) || fs::create_directory(ZOLT_PathFromText(strDisk), ec));
}

}  // namespace

std::string CUmdTool::DiskNameOf(const ListEntry& entry) {
    const std::string_view name(entry.m_szName);
    return std::string(entry.m_bDir ? name : ZOLT_NameWithoutVersion(name));
}

bool CUmdTool::CopyOut(const std::vector<DirEnt>& extents, const std::string& strName, const fs::path& diskPath) {
    CZOLT_OutputFile out(diskPath);
    if (!out.Open()) {
        m_strError = ZOLT_PathText(diskPath) + "\r\n打开文件失败";
        return false;
    }
    CZOLT_ProgressFile counted(out.File(), [this](uint32_t n) { return Tick(n); });
    // The checks of a read by name (name length, a record with its extension).
    bool bCopied = strName.size() <= 120;
    for (const DirEnt& ent : extents) bCopied = bCopied && ent.len == DEF_FN_make_DirLen(ent.len_name);
    bCopied = bCopied && m_pIso->ReadExtents(extents, counted);
    if (bCopied && out.Commit()) return true;
    m_strError = ZOLT_PathText(diskPath) + "\r\n" + (out.LastErrno() == EBUSY ? out.ErrorText() : "导出文件失败");
    return false;
}

bool CUmdTool::ExportFile(const fs::path& diskPath, const std::string& strIsoDir, const std::string& strName) {
    if (!m_pIso) return false;
    DirEnt dir;
    std::vector<DirEnt> extents;
    if (!FindDir(strIsoDir, dir)) return false;
    if (!FindForExport(*m_pIso, dir, strName, extents)) {
        m_strError = strIsoDir + strName + "\r\nISO没有此文件";
        return false;
    }
    ProgressScope scope(*this, CZOLT_ISO_Base::ExtentsSize(extents));
    return CopyOut(extents, strName, diskPath);
}

bool CUmdTool::ExportDir(const fs::path& diskDir, const std::string& strIsoDir) {
    if (!m_pIso) return false;
    DirEnt dir;
    if (!FindDir(strIsoDir, dir)) {
        m_strError = strIsoDir + "\r\n找不到文件夹";
        return false;
    }
    ProgressScope scope(*this, m_nProgDepth == 0 ? ImageTreeBytes(*this, strIsoDir, dir) : 0);
    std::string strDisk = ZOLT_PathText(diskDir);
    if (strDisk.empty() || !ZOLT_IsPathSeparator(strDisk.back())) strDisk += char(fs::path::preferred_separator);
    if (!MakeExportFolder(strDisk)) {
        m_strError = strDisk + "\r\n创建文件夹失败";
        return false;
    }
    // The disk folder of each level of the walk, each ending in a separator.
    std::vector<std::string> diskDirs{strDisk};
    std::string strFailedDir;
    const WalkResult r = WalkTree(strIsoDir, dir, [&](const TreeEntry& t) {
        diskDirs.resize(size_t(t.nDepth) + 1);
        const std::string strName = t.entry.m_szName;
        // On disk a file goes by its name without the version (";1"), as other readers extract
        // it; importing it again finds the same record.
        const std::string strDiskName = DiskNameOf(t.entry);
        if (!IsSafeComponent(strName, t.entry.m_nNameLen) ||
            !IsSafeComponent(strDiskName, uint32_t(strDiskName.size()))) {
            std::string strIso = t.strDir;
            if (strIso.empty() || strIso.back() != '/') strIso += '/';
            m_strError = strIso + strName + "\r\n文件名不能用作磁盘文件名";
            return WalkStep::kStop;
        }
        if (!t.entry.m_bDir)
            return CopyOut(t.pExtents ? *t.pExtents : std::vector<DirEnt>{t.ent}, strName,
                           ZOLT_PathFromText(diskDirs.back() + strDiskName))
                       ? WalkStep::kContinue
                       : WalkStep::kStop;
        std::string strSub = ZOLT_PathText(ZOLT_PathFromText(diskDirs.back() + strName));
        strSub += char(fs::path::preferred_separator);
        if (!MakeExportFolder(strSub)) {
            m_strError = strSub + "\r\n创建文件夹失败";
            return WalkStep::kStop;
        }
        diskDirs.push_back(std::move(strSub));
        return WalkStep::kRecurse;
    }, &strFailedDir);
    if (r == WalkResult::kFailed) {
        m_strError = strFailedDir + "\r\n" + m_pIso->m_strLastError;
        return false;
    }
    return r == WalkResult::kDone;
}
