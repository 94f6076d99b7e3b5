#include "tool/ZOLT_EditedSectors.h"

#include <algorithm>
#include <string_view>

#include "iso/ZOLT_ISO_Raw.h"
#include "iso/ZOLT_IsoLayout.h"

namespace {

constexpr uint32_t kMaxFolderSectors = 64;       // a folder larger than this is left as it is
constexpr uint32_t kMaxPathTableBytes = 1u << 20;

void AddRun(std::vector<uint32_t>& out, uint32_t nFirst, uint32_t nCount, int64_t nSectors) {
    for (uint32_t i = 0; i < nCount && int64_t(nFirst) + i < nSectors; ++i) out.push_back(nFirst + i);
}

}  // namespace

std::vector<uint32_t> ZOLT_EditedSectors(CZOLT_ISO_Raw& image) {
    std::vector<uint32_t> out;
    const int64_t nSectors = image.SectorCountOnDisk();
    uint8_t sec[zolt::kSectorData];
    if (nSectors <= pvd::kPvdLba || !image.ReadSector(pvd::kPvdLba, sec) || sec[pvd::kType] != vd::kPrimary ||
        std::string_view(reinterpret_cast<const char*>(sec + pvd::kStdId), 5) != "CD001")
        return out;
    out.push_back(pvd::kPvdLba);
    const uint32_t nTableBytes = std::min(zolt::GetLE32(sec + pvd::kPathTableSize), kMaxPathTableBytes);
    const uint32_t nTableSectors = (nTableBytes + zolt::kSectorData - 1) / zolt::kSectorData;
    const uint32_t nTableL = zolt::GetLE32(sec + pvd::kPathTableL), nTableM = zolt::GetBE32(sec + pvd::kPathTableM);
    AddRun(out, nTableL, nTableSectors, nSectors);
    AddRun(out, nTableM, nTableSectors, nSectors);
    // Every folder is in the path table: its first sector there, its length in its "." record.
    std::vector<uint8_t> table(size_t(nTableSectors) * zolt::kSectorData);
    if (nTableSectors == 0 || int64_t(nTableL) + nTableSectors > nSectors ||
        !image.ReadSectors(int32_t(nTableL), nTableSectors, table.data()))
        return out;
    for (uint32_t nAt = 0; nAt + ptrec::kId <= nTableBytes;) {
        const uint8_t nIdLen = table[nAt + ptrec::kIdLen];
        if (nIdLen == 0) break;
        const uint32_t nLba = zolt::GetLE32(table.data() + nAt + ptrec::kExtent);
        nAt += uint32_t(ptrec::Length(nIdLen));
        if (int64_t(nLba) >= nSectors || !image.ReadSector(int32_t(nLba), sec)) continue;
        const auto* pDot = reinterpret_cast<const DirEnt*>(sec);
        const uint32_t nCount = (pDot->Size() + zolt::kSectorData - 1) / zolt::kSectorData;
        AddRun(out, nLba, std::min(std::max(nCount, 1u), kMaxFolderSectors), nSectors);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}
