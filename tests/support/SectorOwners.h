#pragma once
// Who holds each sector of a 2048-byte image, read without the program's code: the files and
// folders isoinfo lists, the root from the volume descriptor, and the sectors an image keeps
// for itself (everything in front of its first extent, and the path tables the descriptor
// names, wherever they lie). Every other sector is free.
#include <string>
#include <vector>

#include "support/Fixtures.h"

namespace zt {

struct SectorOwner {
    enum Kind { kFree, kSystem, kFolder, kFile } kind = kFree;
    std::string path;  // "/A/B.BIN", "/" for the root, empty for system and free sectors
    bool operator==(const SectorOwner&) const = default;
};

std::vector<SectorOwner> IndependentOwners(const fs::path& iso2048);

}  // namespace zt
