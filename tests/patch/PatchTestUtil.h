#pragma once
// Helpers of the patch tests: image pairs made by editing a copy, an independent reading of
// patch files (by byte offset, not through the program's records) and of images (7z), a
// bit-by-bit CRC-32, and an image file that fails reads of one byte range.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "file/ZOLT_xFile.h"
#include "support/Fixtures.h"
#include "tool/UmdTool.h"

namespace pt {

namespace fs = std::filesystem;

// CRC-32 computed bit by bit (no table), to check the program's checksums against.
uint32_t BitCrc32(const std::string& data);

// One block of a patch as read by offset.
struct Block {
    int64_t offset;
    uint16_t infoSize;
    uint32_t crc;
    std::string dir, name;
    uint32_t size, oldCrc;
    std::string time;  // 7 bytes
    std::string data;
};
struct Patch {
    std::string magic, version;
    int32_t count;
    int64_t size;
    uint32_t flags, crc;
    std::string isoHead;  // 2048 bytes
    std::vector<Block> blocks;  // walked from 2088 up to size
};
Patch ParsePatch(const std::string& bytes);
// Recomputes the header CRC, or the CRC of the block header at blockOffset, after an edit.
void ResealHead(std::string& bytes);
void ResealBlock(std::string& bytes, int64_t blockOffset);

// Every file of an image read by 7z (raw images first reduced to their user data), keyed by
// the lower-cased path ("/psp_game/sysdir/eboot.bin").
std::map<std::string, std::string> SevenZipFiles(const fs::path& image, int mode, const fs::path& scratch);

// Renames or removes a record of the root folder of a 2048-byte image by editing its bytes:
// the tool has no rename or delete. Removal needs the record to be the last of its sector.
void RenameRootRecord(const fs::path& iso, const std::string& from, const std::string& to);
void DropLastRootRecord(const fs::path& iso, const std::string& name);
// Writes byte b at offset 883 + i of the volume descriptor (the application-use field).
void SetAppUseByte(const fs::path& iso, int i, uint8_t b);

// Original and modified image of one sector layout (0, 1 or 2). editBytes runs on the 2048-byte
// form of the modified image before a raw copy is made; toolOps then runs on the modified
// image opened for writing through the program.
struct Pair {
    fs::path original, modified;
};
Pair MakePair(const fs::path& dir, int mode, const std::function<void(const fs::path&)>& editBytes,
              const std::function<void(CUmdTool&, const fs::path& inputs)>& toolOps);
// A disk file holding the bytes, under dir.
fs::path DiskFile(const fs::path& dir, const std::string& name, const std::string& bytes);
// A copy of src as dst (overwritten).
fs::path CopyImage(const fs::path& src, const fs::path& dst);

// Patch bytes made with the program: CreatePatch of modified against original.
struct Made {
    bool ok;
    std::string error;
    std::string bytes;
};
Made CreatePatchBytes(const fs::path& original, const fs::path& modified, bool verify);
// ApplyPatch of the bytes (written to a disk file) onto the image opened for writing.
struct Applied {
    bool ok;
    int mayBeDamaged;
    std::string error;
};
Applied ApplyPatchBytes(const fs::path& image, const std::string& patch, const fs::path& scratch);

// Forwards everything to the image's own file, but fails every read that touches [from, to).
class FailingReads : public CZOLT_xFile {
public:
    FailingReads(CZOLT_xFile& inner, int64_t from, int64_t to) : m_inner(inner), m_from(from), m_to(to) {}
    [[nodiscard]] uint32_t Read(void* p, uint32_t n) override;
    [[nodiscard]] uint32_t Write(const void* p, uint32_t n) override { return m_inner.Write(p, n); }
    void Close() override { m_inner.Close(); }
    int64_t GetFileSize() override { return m_inner.GetFileSize(); }
    [[nodiscard]] bool SetFileLength(int64_t n) override { return m_inner.SetFileLength(n); }
    int64_t Tell() override { return m_inner.Tell(); }
    [[nodiscard]] bool Seek(int64_t n) override { return m_inner.Seek(n); }
    uint32_t GetCRC32() override { return m_inner.GetCRC32(); }
    bool IsOpen() override { return m_inner.IsOpen(); }
    bool CanRead() override { return m_inner.CanRead(); }
    bool CanWrite() override { return m_inner.CanWrite(); }
    int failures = 0;

private:
    CZOLT_xFile& m_inner;
    int64_t m_from, m_to;
};

}  // namespace pt
