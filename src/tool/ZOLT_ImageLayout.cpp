#include "tool/ZOLT_ImageLayout.h"

#include <algorithm>

#include "file/ZOLT_Lang.h"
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

// Free blocks of the map are free runs; what the map holds used but no file or folder covers
// is the system area, descriptors and path tables, wherever the image keeps them.
// The runs are appended in the map's order, so they come out sorted; touching system runs of
// different blocks are joined.
void AddMapRuns(const CZOLT_LbaMap& map, std::vector<ImageExtent>& out) {
    const size_t nTree = out.size();  // sorted by first sector
    auto addSystem = [&](uint64_t nFrom, uint64_t nTo) {
        ImageExtent* pLast = out.size() > nTree ? &out.back() : nullptr;
        if (pLast && pLast->kind == ExtentKind::kSystem && uint64_t(pLast->nLba) + pLast->nCount == nFrom)
            pLast->nCount += uint32_t(nTo - nFrom);
        else
            AddExtent(out, uint32_t(nFrom), uint32_t(nTo - nFrom), ExtentKind::kSystem, {});
    };
    size_t j = 0;
    for (const LbaBlock& b : map.Blocks()) {
        const uint64_t nEnd = uint64_t(b.nStart) + b.nCount;
        if (!b.bUsed) {
            AddExtent(out, b.nStart, b.nCount, ExtentKind::kFree, {});
            continue;
        }
        uint64_t nAt = b.nStart;
        while (j < nTree && uint64_t(out[j].nLba) + out[j].nCount <= nAt) ++j;
        for (size_t k = j; k < nTree && out[k].nLba < nEnd; ++k) {
            if (out[k].nLba > nAt) addSystem(nAt, out[k].nLba);
            nAt = std::max(nAt, uint64_t(out[k].nLba) + out[k].nCount);
        }
        if (nAt < nEnd) addSystem(nAt, nEnd);
    }
}

bool ByLba(const ImageExtent& a, const ImageExtent& b) { return a.nLba < b.nLba; }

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
        strError = ZT("没有打开ISO");
        return false;
    }
    out.nTotal = uint32_t(pIso->m_pLbaMap->nTotal());
    const DirEnt root = pIso->RootDirEnt();
    AddExtent(out.extents, root.Lba(), SectorsOf(root.Size()), ExtentKind::kFolder, "/");

    const std::string strKeep = pIso->m_strLastError;
    const bool bOk = AddTree(*pIso, out.extents);
    if (!bOk) strError = pIso->m_strLastError;
    pIso->m_strLastError = strKeep;
    if (!bOk) {
        out = {};
        return false;
    }
    std::stable_sort(out.extents.begin(), out.extents.end(), ByLba);
    const auto nTree = std::ptrdiff_t(out.extents.size());
    AddMapRuns(*pIso->m_pLbaMap, out.extents);
    std::inplace_merge(out.extents.begin(), out.extents.begin() + nTree, out.extents.end(), ByLba);
    return true;
}
