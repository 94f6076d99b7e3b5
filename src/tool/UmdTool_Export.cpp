// Export of image files and folders to disk. A file appears under its name only when it is
// complete (an output file committed over the target), so a failed export never destroys an
// existing disk file, never follows a link at the target and never replaces a file that another
// program holds open as an image.
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <system_error>
#include <vector>

#include "file/ZOLT_Lang.h"
#include "file/ZOLT_OutputFile.h"
#include "file/ZOLT_PathText.h"
#include "file/ZOLT_ProgressFile.h"
#include "iso/ZOLT_IsoMessages.h"
#include "iso/ZOLT_IsoName.h"
#include "tool/UmdTool.h"

namespace fs = std::filesystem;

namespace {

// Names read from an image become one path component on disk, nothing more.
bool IsSafeComponent(const std::string& strName, uint32_t nNameLen) {
    return strName.size() == nNameLen && ZOLT_IsDiskName(strName);
}

// The version of a stored name as a number's digits without leading zeros ("" for none).
std::string_view VersionDigits(std::string_view name) {
    const std::string_view base = ZOLT_NameWithoutVersion(name);
    if (base.size() == name.size()) return {};
    std::string_view v = name.substr(base.size() + 1);
    while (v.size() > 1 && v.front() == '0') v.remove_prefix(1);
    return v;
}

bool IsLowerVersion(std::string_view a, std::string_view b) {
    const std::string_view va = VersionDigits(a), vb = VersionDigits(b);
    return va.size() != vb.size() ? va.size() < vb.size() : va < vb;
}

// An image folder path ("" for the root) with the "/" that goes before a name in it.
std::string FolderPrefix(std::string strDir) {
    if (strDir.empty() || strDir.back() != '/') strDir += '/';
    return strDir;
}

// strDisk (ending in a separator) is a folder afterwards, created if missing. An existing link
// is never followed: it could lead the export out of the chosen folder.
bool MakeExportFolder(const std::string& strDisk) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(ZOLT_PathFromText(strDisk.substr(0, strDisk.size() - 1)), ec);
    return !fs::is_symlink(st) && (fs::is_directory(st) || fs::create_directory(ZOLT_PathFromText(strDisk), ec));
}

}  // namespace

bool CUmdTool::DiskNamesOf(const std::string& strIsoDir, const std::vector<ListEntry>& entries, DiskNames& out,
                           std::string& strError) {
    std::map<std::string_view, const ListEntry*> highest;  // name without version -> its highest version
    for (const ListEntry& e : entries) {
        if (e.m_bDir) continue;
        const ListEntry*& pTop = highest[ZOLT_NameWithoutVersion(e.m_szName)];
        if (!pTop || IsLowerVersion(pTop->m_szName, e.m_szName)) pTop = &e;
    }
    std::map<std::string, const char*> byKey;
    for (const ListEntry& e : entries) {
        const std::string_view base = ZOLT_NameWithoutVersion(e.m_szName);
        const std::string strDisk(e.m_bDir || highest[base] != &e ? std::string_view(e.m_szName) : base);
        const auto [it, bNew] = byKey.try_emplace(ZOLT_DiskNameKey(strDisk), e.m_szName);
        if (!bNew || !out.try_emplace(e.m_szName, strDisk).second) {
            const std::string strAt = FolderPrefix(strIsoDir);
            strError = strAt + it->second + " , " + strAt + e.m_szName + ZT("\r\n导出到磁盘会是同一个文件");
            return false;
        }
    }
    return true;
}

std::string CUmdTool::DiskNameOf(const ListEntry& entry) {
    const std::string_view name(entry.m_szName);
    return std::string(entry.m_bDir ? name : ZOLT_NameWithoutVersion(name));
}

bool CUmdTool::CopyOut(const std::vector<DirEnt>& extents, bool bForm2, const fs::path& diskPath) {
    CZOLT_OutputFile out(diskPath);
    if (!out.Open()) {
        m_strError = ZOLT_PathText(diskPath) + ZT("\r\n打开文件失败");
        return false;
    }
    CZOLT_ProgressFile counted(out.File(), [this](uint32_t n) { return Tick(n); });
    // Any record form is read: with or without the extension, with other system use data.
    const bool bRead = bForm2 ? m_pIso->ReadForm2Extents(extents, counted) : m_pIso->ReadExtents(extents, counted);
    if (bRead && out.Commit()) return true;
    m_strError = ZOLT_PathText(diskPath) + "\r\n" + (out.LastErrno() == EBUSY ? out.ErrorText() : ZT("导出文件失败"));
    if (out.LastErrno() == EBUSY) m_nErrno = EBUSY;
    // Data the image file does not hold is named, so the user knows the image is at fault.
    if (!bRead && m_pIso->m_nLastMsg == kMsgDataOutsideFile)
        m_strError += "\r\n" + m_pIso->LastMessage();
    else if (!bRead && !m_pIso->ReadFault().empty())
        m_strError += "\r\n" + m_pIso->ReadFault();
    return false;
}

bool CUmdTool::ExportFile(const fs::path& diskPath, const std::string& strIsoDir, const std::string& strName) {
    if (!m_pIso) return false;
    // The image core's lookup: of names that differ only in case or version, the exact one;
    // every extent of a file in several.
    DirEnt dir;
    std::vector<DirEnt> extents;
    if (!FindDir(strIsoDir, dir)) return false;
    const int32_t nAt = strName.empty() ? -1 : m_pIso->FindFile(dir, strName.c_str(), nullptr);
    if (nAt < 0 || m_pIso->GetExtents(dir, nAt, extents) < 0) {
        NameNotFound(strIsoDir, strName, nAt);
        return false;
    }
    const bool bForm2 = m_pIso->IsForm2File(dir, nAt, extents.front());
    ProgressScope scope(*this, bForm2 ? CZOLT_ISO_Base::Form2Size(extents) : CZOLT_ISO_Base::ExtentsSize(extents));
    return CopyOut(extents, bForm2, diskPath);
}

bool CUmdTool::ExportDir(const fs::path& diskDir, const std::string& strIsoDir) {
    if (!m_pIso) return false;
    DirEnt dir;
    if (!FindDir(strIsoDir, dir)) {
        m_strError = strIsoDir + ZT("\r\n找不到文件夹");
        return false;
    }
    // Every name is settled before anything is written: an export that would put two image
    // files on one disk file, or a name the disk cannot take, fails with nothing written.
    std::map<std::string, std::vector<ListEntry>> folders;  // by image folder path
    std::map<std::string, DiskNames> diskNames;
    uint64_t uTotal = 0;
    std::string strFailedDir;
    std::set<std::string> form2Files;  // by image path
    const WalkResult pre = WalkTree(strIsoDir, dir, [&](const TreeEntry& t) {
        folders[t.strDir].push_back(t.entry);
        if (IsForm2File(t)) {
            form2Files.insert(t.Path());
            uTotal += CZOLT_ISO_Base::Form2Size(t.pExtents ? *t.pExtents : std::vector<DirEnt>{t.ent});
        } else {
            uTotal += t.entry.m_bDir ? 0 : t.entry.m_nSize;
        }
        if (IsSafeComponent(t.entry.m_szName, t.entry.m_nNameLen)) return WalkStep::kRecurse;
        m_strError = t.Path() + ZT("\r\n文件名不能用作磁盘文件名");
        return WalkStep::kStop;
    }, &strFailedDir);
    if (pre == WalkResult::kFailed) {
        m_strError = strFailedDir + "\r\n" + m_pIso->m_strLastError;
        return false;
    }
    if (pre != WalkResult::kDone) return false;
    for (const auto& [strDir, entries] : folders) {
        if (!DiskNamesOf(strDir, entries, diskNames[strDir], m_strError)) return false;
        for (const auto& [strName, strDisk] : diskNames[strDir])
            if (!IsSafeComponent(strDisk, uint32_t(strDisk.size()))) {
                m_strError = FolderPrefix(strDir) + strName + ZT("\r\n文件名不能用作磁盘文件名");
                return false;
            }
    }
    ProgressScope scope(*this, m_nProgDepth == 0 ? uTotal : 0);
    std::string strDisk = ZOLT_PathText(diskDir);
    if (strDisk.empty() || !ZOLT_IsPathSeparator(strDisk.back())) strDisk += char(fs::path::preferred_separator);
    if (!MakeExportFolder(strDisk)) {
        m_strError = strDisk + ZT("\r\n创建文件夹失败");
        return false;
    }
    // The disk folder of each level of the walk, each ending in a separator.
    std::vector<std::string> diskDirs{strDisk};
    const WalkResult r = WalkTree(strIsoDir, dir, [&](const TreeEntry& t) {
        diskDirs.resize(size_t(t.nDepth) + 1);
        const std::string strName = t.entry.m_szName;
        const std::string& strDiskName = diskNames[t.strDir][strName];
        if (!t.entry.m_bDir)
            return CopyOut(t.pExtents ? *t.pExtents : std::vector<DirEnt>{t.ent}, form2Files.count(t.Path()) > 0,
                           ZOLT_PathFromText(diskDirs.back() + strDiskName))
                       ? WalkStep::kContinue
                       : WalkStep::kStop;
        std::string strSub = ZOLT_PathText(ZOLT_PathFromText(diskDirs.back() + strName));
        strSub += char(fs::path::preferred_separator);
        if (!MakeExportFolder(strSub)) {
            m_strError = strSub + ZT("\r\n创建文件夹失败");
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
