// IPS: "PATCH", records of a 3-byte offset, a 2-byte size and the bytes (size 0: a run of one
// value), "EOF", and optionally the result's size in 3 bytes. Big-endian throughout. The format
// carries no checksum: any image takes the patch.
#include <algorithm>
#include <cstring>
#include <vector>

#include "file/ZOLT_Lang.h"
#include "patch/ZOLT_ImagePatch.h"
#include "patch/ZOLT_ImagePatchLayout.h"
#include "patch/ZOLT_PatchStream.h"

namespace zolt::patch {

namespace {

constexpr char kFormat[] = "IPS";
constexpr char kNoMagic[] = ZT_NOOP("IPS patch is damaged: it does not start with \"PATCH\"");
constexpr char kTrailing[] = ZT_NOOP("IPS patch is damaged: unexpected bytes follow its end marker");

uint32_t Be24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }

struct IpsRecord {
    uint32_t offset = 0;
    uint32_t size = 0;  // bytes the record covers
    bool bRun = false;
    uint8_t value = 0;  // of a run
};

// Reads the next record's head (leaving r at its data); false at the end marker or on damage.
bool NextRecord(PatchReader& r, IpsRecord& rec, bool& bEnd) {
    uint8_t b[3];
    bEnd = false;
    if (!r.Read(b, 3)) return false;
    if (memcmp(b, kIpsEnd, 3) == 0) {
        bEnd = true;
        return false;
    }
    uint8_t s[2];
    if (!r.Read(s, 2)) return false;
    rec.offset = Be24(b);
    rec.size = uint32_t(s[0]) << 8 | s[1];
    rec.bRun = rec.size == 0;
    if (rec.bRun) {
        uint8_t run[3];
        if (!r.Read(run, 3)) return false;
        rec.size = uint32_t(run[0]) << 8 | run[1];
        rec.value = run[2];
    }
    return true;
}

// Walks every record: the end of the last byte any writes, and the size the result is cut to.
bool Survey(PatchReader& r, uint64_t& maxEnd, bool& bTruncate, uint64_t& nTruncate, std::string& strError) {
    IpsRecord rec;
    bool bEnd = false;
    maxEnd = 0;
    while (NextRecord(r, rec, bEnd)) {
        if (!rec.bRun && !r.Skip(rec.size)) break;
        if (rec.size) maxEnd = std::max<uint64_t>(maxEnd, uint64_t(rec.offset) + rec.size);
    }
    if (!bEnd) {
        strError = FaultText(kFormat, r.GetFault());
        return false;
    }
    bTruncate = r.Left() == 3;
    if (bTruncate) {
        uint8_t b[3];
        if (!r.Read(b, 3)) {
            strError = FaultText(kFormat, r.GetFault());
            return false;
        }
        nTruncate = Be24(b);
    } else if (r.Left() != 0) {
        strError = ZT(kTrailing);
        return false;
    }
    return true;
}

bool CheckMagic(PatchReader& r, std::string& strError) {
    char m[sizeof kIpsMagic];
    if (!r.Read(m, sizeof m) || memcmp(m, kIpsMagic, sizeof m) != 0) {
        strError = r.GetFault() == PatchReader::Fault::kIo ? FaultText(kFormat, r.GetFault()) : ZT(kNoMagic);
        return false;
    }
    return true;
}

// Writes one record, clipped to the result's size.
bool WriteRecord(PatchReader& r, TargetSink& out, const IpsRecord& rec, uint64_t nResult, std::vector<uint8_t>& buf,
                 std::string& strError) {
    uint64_t at = rec.offset;
    uint64_t left = rec.size;
    if (rec.bRun) buf.assign(std::min<size_t>(left, kPatchPiece), rec.value);
    while (left > 0) {
        const size_t n = size_t(std::min<uint64_t>(left, kPatchPiece));
        if (!rec.bRun) {
            buf.resize(n);
            if (!r.Read(buf.data(), n)) {
                strError = FaultText(kFormat, r.GetFault());
                return false;
            }
        }
        const uint8_t* p = buf.data();
        const uint64_t keep = at < nResult ? std::min<uint64_t>(n, nResult - at) : 0;
        if (keep && !out.Write(at, p, size_t(keep))) {
            strError = ZT(kResultWriteFailed);
            return false;
        }
        at += n;
        left -= n;
    }
    return true;
}

}  // namespace

bool ApplyIps(CZOLT_xFile& patch, ImageBytes& src, TargetSink& out, PatchMisfit& misfit) {
    misfit = PatchMisfit{};
    PatchReader r(patch);
    if (!r.Open()) {
        misfit.strReason = FaultText(kFormat, r.GetFault());
        return false;
    }
    uint64_t maxEnd = 0, nTruncate = 0;
    bool bTruncate = false;
    if (!CheckMagic(r, misfit.strReason) || !Survey(r, maxEnd, bTruncate, nTruncate, misfit.strReason))
        return false;
    const uint64_t nResult = bTruncate ? nTruncate : std::max(src.Size(), maxEnd);
    if (!out.SetSize(nResult)) {
        misfit.strReason = ZT(kResultWriteFailed);
        return false;
    }
    r.Seek(sizeof kIpsMagic);
    std::vector<uint8_t> buf;
    IpsRecord rec;
    bool bEnd = false;
    while (NextRecord(r, rec, bEnd)) {
        if (!WriteRecord(r, out, rec, nResult, buf, misfit.strReason)) return false;
    }
    if (!bEnd) {
        misfit.strReason = FaultText(kFormat, r.GetFault());
        return false;
    }
    return true;
}

bool ReadIpsInfo(PatchReader& r, PatchInfo& info, std::string& strError) {
    info.kind = PatchKind::kIps;
    uint64_t maxEnd = 0, nTruncate = 0;
    bool bTruncate = false;
    if (!CheckMagic(r, strError) || !Survey(r, maxEnd, bTruncate, nTruncate, strError)) return false;
    if (bTruncate) {
        info.bTargetSizeKnown = true;
        info.nTargetSize = nTruncate;
    }
    return true;
}

}  // namespace zolt::patch
