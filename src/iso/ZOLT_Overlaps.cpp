// Files that lie where the volume keeps its own structures (system area, descriptors, path
// tables, folders) or past its end. Found cheaply at open from the merged file runs; only when
// there is one is the tree walked again to name the files, for the write refusal, check and info.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "file/ZOLT_Lang.h"
#include "iso/ZOLT_ISO_BASE.h"

using namespace zolt;

std::vector<CZOLT_ISO_Base::Structure> CZOLT_ISO_Base::FixedStructures() const {
    std::vector<Structure> v;
    v.push_back({{0, pvd::kPvdLba}, "the system area", ZT("系统区")});
    for (const VolumeDescriptor& d : m_Descriptors)
        v.push_back({{d.nLba, 1}, "the " + d.strName + " volume descriptor", ZT("卷描述符(") + d.strName + ")"});
    static constexpr const char* kTables[][2] = {{"the type L path table", ZT_NOOP("L 路径表")},
                                                 {"the copy of the type L path table", ZT_NOOP("L 路径表的副本")},
                                                 {"the type M path table", ZT_NOOP("M 路径表")},
                                                 {"the copy of the type M path table", ZT_NOOP("M 路径表的副本")}};
    const uint32_t nSectors = (GetLE32(m_pvd + pvd::kPathTableSize) + kSectorData - 1) / kSectorData;
    const std::array<uint32_t, 4> lbas = PathTableLbas();
    for (size_t i = 0; i < lbas.size(); ++i)
        if (lbas[i] != 0 && nSectors > 0) v.push_back({{lbas[i], nSectors}, kTables[i][0], ZT(kTables[i][1])});
    return v;
}

bool CZOLT_ISO_Base::AnyRunMeets(const std::vector<SectorRun>& sortedRuns, const std::vector<Structure>& structures) {
    // The merged runs neither overlap nor touch out of order, so their ends rise with their starts.
    return std::any_of(structures.begin(), structures.end(), [&](const Structure& s) {
        const auto it = std::partition_point(sortedRuns.begin(), sortedRuns.end(), [&](const SectorRun& r) {
            return uint64_t(r.nStart) + r.nCount <= s.run.nStart;
        });
        return it != sortedRuns.end() && it->Overlaps(s.run.nStart, s.run.nCount);
    });
}

void CZOLT_ISO_Base::NameMisplacedFiles(std::vector<Structure> structures) {
    const uint64_t nTotal = uint64_t(m_pLbaMap.Raw()->nTotal());
    const DirEnt root = RootDirEnt();
    structures.push_back({{root.Lba(), ExtentSectors(root)}, "the folder /", ZT("目录 /")});
    struct FileExtent {
        std::string strPath;
        SectorRun run;
    };
    std::vector<FileExtent> files;
    std::vector<std::string> dirs{""};  // the path of the folder at each depth
    (void)WalkDir(root, [&](const DirRecord& r) {
        dirs.resize(size_t(r.nDepth) + 1);
        std::string strPath = dirs.back() + "/" + std::string(r.name);
        if (r.ent.IsDir()) {
            structures.push_back({{r.ent.Lba(), ExtentSectors(r.ent)}, "the folder " + strPath, ZT("目录 ") + strPath});
            dirs.push_back(std::move(strPath));
            return WalkStep::kRecurse;
        }
        for (const DirEnt& e : r.pExtents ? *r.pExtents : std::vector<DirEnt>{r.ent})
            if (ExtentSectors(e) > 0) files.push_back({strPath, {e.Lba(), ExtentSectors(e)}});
        return WalkStep::kContinue;
    });
    for (const FileExtent& f : files) {
        const bool bPast = uint64_t(f.run.nStart) + f.run.nCount > nTotal;
        if (bPast && (m_PastVolumeFiles.empty() || m_PastVolumeFiles.back() != f.strPath))
            m_PastVolumeFiles.push_back(f.strPath);
        for (const Structure& s : structures)
            if (s.run.Overlaps(f.run.nStart, f.run.nCount))
                m_Overlaps.push_back({f.strPath, s.strWhat, s.strWhatZh, std::max(s.run.nStart, f.run.nStart)});
    }
}
