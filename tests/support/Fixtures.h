#pragma once
// Shared test helpers: scratch folders, a sample game tree, fixture images built with
// genisoimage, raw (2352-byte) copies, an independent raw-sector checker and independent
// readers of what the program wrote. Nothing here uses the program's own image code except
// MakeRawCopy, which wraps sectors with zolt::BuildRawSector (checked by CheckRawImage).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zt {

namespace fs = std::filesystem;

// A unique folder under /tmp, removed recursively with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return m_path; }
    fs::path operator/(const std::string& s) const { return m_path / s; }

private:
    fs::path m_path;
};

// One file or folder of a tree; path relative, "/" separated.
struct TreeItem {
    std::string path;
    std::string content;
    bool dir = false;
};

// Deterministic pseudo-random bytes (same seed, same bytes).
std::string RandomBytes(size_t n, uint32_t seed);

// PSP_GAME (PARAM.SFO, SYSDIR/EBOOT.BIN 5000 bytes, USRDIR/DATA.BIN 10000 bytes,
// USRDIR/EMPTY.BIN 0 bytes), UMD_DATA.BIN, the empty folder EMPTYDIR and the files
// F1.BIN, F2047.BIN, F2048.BIN, F2049.BIN. Folders are listed as items too.
std::vector<TreeItem> SampleTree();
void WriteTree(const fs::path& root, const std::vector<TreeItem>& items);

// genisoimage -quiet -sysid "PSP GAME" -xa -N <extraArgs> -o out root; throws
// std::runtime_error with genisoimage's output on failure. extraArgs is shell text.
void MakeIso(const fs::path& root, const fs::path& out, const std::string& extraArgs = "");
// SampleTree under dir/tree, image dir/sample.iso (made once per folder: an existing
// sample.iso is reused); for mode 1 or 2 also a fresh raw copy dir/sample_m1.bin or
// dir/sample_m2.bin. Returns the image of the asked mode.
fs::path MakeSampleIso(const fs::path& dir, int mode = 0);

// Every 2048-byte sector wrapped into a raw 2352-byte sector (mode 2: the 8-byte subheader
// subheader(lba) gives, zero when none is given).
void MakeRawCopy(const fs::path& in2048, const fs::path& out, int mode,
                 const std::function<std::string(size_t lba)>& subheader = nullptr);
// Copies bytes 16.. (mode 1) or 24.. (mode 2) of each 2352-byte sector.
void ExtractUserData(const fs::path& raw, const fs::path& out2048, int mode);
// 0 for a 2048-byte image, else the mode byte of the raw sector 16 (sync found at sector 0).
int DetectRawMode(const fs::path& image);

// Checks one raw sector without the program's code: sync, MSF header for lba, EDC recomputed
// bit by bit, and the P and Q Reed-Solomon syndromes of every code word. why gets the reason.
bool CheckRawSector(const uint8_t* sector, int64_t lba, int mode, std::string* why = nullptr);
// The EDC of ECMA-130 over n bytes, computed bit by bit.
uint32_t EdcBitwise(const uint8_t* p, size_t n);
// LBAs of the sectors that fail CheckRawSector; empty when every sector is good.
std::vector<int64_t> CheckRawImage(const fs::path& raw, int mode);

std::string ReadBytes(const fs::path& p);
void WriteBytes(const fs::path& p, const std::string& data);

struct CmdResult {
    int code;
    std::string out;
    std::string err;
};
// Runs the text with /bin/sh; code is the exit status (or 128 + signal).
CmdResult RunCmd(const std::string& shellCommand);
std::string ShellQuote(const std::string& s);
// The program built by this tree (zolt_umd).
fs::path ProgramPath();

struct IsoItem {
    std::string path;  // "/PSP_GAME/SYSDIR/EBOOT.BIN", no ";1"
    bool dir;
    uint32_t lba;
    uint32_t size;
};
// Every file and folder below the root (no dot entries), sorted by path, read by walking
// directory records with tests/support/isodump.py (path tables are ignored). Raw images are
// converted first. Throws std::runtime_error when the reader refuses the image.
std::vector<IsoItem> IndependentList(const fs::path& image);
// A file's bytes read the same way; throws when the file is missing.
std::string IndependentRead(const fs::path& image, const std::string& isoPath);
// A file's bytes via `isoinfo -i IMG -x PATH` (2048-byte images).
std::string IsoinfoRead(const fs::path& iso2048, const std::string& isoPath);
// path -> CRC-32 of the content of every file (the reader's own zlib CRC).
std::map<std::string, uint32_t> FileCrcs(const fs::path& image);

}  // namespace zt
