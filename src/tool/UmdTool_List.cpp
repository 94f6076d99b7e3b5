// Image folder paths, lookups and folder listings.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "file/ZOLT_Lang.h"
#include "iso/ZOLT_IsoName.h"
#include "tool/UmdTool.h"

namespace {

// A file in several extents shows their whole size, which may pass 4 GiB.
void FillEntry(const DirEnt& e, ListEntry& out, const std::vector<DirEnt>* pExtents = nullptr) {
    out.m_nSize = pExtents ? CZOLT_ISO_Base::ExtentsSize(*pExtents) : e.Size();
    out.m_nLba = e.Lba();
    out.m_bDir = e.IsDir() ? 1 : 0;
    std::memcpy(out.m_RecordTime, e.date, sizeof(out.m_RecordTime));
    out.m_nNameLen = e.len_name;
}

// A child's path: one "/" between, also when the folder was given with a trailing one.
std::string JoinPath(const std::string& strDir, std::string_view name) {
    std::string strPath = strDir;
    if (strPath.empty() || strPath.back() != '/') strPath += '/';
    return strPath.append(name);
}

}  // namespace

bool CUmdTool::FindDir(const std::string& strPath, DirEnt& out) {
    if (!m_pIso) return false;
    if (!m_pIso->IsOpen()) {
        m_strError = ZT("读取根目录失败");
        return false;
    }
    out = m_pIso->RootDirEnt();
    size_t i = 0;
    while (i < strPath.size()) {
        if (strPath[i] == '/') {
            ++i;
            continue;
        }
        const size_t j = std::min(strPath.find('/', i), strPath.size());
        const std::string comp = strPath.substr(i, j - i);
        // Folders whose names differ only in case each keep their own path (the lookup's exact
        // match), so a walk by path reaches every folder once.
        DirEnt found;
        const int32_t nAt = m_pIso->FindFile(out, comp.c_str(), &found, true);
        if (nAt < 0) {
            m_strError = strPath + ZT("\r\n路经错误");
            if (nAt == CZOLT_ISO_Base::kAmbiguous) m_strError += "\r\n" + m_pIso->m_strLastError;
            return false;
        }
        out = found;
        i = j;
    }
    return true;
}

bool CUmdTool::IsValidName(const std::string& strName) {
    // "." and ".." would name the folder itself or its parent to every other reader of the image
    // (an extractor would write "../X" outside its target), so they are never created.
    // A version suffix (";1") names the same file, as the image core's lookup reads it.
    const std::string_view name = ZOLT_NameWithoutVersion(std::string_view(strName.c_str()));
    if (name == "." || name == "..") return false;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_';
        if (!ok) return false;
    }
    return true;
}

bool CUmdTool::FindEntry(const std::string& strPath, const std::string& strName, DirEnt& out) {
    if (!m_pIso) return false;
    DirEnt dir;
    if (!FindDir(strPath, dir)) return false;
    if (strName.empty()) {
        out = dir;
        return true;
    }
    const int32_t nAt = m_pIso->FindFile(dir, strName.c_str(), &out);
    if (nAt < 0) {
        NameNotFound(strPath, strName, nAt);
        return false;
    }
    return true;
}

void CUmdTool::NameNotFound(const std::string& strDir, const std::string& strName, int32_t nAt) {
    // The folder and the name with a "/" between them: the path the user looked for.
    const std::string strAt = strDir.empty() || strDir.back() == '/' ? strDir : strDir + "/";
    m_strError = strAt + strName +
                 (nAt == CZOLT_ISO_Base::kAmbiguous ? "\r\n" + m_pIso->m_strLastError : ZT("\r\nISO没有此文件"));
}

bool CUmdTool::GetEntryInfo(const std::string& strPath, const std::string& strName, ListEntry& out) {
    DirEnt e;
    if (!FindEntry(strPath, strName, e)) return false;
    std::memset(&out, 0, sizeof(out));
    std::strncpy(out.m_szName, strName.c_str(), sizeof(out.m_szName) - 1);
    std::vector<DirEnt> extents;
    DirEnt dir;
    if (!strName.empty() && e.IsMultiExtent() && FindDir(strPath, dir)) {
        const int32_t nAt = m_pIso->FindFile(dir, strName.c_str(), nullptr);
        if (nAt < 0 || m_pIso->GetExtents(dir, nAt, extents) < 0) return false;
    }
    FillEntry(e, out, extents.empty() ? nullptr : &extents);
    out.m_nNameLen = uint32_t(std::strlen(out.m_szName));
    return true;
}

bool CUmdTool::IsForm2File(const TreeEntry& t) {
    return m_pIso && !t.entry.m_bDir && m_pIso->IsForm2File(t.parent, t.nOffset, t.ent);
}

bool CUmdTool::IsForm2File(const std::string& strPath, const std::string& strName) {
    DirEnt dir, ent;
    if (!m_pIso || strName.empty() || !FindDir(strPath, dir)) return false;
    const int32_t nAt = m_pIso->FindFile(dir, strName.c_str(), &ent);
    return nAt >= 0 && m_pIso->IsForm2File(dir, nAt, ent);
}

ListHandle* CUmdTool::OpenList(const std::string& strPath) {
    DirEnt dir;
    if (!FindDir(strPath, dir)) return nullptr;
    auto* p = new ListHandle{48, dir, false};
    m_Lists.push_back(p);
    return p;
}

bool CUmdTool::NextEntry(ListHandle* pHandle, ListEntry& out) {
    if (!m_pIso || !pHandle) return false;
    DirEnt rec;
    std::memset(&out, 0, sizeof(out));
    const int32_t nAt = m_pIso->GetDirEnt(pHandle->m_DirEnt, int32_t(pHandle->m_nOffset), true, &rec, out.m_szName);
    if (nAt < 0) {
        // The image core's reason stays in GetImageError(); the handle says this was no end.
        pHandle->m_bError = true;
        return false;
    }
    if (rec.len == 0) {
        m_strError = "OK";
        return false;
    }
    pHandle->m_nOffset = uint32_t(nAt);
    if (rec.IsDir() || !rec.IsMultiExtent()) {
        FillEntry(rec, out);
        return true;
    }
    // A file in several extents is one entry: the listing goes on behind its last record.
    std::vector<DirEnt> extents;
    const int32_t nLast = m_pIso->GetExtents(pHandle->m_DirEnt, nAt, extents);
    if (nLast < 0) {
        pHandle->m_bError = true;
        return false;
    }
    pHandle->m_nOffset = uint32_t(nLast);
    FillEntry(rec, out, &extents);
    return true;
}

void CUmdTool::CloseList(ListHandle* pHandle) {
    auto it = std::find(m_Lists.begin(), m_Lists.end(), pHandle);
    if (it == m_Lists.end()) return;
    m_Lists.erase(it);
    delete pHandle;
}

std::string TreeEntry::Path() const { return JoinPath(strDir, entry.m_szName); }

WalkResult CUmdTool::WalkTree(const std::string& strDir, const DirEnt& dir, const TreeVisitor& visit,
                              std::string* pFailedDir) {
    if (!m_pIso) return WalkResult::kFailed;
    return WalkFolder(strDir, dir, 0, visit, pFailedDir);
}

// Each folder is one WalkDir of its own, so a failure is known to be this folder's: the callers
// name it in their messages. The depth goes along, and WalkDir bounds it.
WalkResult CUmdTool::WalkFolder(const std::string& strDir, const DirEnt& dir, int nDepth, const TreeVisitor& visit,
                                std::string* pFailedDir) {
    ListEntry entry;
    WalkResult below = WalkResult::kDone;
    const WalkResult r = m_pIso->WalkDir(dir, [&](const DirRecord& rec) {
        std::memset(&entry, 0, sizeof entry);
        std::memcpy(entry.m_szName, rec.name.data(), std::min(rec.name.size(), sizeof entry.m_szName - 1));
        FillEntry(rec.ent, entry, rec.pExtents);
        const WalkStep step = visit(TreeEntry{strDir, entry, rec.ent, dir, nDepth, rec.pExtents, rec.nOffset});
        if (step != WalkStep::kRecurse || !rec.ent.IsDir()) return step == WalkStep::kStop ? step : WalkStep::kContinue;
        below = WalkFolder(JoinPath(strDir, entry.m_szName), rec.ent, nDepth + 1, visit, pFailedDir);
        return below == WalkResult::kDone ? WalkStep::kContinue : WalkStep::kStop;
    }, nDepth);
    if (r == WalkResult::kFailed && pFailedDir) *pFailedDir = strDir;
    return r == WalkResult::kStopped && below != WalkResult::kDone ? below : r;
}
