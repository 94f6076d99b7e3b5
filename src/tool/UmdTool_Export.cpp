// Export of image files and folders to disk. A file appears under its name only when it is
// complete (an output file committed over the target), so a failed export never destroys an
// existing disk file, never follows a link at the target and never replaces a file that another
// program holds open as an image.
#include <cerrno>
#include <cstring>
#include <system_error>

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
bool FindForExport(CZOLT_ISO_Interface& iso, const DirEnt& dir, const std::string& strName, DirEnt& out) {
    char name[128];
    DirEnt rec;
    for (int32_t nOffset = 48;;) {
        nOffset = iso.GetDirEnt(dir, nOffset, true, &rec, name);
        if (nOffset < 0 || rec.len == 0) break;
        if (rec.len_name == strName.size() && std::memcmp(name, strName.data(), strName.size()) == 0) {
            out = rec;
            return true;
        }
    }
    return iso.FindFile(dir, strName.c_str(), &out) >= 0;
}

uint64_t ImageTreeBytes(CUmdTool& tool, const std::string& strIsoDir, int nDepth = 0) {
    uint64_t total = 0;
    ListHandle* h = nDepth < CZOLT_ISO_Base::kMaxDirDepth ? tool.OpenList(strIsoDir) : nullptr;
    if (!h) return 0;
    ListEntry e;
    while (tool.NextEntry(h, e)) {
        if (e.m_bDir)
            total += ImageTreeBytes(tool, strIsoDir + "/" + e.m_szName, nDepth + 1);
        else
            total += e.m_nSize;
    }
    tool.CloseList(h);
    return total;
}

}  // namespace

bool CUmdTool::CopyOut(const DirEnt& dir, const std::string& strName, uint32_t nSize, const fs::path& diskPath) {
    CZOLT_OutputFile out(diskPath);
    if (!out.Open()) {
        m_strError = ZOLT_PathText(diskPath) + "\r\n打开文件失败";
        return false;
    }
    CZOLT_ProgressFile counted(out.File(), [this](uint32_t n) { return Tick(n); });
    // The checks of a read by name (name length, a record with its extension), on the record
    // the name picks exactly.
    DirEnt ent;
    const bool bCopied = strName.size() <= 120 && FindForExport(*m_pIso, dir, strName, ent) &&
                         ent.len == DEF_FN_make_DirLen(ent.len_name) && m_pIso->ReadFile(ent, counted, nSize, 0);
    if (bCopied && out.Commit()) return true;
    m_strError = ZOLT_PathText(diskPath) + "\r\n" + (out.LastErrno() == EBUSY ? out.ErrorText() : "导出文件失败");
    return false;
}

bool CUmdTool::ExportFile(const fs::path& diskPath, const std::string& strIsoDir, const std::string& strName) {
    if (!m_pIso) return false;
    DirEnt dir, ent;
    if (!FindDir(strIsoDir, dir)) return false;
    if (!FindForExport(*m_pIso, dir, strName, ent)) {
        m_strError = strIsoDir + strName + "\r\nISO没有此文件";
        return false;
    }
    ProgressScope scope(*this, ent.Size());
    return CopyOut(dir, strName, ent.Size(), diskPath);
}

bool CUmdTool::ExportDir(const fs::path& diskDir, const std::string& strIsoDir) {
    if (!m_pIso) return false;
    ProgressScope scope(*this, m_nProgDepth == 0 ? ImageTreeBytes(*this, strIsoDir) : 0);
    ListHandle* h = OpenList(strIsoDir);
    if (!h) {
        m_strError = strIsoDir + "\r\n找不到文件夹";
        return false;
    }
    std::string strDisk = ZOLT_PathText(diskDir);
    if (strDisk.empty() || !ZOLT_IsPathSeparator(strDisk.back())) strDisk += char(fs::path::preferred_separator);
    std::string strIso = strIsoDir;
    if (strIso.empty() || strIso.back() != '/') strIso += '/';

    std::error_code ec;
    const fs::file_status st = fs::symlink_status(ZOLT_PathFromText(strDisk.substr(0, strDisk.size() - 1)), ec);
    // An existing link is never followed: it could lead the export out of the chosen folder.
    if (fs::is_symlink(st) || (!fs::is_directory(st) && !fs::create_directory(ZOLT_PathFromText(strDisk), ec))) {
        CloseList(h);
        m_strError = strDisk + "\r\n创建文件夹失败";
        return false;
    }
    bool ok = true;
    ListEntry e;
    while (ok && NextEntry(h, e)) {
        const std::string strName = e.m_szName;
        // On disk a file goes by its name without the version (";1"), as other readers extract
        // it; importing it again finds the same record.
        const std::string strDiskName = e.m_bDir ? strName : std::string(ZOLT_NameWithoutVersion(strName));
        if (!IsSafeComponent(strName, e.m_nNameLen) || !IsSafeComponent(strDiskName, uint32_t(strDiskName.size()))) {
            m_strError = strIso + strName + "\r\n文件名不能用作磁盘文件名";
            ok = false;
        } else if (e.m_bDir) {
            ok = ExportDir(ZOLT_PathFromText(strDisk + strName), strIso + strName);
        } else {
            ok = ExportFile(ZOLT_PathFromText(strDisk + strDiskName), strIso, strName);
        }
    }
    if (ok && h->m_bError) {
        m_strError = strIsoDir + "\r\n" + m_pIso->m_strLastError;
        ok = false;
    }
    CloseList(h);
    return ok;
}
