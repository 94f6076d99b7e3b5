#pragma once
// Readers of image files written by other people: isoinfo (cdrkit), iso-read (libcdio) and
// pycdlib. Tests compare what the program wrote with what these tools see, so a mistake shared
// by the program and a reader written here cannot hide.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/Fixtures.h"

namespace zt {

// The image as bare 2048-byte sectors: the image itself, or its user data extracted into
// dir (raw images). Raw images must pass CheckRawImage first (checked by the caller).
fs::path PlainView(const fs::path& image, const fs::path& dir);

// `isoinfo -l`: every entry below the root (no dot entries), sorted by path. isoinfo walks
// directory records, so folders missing from the path tables are listed too.
std::vector<IsoItem> IsoinfoList(const fs::path& iso2048);
// pycdlib's walk of the tree (pycdlib also parses the path tables); with dumpDir, every file
// is also written below it under its image path. Throws when pycdlib refuses the image.
std::vector<IsoItem> PycdlibList(const fs::path& iso2048, const fs::path& dumpDir = {});
// `iso-read -i IMG -e PATH`; throws when the tool fails.
std::string IsoReadFile(const fs::path& iso2048, const std::string& isoPath);
// The same for many files in one shell run: path -> bytes.
std::map<std::string, std::string> IsoReadFiles(const fs::path& iso2048, const std::vector<std::string>& paths);

// What an image should hold: path ("/A/B.BIN") -> content, nullopt for a folder.
using TreeModel = std::map<std::string, std::optional<std::string>>;
// Every file and folder below root on disk, as a model.
TreeModel ReadDiskTree(const fs::path& root);
// `7z x` of the image: every file and folder it extracts.
TreeModel SevenZipExtract(const fs::path& iso2048);
// The sample tree as a model.
TreeModel SampleModel();

// Checks, with outside tools only, that the image holds exactly the model: raw images pass
// CheckRawImage; isoinfo -l lists exactly the model's paths with their folder flags and sizes;
// 7z extracts exactly the model and iso-read returns every file's bytes; with bPycdlib pycdlib
// lists the same entries and LBAs as isoinfo and reads every file's bytes. Returns the isoinfo
// listing (for LBA checks). Failures are reported with gtest.
std::vector<IsoItem> ExpectImageHolds(const fs::path& image, int mode, const TreeModel& model,
                                      const std::string& what, bool bPycdlib = false);

const IsoItem* FindItem(const std::vector<IsoItem>& items, const std::string& path);

}  // namespace zt
