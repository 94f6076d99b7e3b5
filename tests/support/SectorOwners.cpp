#include "support/SectorOwners.h"

#include <algorithm>

#include "support/ImageCraft.h"
#include "support/OutsideReaders.h"

namespace zt {

namespace {

uint32_t GetBe32(const std::string& img, size_t off) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | uint8_t(img[off + i]);
    return v;
}

}  // namespace

std::vector<SectorOwner> IndependentOwners(const fs::path& iso2048) {
    const std::string img = ReadBytes(iso2048);
    std::vector<SectorOwner> owners(GetLe32(img, kPvd + 80));
    auto mark = [&](uint32_t lba, uint64_t bytes, SectorOwner::Kind kind, const std::string& path) {
        for (uint64_t i = 0; i < (bytes + kSec - 1) / kSec && lba + i < owners.size(); ++i)
            owners[size_t(lba + i)] = {kind, path};
    };
    const uint32_t rootLba = GetLe32(img, kPvd + 158);
    uint32_t first = rootLba;
    mark(rootLba, GetLe32(img, kPvd + 166), SectorOwner::kFolder, "/");
    for (const IsoItem& it : IsoinfoList(iso2048)) {
        mark(it.lba, it.size, it.dir ? SectorOwner::kFolder : SectorOwner::kFile, it.path);
        if (it.size > 0) first = std::min(first, it.lba);
    }
    for (uint32_t i = 0; i < first && i < owners.size(); ++i) owners[i] = {SectorOwner::kSystem, ""};
    const uint32_t tableBytes = GetLe32(img, kPvd + 132);
    for (const uint32_t lba : {GetLe32(img, kPvd + 140), GetLe32(img, kPvd + 144), GetBe32(img, kPvd + 148),
                               GetBe32(img, kPvd + 152)})
        if (lba != 0) mark(lba, tableBytes, SectorOwner::kSystem, "");
    return owners;
}

}  // namespace zt
