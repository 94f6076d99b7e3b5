// PPF, versions 1 to 3: a header naming the version, a description and (2, 3) a block of the
// original kept for identification, then records of an offset, a length and the new bytes
// (3: followed by the original's bytes when the patch carries them). A text may follow the
// records. The checks the format carries (original's size, block, original's bytes) are all
// made, and every place that differs is gathered, so the caller can name each file it touches.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "file/ZOLT_Lang.h"
#include "file/ZOLT_xFile.h"
#include "patch/ZOLT_ImagePatch.h"
#include "patch/ZOLT_ImagePatchLayout.h"
#include "patch/ZOLT_PatchFormat.h"
#include "patch/ZOLT_PatchStream.h"

namespace zolt::patch {

namespace {

constexpr char kFormat[] = "PPF";
constexpr char kNoMagic[] = ZT_NOOP("PPF patch is damaged: it does not start with \"PPF10\", \"PPF20\" or \"PPF30\"");
constexpr char kBadEncoding[] = ZT_NOOP("PPF patch is damaged: its version and encoding bytes disagree");
constexpr char kBadImageType[] = ZT_NOOP("PPF patch is damaged: its image type is neither BIN nor GI");
constexpr char kHugeResult[] = ZT_NOOP("PPF patch is damaged: a record lies at byte %llu, past any image");
constexpr char kBlockDiffers[] = ZT_NOOP("block check differs at bytes %s: the image is not the one this patch was made for");
constexpr char kUndoDiffers[] =
    ZT_NOOP("the image differs at bytes %s (%zu places in all) from the original this patch was made for");

struct PpfHeader {
    int version = 0;
    std::string desc;
    bool bSizeKnown = false;
    uint64_t nSourceSize = 0;
    bool bBlock = false;
    uint64_t blockAt = 0;
    uint8_t block[kPpfBlockSize] = {};
    bool bUndo = false;
    uint64_t recordsAt = 0;
};

struct PpfRecord {
    uint64_t offset = 0;
    uint32_t len = 0;
    bool bRun = false;  // version 1: len copies of value
    uint8_t value = 0;
};

std::string TrimDesc(const char* p, size_t n) {
    std::string s(p, strnlen(p, n));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.pop_back();
    return s;
}

bool Damaged(std::string& strError, PatchReader& r) {
    strError = FaultText(kFormat, r.GetFault());
    return false;
}

bool ReadVersionFields(PatchReader& r, PpfHeader& h, std::string& strError) {
    if (h.version == 2) {
        Ppf2Ident id;
        if (!r.Read(&id, sizeof id)) return Damaged(strError, r);
        h.bSizeKnown = true;
        h.nSourceSize = GetLE32(id.sourceSize);
        h.bBlock = true;
        h.blockAt = kPpfBlockAtBin;
        memcpy(h.block, id.block, sizeof h.block);
    } else if (h.version == 3) {
        Ppf3Flags f;
        if (!r.Read(&f, sizeof f)) return Damaged(strError, r);
        if (f.imageType != kPpfImageBin && f.imageType != kPpfImageGi) {
            strError = ZT(kBadImageType);
            return false;
        }
        h.blockAt = f.imageType == kPpfImageGi ? kPpfBlockAtGi : kPpfBlockAtBin;
        h.bBlock = f.blockCheck != 0;
        h.bUndo = f.undo != 0;
        if (h.bBlock && !r.Read(h.block, sizeof h.block)) return Damaged(strError, r);
    }
    return true;
}

// Where the trailing text begins, when the patch ends with one.
uint64_t TextStart(PatchReader& r, const PpfHeader& h) {
    const uint64_t size = r.Size();
    const size_t lenBytes = h.version == 2 ? 4 : 2;
    const uint64_t frame = kPpfDizBeginSize + kPpfDizEndSize + lenBytes;
    if (h.version < 2 || size < h.recordsAt + frame) return size;
    uint8_t tail[kPpfDizEndSize + 4];
    r.Seek(size - kPpfDizEndSize - lenBytes);
    if (!r.Read(tail, kPpfDizEndSize + lenBytes) || memcmp(tail, kPpfDizEnd, kPpfDizEndSize) != 0) return size;
    const uint64_t textLen = lenBytes == 4 ? GetLE32(tail + kPpfDizEndSize) : GetLE16(tail + kPpfDizEndSize);
    char begin[kPpfDizBeginSize];
    if (textLen <= size - h.recordsAt - frame) {
        const uint64_t at = size - frame - textLen;
        r.Seek(at);
        if (r.Read(begin, sizeof begin) && memcmp(begin, kPpfDizBegin, sizeof begin) == 0) return at;
    }
    // A length that does not lead to the begin marker: look for the marker in the longest text.
    const uint64_t from = std::max(h.recordsAt, size - std::min(size, frame + kPpfDizMaxText));
    std::vector<uint8_t> window(size_t(size - from));
    r.Seek(from);
    if (!r.Read(window.data(), window.size())) return size;
    for (size_t i = window.size() - size_t(frame) + 1; i-- > 0;) {
        if (memcmp(window.data() + i, kPpfDizBegin, kPpfDizBeginSize) == 0) return from + i;
    }
    return size;
}

// The header; leaves r at the first record with its end before any trailing text.
bool ReadHeader(PatchReader& r, PpfHeader& h, std::string& strError) {
    PpfHead head;
    if (!r.Read(&head, sizeof head)) return Damaged(strError, r);
    if (memcmp(head.magic, kPpfMagic, sizeof kPpfMagic) != 0 || head.magic[3] < '1' || head.magic[3] > '3' ||
        head.magic[4] != '0') {
        strError = ZT(kNoMagic);
        return false;
    }
    h.version = head.magic[3] - '0';
    if (head.encoding != h.version - 1) {
        strError = ZT(kBadEncoding);
        return false;
    }
    h.desc = TrimDesc(head.desc, sizeof head.desc);
    if (!ReadVersionFields(r, h, strError)) return false;
    h.recordsAt = r.Pos();
    const uint64_t end = TextStart(r, h);
    r.SetEnd(end);
    r.Seek(h.recordsAt);
    return true;
}

// The next record's head, leaving r at its new bytes.
bool NextRecord(PatchReader& r, const PpfHeader& h, PpfRecord& rec, std::string& strError) {
    uint8_t b[8] = {};
    const size_t offBytes = h.version == 3 ? 8 : 4;
    uint8_t len;
    if (!r.Read(b, offBytes) || !r.Byte(len)) return Damaged(strError, r);
    rec.offset = GetLE64(b);
    rec.len = len;
    rec.bRun = h.version == 1 && len == 0;
    if (rec.bRun) {
        uint8_t run[2];
        if (!r.Read(run, 2)) return Damaged(strError, r);
        rec.value = run[0];
        rec.len = run[1];
    }
    if (rec.offset > kMaxResultSize) {
        char s[128];
        snprintf(s, sizeof s, ZT(kHugeResult), (unsigned long long)rec.offset);
        strError = s;
        return false;
    }
    return true;
}

uint64_t RecordBytes(const PpfHeader& h, const PpfRecord& rec) {
    return rec.bRun ? 0 : uint64_t(rec.len) * (h.bUndo ? 2 : 1);
}

// Walks the records: the end of the last byte any of them writes.
bool Survey(PatchReader& r, const PpfHeader& h, uint64_t& maxEnd, std::string& strError) {
    PpfRecord rec;
    maxEnd = 0;
    while (r.Left() > 0) {
        if (!NextRecord(r, h, rec, strError)) return false;
        if (!r.Skip(RecordBytes(h, rec))) return Damaged(strError, r);
        if (rec.len) maxEnd = std::max(maxEnd, rec.offset + rec.len);
    }
    r.Seek(h.recordsAt);
    return true;
}

}  // namespace

bool ApplyPpf(CZOLT_xFile& patch, ImageBytes& src, TargetSink& out, PatchMisfit& misfit) {
    misfit = PatchMisfit{};
    PatchReader r(patch);
    PpfHeader h;
    uint64_t maxEnd = 0;
    if (!r.Open()) return Damaged(misfit.strReason, r);
    if (!ReadHeader(r, h, misfit.strReason) || !Survey(r, h, maxEnd, misfit.strReason)) return false;
    const uint64_t have = src.Size();
    if (h.bSizeKnown && have != h.nSourceSize) {
        misfit.strReason = SizeMismatchText(have, h.nSourceSize);
        misfit.bImageDiffers = misfit.bSourceSizeKnown = true;
        misfit.nSourceSize = h.nSourceSize;
    }
    if (h.bBlock) {
        uint8_t block[kPpfBlockSize];
        if (!src.Read(h.blockAt, block, sizeof block)) {
            misfit.strReason = ZT(kImageReadFailed);
            return false;
        }
        if (memcmp(block, h.block, sizeof block) != 0) {
            AddRange(misfit.ranges, h.blockAt, kPpfBlockSize);
            if (misfit.strReason.empty()) {
                char s[160];
                snprintf(s, sizeof s, ZT(kBlockDiffers), HexRange(h.blockAt, kPpfBlockSize).c_str());
                misfit.strReason = s;
            }
            misfit.bImageDiffers = true;
        }
    }
    if (!out.SetSize(std::max(have, maxEnd))) {
        misfit.strReason = ZT(kResultWriteFailed);
        return false;
    }
    uint8_t data[255], undo[255], orig[255];
    size_t nDiffer = 0;
    std::pair<uint64_t, uint64_t> first{};
    PpfRecord rec;
    while (r.Left() > 0) {
        if (!NextRecord(r, h, rec, misfit.strReason)) return false;
        if (rec.bRun) {
            memset(data, rec.value, rec.len);
        } else if (!r.Read(data, rec.len) || (h.bUndo && !r.Read(undo, rec.len))) {
            return Damaged(misfit.strReason, r);
        }
        // The kept original's bytes are checked where the image has them (zeros past its end
        // are what the result starts from, whatever the patch kept there).
        const size_t inImage = rec.offset < have ? size_t(std::min<uint64_t>(rec.len, have - rec.offset)) : 0;
        if (h.bUndo && inImage > 0) {
            if (!src.Read(rec.offset, orig, inImage)) {
                misfit.strReason = ZT(kImageReadFailed);
                return false;
            }
            if (memcmp(orig, undo, inImage) != 0) {
                if (nDiffer++ == 0) first = {rec.offset, rec.len};
                AddRange(misfit.ranges, rec.offset, rec.len);
            }
        }
        if (rec.len && !out.Write(rec.offset, data, rec.len)) {
            misfit.strReason = ZT(kResultWriteFailed);
            return false;
        }
    }
    if (nDiffer > 0) {
        misfit.bImageDiffers = true;
        if (misfit.strReason.empty()) {
            char s[200];
            snprintf(s, sizeof s, ZT(kUndoDiffers), HexRange(first.first, first.second).c_str(), nDiffer);
            misfit.strReason = s;
        }
    }
    std::sort(misfit.ranges.begin(), misfit.ranges.end());
    std::vector<std::pair<uint64_t, uint64_t>> merged;
    for (const auto& [at, len] : misfit.ranges) AddRange(merged, at, len);
    misfit.ranges = std::move(merged);
    return !misfit.bImageDiffers;
}

bool ReadPpfInfo(PatchReader& r, PatchInfo& info, std::string& strError) {
    info.kind = PatchKind::kPpf;
    PpfHeader h;
    if (!ReadHeader(r, h, strError)) return false;
    info.strMeta = h.desc;
    info.bSourceSizeKnown = h.bSizeKnown;
    info.nSourceSize = h.nSourceSize;
    return true;
}

}  // namespace zolt::patch
