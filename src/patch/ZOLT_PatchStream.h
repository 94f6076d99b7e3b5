#pragma once
// What the whole-image patch formats share: a bounded reader of the patch file (every length,
// offset and number in it is untrusted), a buffered writer for the patches the program makes,
// the variable-length numbers of UPS and BPS, and checksums of files and images read in pieces.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "file/ZOLT_CRC32.h"
#include "file/ZOLT_Lang.h"
#include "patch/ZOLT_ImagePatch.h"

class CZOLT_xFile;

namespace zolt::patch {

// Patches and images are read in pieces of this size: memory stays bounded for any image size.
inline constexpr size_t kPatchPiece = 128 * 1024;
// Largest result a patch may ask for. A UMD holds under 2 GB; a size far beyond that in a patch
// is damage, and a sink would otherwise be asked to reserve it.
inline constexpr uint64_t kMaxResultSize = uint64_t(64) << 30;
// Misfit ranges kept at most: enough to name every file that differs, bounded for any patch.
inline constexpr size_t kMaxMisfitRanges = 1000;

class PatchReader {
public:
    enum class Fault { kNone, kShort, kIo, kTooLarge };
    explicit PatchReader(CZOLT_xFile& file);
    // Learns the file's size and starts at its first byte; false when the size is unknown.
    [[nodiscard]] bool Open();
    uint64_t Size() const { return m_size; }
    uint64_t Pos() const { return m_pos; }
    uint64_t Left() const { return m_end - m_pos; }
    // Reads stop at end (a footer or trailer follows); never past the file.
    void SetEnd(uint64_t end);
    // Moves to pos (at most the end).
    void Seek(uint64_t pos) { m_pos = pos < m_end ? pos : m_end; }
    [[nodiscard]] bool Read(void* p, size_t n);
    [[nodiscard]] bool Byte(uint8_t& b);
    [[nodiscard]] bool Skip(uint64_t n);
    // The number coding of UPS and BPS; false on a number that does not fit 64 bits.
    [[nodiscard]] bool Varint(uint64_t& v);
    // Up to max bytes from the position without copying them (at least one); Skip moves past.
    [[nodiscard]] bool Peek(const uint8_t*& p, size_t& n, size_t max);
    Fault GetFault() const { return m_fault; }

private:
    [[nodiscard]] bool Fill();
    bool Fail(Fault f) {
        if (m_fault == Fault::kNone) m_fault = f;
        return false;
    }

    CZOLT_xFile& m_file;
    std::vector<uint8_t> m_buf;
    uint64_t m_bufAt = 0;
    size_t m_bufLen = 0;
    uint64_t m_size = 0, m_end = 0, m_pos = 0;
    Fault m_fault = Fault::kNone;
};

// Writes a patch from the start of a file, keeping the CRC-32 of every byte written.
class PatchWriter {
public:
    explicit PatchWriter(CZOLT_xFile& file);
    [[nodiscard]] bool Put(const void* p, size_t n);
    [[nodiscard]] bool Byte(uint8_t b) { return Put(&b, 1); }
    [[nodiscard]] bool Varint(uint64_t v);
    [[nodiscard]] bool Le32(uint32_t v);
    [[nodiscard]] bool Le64(uint64_t v);
    uint32_t Crc() const { return m_crc.m_uState ^ 0xFFFFFFFFu; }
    // Writes what is buffered and cuts the file after the last byte.
    [[nodiscard]] bool Finish();

private:
    [[nodiscard]] bool Drain();

    CZOLT_xFile& m_file;
    std::vector<uint8_t> m_buf;
    uint64_t m_pos = 0;
    _m_CRC32 m_crc;
};

// Encodes v in the number coding of UPS and BPS; at most 10 bytes.
size_t EncodeVarint(uint64_t v, uint8_t* out);

// CRC-32 of the file's bytes [0, n).
[[nodiscard]] bool CrcOfFile(CZOLT_xFile& file, uint64_t n, uint32_t& crc);
// CRC-32 of the image's bytes [0, n) (zeros past its end).
[[nodiscard]] bool CrcOfImage(ImageBytes& img, uint64_t n, uint32_t& crc);

// The three checksums UPS and BPS end with.
struct CrcFooter {
    uint32_t source = 0, target = 0, patch = 0;
};
// Reads the footer and checks the patch's own checksum. False with the reason when the file
// cannot be read or does not match (format names the format in the message).
[[nodiscard]] bool CheckCrcFooter(CZOLT_xFile& file, uint64_t size, const char* format, CrcFooter& footer,
                                  std::string& strError);
// Checks the image is the one a UPS or BPS patch was made for: its size, then its checksum.
// False with misfit filled.
[[nodiscard]] bool CheckSourceImage(ImageBytes& src, uint64_t nSize, uint32_t uCrc, PatchMisfit& misfit);

// Common messages of the readers.
inline constexpr char kImageReadFailed[] = ZT_NOOP("the image could not be read");
inline constexpr char kResultWriteFailed[] = ZT_NOOP("the patched image could not be written");
inline constexpr char kPatchWriteFailed[] = ZT_NOOP("the patch file could not be written");


// One line for a reader fault: "<format> patch is damaged: ..." or a read failure.
std::string FaultText(const char* format, PatchReader::Fault fault);
// "the image is N bytes larger than the original this patch was made for"
std::string SizeMismatchText(uint64_t have, uint64_t want);
// "0x9320..0x971F"
std::string HexRange(uint64_t first, uint64_t len);

// Adds [first, first + len) to a sorted list of ranges, joining it to the last when they touch.
// Beyond kMaxMisfitRanges further ranges are dropped.
void AddRange(std::vector<std::pair<uint64_t, uint64_t>>& ranges, uint64_t first, uint64_t len);


// Header readers of each format (the magic is already known to match), for ReadPatchInfo.
[[nodiscard]] bool ReadIpsInfo(PatchReader& r, PatchInfo& info, std::string& strError);
[[nodiscard]] bool ReadUpsInfo(PatchReader& r, PatchInfo& info, std::string& strError);
[[nodiscard]] bool ReadBpsInfo(PatchReader& r, PatchInfo& info, std::string& strError);
[[nodiscard]] bool ReadPpfInfo(PatchReader& r, PatchInfo& info, std::string& strError);

// UPS and BPS share their order of checks: the patch's own checksum first (a damaged patch is
// not blamed on the image), then its header, then the image's size and checksum; only then is
// the result sized and made. checkMagic(r, error), readHead(r, head, error), head.source and
// head.target come from the format; run(head, footer.target, error) makes the result.
template <class Head, class CheckMagic, class ReadHead, class Run>
[[nodiscard]] bool ApplyChecked(CZOLT_xFile& patch, ImageBytes& src, TargetSink& out, PatchMisfit& misfit,
                                const char* format, CheckMagic checkMagic, ReadHead readHead, Run run) {
    misfit = PatchMisfit{};
    PatchReader r(patch);
    Head h;
    CrcFooter footer;
    if (!r.Open()) {
        misfit.strReason = FaultText(format, r.GetFault());
        return false;
    }
    if (!checkMagic(r, misfit.strReason) || !CheckCrcFooter(patch, r.Size(), format, footer, misfit.strReason) ||
        !readHead(r, h, misfit.strReason))
        return false;
    if (!CheckSourceImage(src, h.source, footer.source, misfit)) return false;
    if (!out.SetSize(h.target)) {
        misfit.strReason = ZT(kResultWriteFailed);
        return false;
    }
    return run(r, h, footer.target, misfit.strReason);
}

}  // namespace zolt::patch
