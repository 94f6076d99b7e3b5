#pragma once
// Whole-image patches in the formats patches are shipped in (VCDIFF, BPS, UPS, IPS, PPF): each
// reader turns a patch and the bytes it was made against into the bytes it makes. A reader
// writes nothing itself: it reads the original through ImageBytes and hands the result to a
// TargetSink, which decides what reaches the image (only what changed, and only after every
// check the format carries has passed).
#include <cstdint>
#include <string>
#include <vector>

class CZOLT_xFile;

namespace zolt::patch {

// The bytes a patch applies to: the image as its user sees it (the raw file of a raw image,
// the decoded ISO of a compressed one).
class ImageBytes {
public:
    virtual ~ImageBytes() = default;
    virtual uint64_t Size() = 0;
    // n bytes from off; bytes past Size() read as zero. False on a read failure.
    [[nodiscard]] virtual bool Read(uint64_t off, uint8_t* p, size_t n) = 0;
};

// Where a patch puts the bytes it makes. Until a byte is written the target holds the original's
// byte at that offset (zero past its end), so formats that patch in place write only their
// records and formats that rebuild the whole image write every byte.
class TargetSink {
public:
    virtual ~TargetSink() = default;
    // The target's size in bytes, set before any write (and again when a format cuts it).
    [[nodiscard]] virtual bool SetSize(uint64_t nSize) = 0;
    [[nodiscard]] virtual bool Write(uint64_t off, const uint8_t* p, size_t n) = 0;
    // Target bytes as they stand now (a format that copies from what it made already).
    [[nodiscard]] virtual bool ReadBack(uint64_t off, uint8_t* p, size_t n) = 0;
};

enum class PatchKind { kUnknown, kZopk, kVcdiff, kBps, kUps, kIps, kPpf };

// What the first bytes of a patch file say it is (at least 8 bytes, fewer for a tiny file).
PatchKind SniffPatch(const uint8_t* pHead, size_t n);
const char* PatchKindName(PatchKind kind);  // "xdelta (VCDIFF)", "BPS", ...
// A patch of the whole image's bytes (every kind but zopk; an unknown file is taken for a
// damaged zopk, whose reader says what it lacks).
inline bool IsImagePatch(PatchKind kind) { return kind != PatchKind::kUnknown && kind != PatchKind::kZopk; }

// Why a patch does not fit the image, in terms its caller can map back to files.
struct PatchMisfit {
    std::string strReason;  // one line, in English or the format's own words
    // Byte ranges of the original (first, length) known to differ from what the patch expects.
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    // The original's size the patch was made for, when the format records it.
    bool bSourceSizeKnown = false;
    uint64_t nSourceSize = 0;
    bool bImageDiffers = false;  // the patch is sound; the image is not the one it was made for
};

// What a patch file says about itself, read without the image.
struct PatchInfo {
    PatchKind kind = PatchKind::kUnknown;
    bool bSourceSizeKnown = false;
    uint64_t nSourceSize = 0;
    bool bTargetSizeKnown = false;
    uint64_t nTargetSize = 0;
    std::string strMeta;  // BPS metadata, PPF description: text that may name the game
};

// Each applies the whole patch: true when every byte is made and every check the format carries
// passed. False with misfit filled: a damaged patch (strReason only), or an image the patch was
// not made for (bImageDiffers, and ranges where the format can tell).
[[nodiscard]] bool ApplyIps(CZOLT_xFile& patch, ImageBytes& src, TargetSink& out, PatchMisfit& misfit);
[[nodiscard]] bool ApplyUps(CZOLT_xFile& patch, ImageBytes& src, TargetSink& out, PatchMisfit& misfit);
[[nodiscard]] bool ApplyBps(CZOLT_xFile& patch, ImageBytes& src, TargetSink& out, PatchMisfit& misfit);
[[nodiscard]] bool ApplyPpf(CZOLT_xFile& patch, ImageBytes& src, TargetSink& out, PatchMisfit& misfit);
[[nodiscard]] bool ApplyVcdiff(CZOLT_xFile& patch, ImageBytes& src, TargetSink& out, PatchMisfit& misfit);
// The application header of a VCDIFF patch (xdelta3 writes the names of the files it was made
// from there) as strMeta.
[[nodiscard]] bool ReadVcdiffInfo(CZOLT_xFile& patch, PatchInfo& info, std::string& strError);
// Dispatch by SniffPatch (the zopk kind is not a whole-image patch: false).
[[nodiscard]] bool ApplyImagePatch(PatchKind kind, CZOLT_xFile& patch, ImageBytes& src, TargetSink& out,
                                   PatchMisfit& misfit);
// Reads the header of a patch of any of the kinds above. False when it is not one of them or
// its header is damaged (strError says which).
[[nodiscard]] bool ReadPatchInfo(CZOLT_xFile& patch, PatchInfo& info, std::string& strError);

// Patch creation: original -> modified, written to out from its start. False with the reason.
[[nodiscard]] bool MakeBps(ImageBytes& original, ImageBytes& modified, CZOLT_xFile& out, std::string& strError);
[[nodiscard]] bool MakePpf(ImageBytes& original, ImageBytes& modified, CZOLT_xFile& out, std::string& strError);
// VCDIFF as xdelta3 writes it at its level 9. Its secondary compressor: lzma by default (as
// xdelta3's own default, and the smallest), djw or fgk, or none (every VCDIFF applier reads that).
enum class Secondary { kLzma, kDjw, kFgk, kNone };
[[nodiscard]] bool SecondaryNamed(const std::string& strName, Secondary& out);
[[nodiscard]] bool MakeVcdiff(ImageBytes& original, ImageBytes& modified, CZOLT_xFile& out, std::string& strError,
                              Secondary secondary = Secondary::kLzma);

}  // namespace zolt::patch
