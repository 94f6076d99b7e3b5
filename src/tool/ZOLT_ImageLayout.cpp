#include "tool/ZOLT_ImageLayout.h"

#include <algorithm>

#include "tool/UmdTool.h"

namespace {

uint32_t SectorsOf(uint32_t nSize) {
    return nSize / zolt::kSectorData + (nSize % zolt::kSectorData ? 1 : 0);
}

void AddExtent(std::vector<ImageExtent>& out, uint32_t nLba, uint32_t nCount, ExtentKind kind, std::string strPath) {
    if (nCount > 0) out.push_back({nLba, nCount, kind, std::move(strPath)});
}

// Every file and folder below the root, each with its path.
bool AddTree(CZOLT_ISO_Interface& iso, std::vector<ImageExtent>& out) {
    // The path of the folder whose records are visited at each depth.
    std::vector<std::string> folders{""};
    const WalkResult r = iso.WalkDir(iso.RootDirEnt(), [&](const DirRecord& rec) {
        folders.resize(size_t(rec.nDepth) + 1);
        std::string strPath = folders.back() + "/" + std::string(rec.name);
        const bool bDir = rec.ent.IsDir();
        AddExtent(out, rec.ent.Lba(), SectorsOf(rec.ent.Size()), bDir ? ExtentKind::kFolder : ExtentKind::kFile,
                  strPath);
        if (!bDir) return WalkStep::kContinue;
        folders.push_back(std::move(strPath));
        return WalkStep::kRecurse;
    });
    return r == WalkResult::kDone;
}

}  // namespace

const ImageExtent* ImageLayout::At(uint32_t nLba) const {
    auto it = std::upper_bound(extents.begin(), extents.end(), nLba,
                               [](uint32_t n, const ImageExtent& e) { return n < e.nLba; });
    if (it == extents.begin()) return nullptr;
    --it;
    return nLba - it->nLba < it->nCount ? &*it : nullptr;
}

bool ZOLT_ReadImageLayout(CUmdTool& tool, ImageLayout& out, std::string& strError) {
    out = {};
    CZOLT_ISO_Interface* pIso = tool.Image();
    if (!tool.IsImageOpen() || !pIso->m_pLbaMap) {
        strError = "没有打开ISO";
        return false;
    }
    out.nTotal = uint32_t(pIso->m_pLbaMap->nTotal());
    const DirEnt root = pIso->RootDirEnt();
    AddExtent(out.extents, 0, root.Lba(), ExtentKind::kSystem, {});
    AddExtent(out.extents, root.Lba(), SectorsOf(root.Size()), ExtentKind::kFolder, "/");

    const std::string strKeep = pIso->m_strLastError;
    const bool bOk = AddTree(*pIso, out.extents);
    if (!bOk) strError = pIso->m_strLastError;
    pIso->m_strLastError = strKeep;
    if (!bOk) {
        out = {};
        return false;
    }
    for (const LbaBlock& b : pIso->m_pLbaMap->Blocks())
        if (!b.bUsed) AddExtent(out.extents, b.nStart, b.nCount, ExtentKind::kFree, {});
    std::stable_sort(out.extents.begin(), out.extents.end(),
                     [](const ImageExtent& a, const ImageExtent& b) { return a.nLba < b.nLba; });
    return true;
}
