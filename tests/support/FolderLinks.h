#pragma once
// The links between folders that readers walking records do not check: the path tables (both
// byte orders and their copies) and the "." and ".." records, compared with the folders and
// LBAs that isoinfo lists. Failures are reported with gtest.
#include <string>

#include "support/Fixtures.h"

namespace zt {

// The path tables list every folder once, in ECMA-119 order (level, parent number, name), with
// its first sector and the number of its parent; the type M table and the copies say the same;
// every folder's "." names its own extent and ".." its parent's.
void ExpectFolderLinks(const fs::path& iso2048, const std::string& what);

}  // namespace zt
