// UPS: "UPS1", the original's and the result's size, then hunks (a skip, then bytes XORed onto
// the original up to and including a zero byte), then the CRC-32 of the original, of the result
// and of the patch. Bytes past either image's end count as zero.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "file/ZOLT_Lang.h"
#include "patch/ZOLT_ImagePatch.h"
#include "patch/ZOLT_ImagePatchLayout.h"
#include "patch/ZOLT_PatchStream.h"

namespace zolt::patch {

namespace {

constexpr char kFormat[] = "UPS";
constexpr char kNoMagic[] = ZT_NOOP("UPS patch is damaged: it does not start with \"UPS1\"");
constexpr char kPastEnd[] = ZT_NOOP("UPS patch is damaged: a change lies past the end of both images");
constexpr char kOpenHunk[] = ZT_NOOP("UPS patch is damaged: its last change has no end");
constexpr char kResultCrc[] = ZT_NOOP("UPS patch is damaged: the checksum of its result does not match");
constexpr char kHugeResult[] = ZT_NOOP("UPS patch is damaged: it would make an image of %llu bytes");

struct UpsHead {
    uint64_t source = 0, target = 0;
};

bool CheckMagic(PatchReader& r, std::string& strError) {
    char m[sizeof kUpsMagic];
    if (!r.Read(m, sizeof m) || memcmp(m, kUpsMagic, sizeof m) != 0) {
        strError = r.GetFault() == PatchReader::Fault::kIo ? FaultText(kFormat, r.GetFault()) : ZT(kNoMagic);
        return false;
    }
    return true;
}

// The sizes after the magic; leaves r at the first hunk with its end before the footer.
bool ReadSizes(PatchReader& r, UpsHead& h, std::string& strError) {
    if (r.Size() < sizeof kUpsMagic + kCrcFooterSize) {
        strError = FaultText(kFormat, PatchReader::Fault::kShort);
        return false;
    }
    r.SetEnd(r.Size() - kCrcFooterSize);
    if (!r.Varint(h.source) || !r.Varint(h.target)) {
        strError = FaultText(kFormat, r.GetFault());
        return false;
    }
    if (h.target > kMaxResultSize) {
        char s[128];
        snprintf(s, sizeof s, ZT(kHugeResult), (unsigned long long)h.target);
        strError = s;
        return false;
    }
    return true;
}

// Makes the result: writes the changed bytes and sums every byte of the result in order.
class UpsRun {
public:
    UpsRun(PatchReader& r, ImageBytes& src, TargetSink& out, const UpsHead& h, std::string& strError)
        : m_r(r), m_src(src), m_out(out), m_nTarget(h.target), m_nLimit(std::max(h.source, h.target)),
          m_strError(strError) {}

    bool Run(uint32_t uTargetCrc) {
        uint64_t pos = 0;
        while (m_r.Left() > 0) {
            uint64_t skip;
            if (!m_r.Varint(skip)) return Fault();
            if (skip > std::numeric_limits<uint64_t>::max() - 1 - pos) return Fail(ZT(kPastEnd));
            pos += skip;
            if (!Hunk(pos)) return false;
        }
        if (!SumUpTo(m_nTarget)) return false;
        if (~m_crc.m_uState != uTargetCrc) return Fail(ZT(kResultCrc));
        return true;
    }

private:
    // XOR bytes from pos up to the zero that ends them; pos ends past that zero.
    bool Hunk(uint64_t& pos) {
        for (;;) {
            const uint8_t* p;
            size_t n;
            if (!m_r.Peek(p, n, kPatchPiece))
                return m_r.GetFault() == PatchReader::Fault::kShort ? Fail(ZT(kOpenHunk)) : Fault();
            const auto* zero = static_cast<const uint8_t*>(memchr(p, 0, n));
            const size_t run = zero ? size_t(zero - p) : n;
            if (run > 0 && !XorRun(pos, p, run)) return false;
            pos += run;
            if (!m_r.Skip(run + (zero ? 1 : 0))) return Fault();
            if (zero) {
                ++pos;  // the zero leaves its byte as it was
                return true;
            }
        }
    }

    bool XorRun(uint64_t pos, const uint8_t* x, size_t n) {
        if (pos > m_nLimit || n > m_nLimit - pos) return Fail(ZT(kPastEnd));
        if (!SumUpTo(pos)) return false;
        const size_t keep = pos < m_nTarget ? size_t(std::min<uint64_t>(n, m_nTarget - pos)) : 0;
        if (keep == 0) return true;
        m_buf.resize(keep);
        if (!m_src.Read(pos, m_buf.data(), keep)) return Fail(ZT(kImageReadFailed));
        for (size_t i = 0; i < keep; ++i) m_buf[i] ^= x[i];
        if (!m_out.Write(pos, m_buf.data(), keep)) return Fail(ZT(kResultWriteFailed));
        m_crc.Update(m_buf.data(), uint32_t(keep));
        m_summed = pos + keep;
        return true;
    }

    // Sums the result's unchanged bytes up to end (they are the original's).
    bool SumUpTo(uint64_t end) {
        end = std::min(end, m_nTarget);
        while (m_summed < end) {
            const size_t n = size_t(std::min<uint64_t>(kPatchPiece, end - m_summed));
            m_buf.resize(n);
            if (!m_src.Read(m_summed, m_buf.data(), n)) return Fail(ZT(kImageReadFailed));
            m_crc.Update(m_buf.data(), uint32_t(n));
            m_summed += n;
        }
        return true;
    }

    bool Fail(const char* why) {
        m_strError = why;
        return false;
    }
    bool Fault() {
        m_strError = FaultText(kFormat, m_r.GetFault());
        return false;
    }

    PatchReader& m_r;
    ImageBytes& m_src;
    TargetSink& m_out;
    uint64_t m_nTarget, m_nLimit;
    uint64_t m_summed = 0;
    _m_CRC32 m_crc;
    std::vector<uint8_t> m_buf;
    std::string& m_strError;
};

}  // namespace

bool ApplyUps(CZOLT_xFile& patch, ImageBytes& src, TargetSink& out, PatchMisfit& misfit) {
    return ApplyChecked<UpsHead>(patch, src, out, misfit, kFormat, CheckMagic, ReadSizes,
                            [&](PatchReader& r, const UpsHead& h, uint32_t uTargetCrc, std::string& strError) {
                                return UpsRun(r, src, out, h, strError).Run(uTargetCrc);
                            });
}

bool ReadUpsInfo(PatchReader& r, PatchInfo& info, std::string& strError) {
    info.kind = PatchKind::kUps;
    UpsHead h;
    if (!CheckMagic(r, strError) || !ReadSizes(r, h, strError)) return false;
    info.bSourceSizeKnown = info.bTargetSizeKnown = true;
    info.nSourceSize = h.source;
    info.nTargetSize = h.target;
    return true;
}

}  // namespace zolt::patch
