// Image folder paths, lookups and folder listings.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "iso/ZOLT_IsoName.h"
#include "tool/UmdTool.h"

namespace {

void FillEntry(const DirEnt& e, ListEntry& out) {
    out.m_nSize = e.Size();
    out.m_nLba = e.Lba();
    out.m_bDir = e.IsDir() ? 1 : 0;
    std::memcpy(out.m_RecordTime, e.date, sizeof(out.m_RecordTime));
    out.m_nNameLen = e.len_name;
}

// The folder named exactly strName: folders whose names differ only in case each keep their
// own path, so a walk by path reaches every folder once. False when there is none.
bool FindExactDir(CZOLT_ISO_Interface& iso, const DirEnt& dir, const std::string& strName, DirEnt& out) {
    char name[128];
    DirEnt rec;
    for (int32_t nOffset = 48;;) {
        nOffset = iso.GetDirEnt(dir, nOffset, true, &rec, name);
        if (nOffset < 0 || rec.len == 0) return false;
        if (rec.IsDir() && rec.len_name == strName.size() && std::memcmp(name, strName.data(), strName.size()) == 0) {
            out = rec;
            return true;
        }
    }
}

}  // namespace

bool CUmdTool::FindDir(const std::string& strPath, DirEnt& out) {
    if (!m_pIso) return false;
    if (!m_pIso->IsOpen()) {
        m_strError = "读取根目录失败";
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
        DirEnt found;
        if (!FindExactDir(*m_pIso, out, comp, found) &&
            (m_pIso->FindFile(out, comp.c_str(), &found) < 0 || !found.IsDir())) {
            m_strError = strPath + "\r\n路经错误";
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
    if (m_pIso->FindFile(dir, strName.c_str(), &out) < 0) {
        m_strError = strPath + strName + "\r\nISO没有此文件";
        return false;
    }
    return true;
}

bool CUmdTool::GetEntryInfo(const std::string& strPath, const std::string& strName, ListEntry& out) {
    DirEnt e;
    if (!FindEntry(strPath, strName, e)) return false;
    std::memset(&out, 0, sizeof(out));
    std::strncpy(out.m_szName, strName.c_str(), sizeof(out.m_szName) - 1);
    FillEntry(e, out);
    out.m_nNameLen = uint32_t(std::strlen(out.m_szName));
    return true;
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
    FillEntry(rec, out);
    return true;
}

void CUmdTool::CloseList(ListHandle* pHandle) {
    auto it = std::find(m_Lists.begin(), m_Lists.end(), pHandle);
    if (it == m_Lists.end()) return;
    m_Lists.erase(it);
    delete pHandle;
}
