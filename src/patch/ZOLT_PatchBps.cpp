// BPS: "BPS1", the original's and the result's size, metadata, then actions that make the
// result front to back (copy the original's byte at the same place, take bytes from the patch,
// copy from anywhere in the original, copy from the result made so far), then the CRC-32 of
// the original, of the result and of the patch.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "file/ZOLT_Lang.h"
#include "patch/ZOLT_ImagePatch.h"
#include "patch/ZOLT_ImagePatchLayout.h"
#include "patch/ZOLT_PatchStream.h"

namespace zolt::patch {

namespace {

constexpr char kFormat[] = "BPS";
constexpr char kNoMagic[] = ZT_NOOP("BPS patch is damaged: it does not start with \"BPS1\"");
constexpr char kPastEnd[] = ZT_NOOP("BPS patch is damaged: an action writes past the end of its result");
constexpr char kIncomplete[] = ZT_NOOP("BPS patch is damaged: its actions end before the result is complete");
constexpr char kPastSource[] = ZT_NOOP("BPS patch is damaged: an action reads past the end of the original");
constexpr char kBadCopy[] = ZT_NOOP("BPS patch is damaged: a copy starts outside the bytes it may copy from");
constexpr char kResultCrc[] = ZT_NOOP("BPS patch is damaged: the checksum of its result does not match");
constexpr char kHugeResult[] = ZT_NOOP("BPS patch is damaged: it would make an image of %llu bytes");
// Metadata shown to the user at most; the rest stays in the file.
constexpr uint64_t kMaxMetaShown = 64 * 1024;

enum Action { kSourceRead = 0, kTargetRead = 1, kSourceCopy = 2, kTargetCopy = 3 };

struct BpsHead {
    uint64_t source = 0, target = 0, metaSize = 0, metaAt = 0;
};

bool CheckMagic(PatchReader& r, std::string& strError) {
    char m[sizeof kBpsMagic];
    if (!r.Read(m, sizeof m) || memcmp(m, kBpsMagic, sizeof m) != 0) {
        strError = r.GetFault() == PatchReader::Fault::kIo ? FaultText(kFormat, r.GetFault()) : ZT(kNoMagic);
        return false;
    }
    return true;
}

// Sizes and metadata after the magic; leaves r at the first action, its end before the footer.
bool ReadSizes(PatchReader& r, BpsHead& h, std::string& strError) {
    if (r.Size() < sizeof kBpsMagic + kCrcFooterSize) {
        strError = FaultText(kFormat, PatchReader::Fault::kShort);
        return false;
    }
    r.SetEnd(r.Size() - kCrcFooterSize);
    if (!r.Varint(h.source) || !r.Varint(h.target) || !r.Varint(h.metaSize)) {
        strError = FaultText(kFormat, r.GetFault());
        return false;
    }
    h.metaAt = r.Pos();
    if (!r.Skip(h.metaSize)) {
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

// Moves a copy's offset by a signed step (bit 0 the sign), keeping it within [0, limit].
bool Step(uint64_t& at, uint64_t code, uint64_t limit) {
    const uint64_t delta = code >> 1;
    if (code & 1) {
        if (delta > at) return false;
        at -= delta;
    } else {
        if (at > limit || delta > limit - at) return false;
        at += delta;
    }
    return true;
}

// Makes the result front to back, summing every byte of it in order.
class BpsRun {
public:
    BpsRun(PatchReader& r, ImageBytes& src, TargetSink& out, const BpsHead& h, std::string& strError)
        : m_r(r), m_src(src), m_out(out), m_h(h), m_strError(strError) {}

    bool Run(uint32_t uTargetCrc) {
        while (m_r.Left() > 0) {
            uint64_t data;
            if (!m_r.Varint(data)) return Fault();
            const uint64_t len = (data >> 2) + 1;
            if (len > m_h.target - m_pos) return Fail(ZT(kPastEnd));
            if (!Do(Action(data & 3), len)) return false;
            m_pos += len;
        }
        if (m_pos != m_h.target) return Fail(ZT(kIncomplete));
        if (~m_crc.m_uState != uTargetCrc) return Fail(ZT(kResultCrc));
        return true;
    }

private:
    bool Do(Action a, uint64_t len) {
        uint64_t code = 0;
        switch (a) {
        case kSourceRead:
            // Written although the result holds them already: the result is made whole, in
            // order, so the sink can tell each finished piece that did not change.
            if (m_pos > m_h.source || len > m_h.source - m_pos) return Fail(ZT(kPastSource));
            return FromSource(m_pos, len);
        case kTargetRead:
            return FromPatch(len);
        case kSourceCopy:
            if (!m_r.Varint(code)) return Fault();
            if (!Step(m_srcAt, code, m_h.source) || len > m_h.source - m_srcAt) return Fail(ZT(kBadCopy));
            if (!FromSource(m_srcAt, len)) return false;
            m_srcAt += len;
            return true;
        case kTargetCopy:
            if (!m_r.Varint(code)) return Fault();
            if (!Step(m_tgtAt, code, m_pos) || m_tgtAt >= m_pos) return Fail(ZT(kBadCopy));
            if (!FromResult(m_tgtAt, len)) return false;
            m_tgtAt += len;
            return true;
        }
        return false;
    }

    bool Put(uint64_t at, const uint8_t* p, size_t n) {
        if (!m_out.Write(at, p, n)) return Fail(ZT(kResultWriteFailed));
        m_crc.Update(p, uint32_t(n));
        return true;
    }

    bool FromSource(uint64_t from, uint64_t len) {
        for (uint64_t done = 0; done < len;) {
            const size_t n = size_t(std::min<uint64_t>(kPatchPiece, len - done));
            m_buf.resize(n);
            if (!m_src.Read(from + done, m_buf.data(), n)) return Fail(ZT(kImageReadFailed));
            if (!Put(m_pos + done, m_buf.data(), n)) return false;
            done += n;
        }
        return true;
    }

    bool FromPatch(uint64_t len) {
        for (uint64_t done = 0; done < len;) {
            const uint8_t* p;
            size_t n;
            if (!m_r.Peek(p, n, size_t(std::min<uint64_t>(kPatchPiece, len - done)))) return Fault();
            if (!Put(m_pos + done, p, n)) return false;
            if (!m_r.Skip(n)) return Fault();
            done += n;
        }
        return true;
    }

    // Copies from the result itself. The source may overlap the bytes being made (each byte is
    // copied after the one before it is made): a source close behind repeats as a pattern.
    bool FromResult(uint64_t from, uint64_t len) {
        const uint64_t dist = m_pos - from;
        if (dist < len && dist <= kPatchPiece) return RepeatPattern(from, size_t(dist), len);
        for (uint64_t done = 0; done < len;) {
            const size_t n = size_t(std::min<uint64_t>({kPatchPiece, len - done, dist}));
            m_buf.resize(n);
            if (!m_out.ReadBack(from + done, m_buf.data(), n)) return Fail(ZT(kResultWriteFailed));
            if (!Put(m_pos + done, m_buf.data(), n)) return false;
            done += n;
        }
        return true;
    }

    bool RepeatPattern(uint64_t from, size_t period, uint64_t len) {
        const size_t piece = (kPatchPiece / period) * period;  // each piece starts the pattern anew
        m_buf.resize(piece);
        if (!m_out.ReadBack(from, m_buf.data(), period)) return Fail(ZT(kResultWriteFailed));
        for (size_t i = period; i < piece; ++i) m_buf[i] = m_buf[i - period];
        for (uint64_t done = 0; done < len;) {
            const size_t n = size_t(std::min<uint64_t>(piece, len - done));
            if (!Put(m_pos + done, m_buf.data(), n)) return false;
            done += n;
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
    const BpsHead& m_h;
    uint64_t m_pos = 0, m_srcAt = 0, m_tgtAt = 0;
    _m_CRC32 m_crc;
    std::vector<uint8_t> m_buf;
    std::string& m_strError;
};

}  // namespace

bool ApplyBps(CZOLT_xFile& patch, ImageBytes& src, TargetSink& out, PatchMisfit& misfit) {
    return ApplyChecked<BpsHead>(patch, src, out, misfit, kFormat, CheckMagic, ReadSizes,
                            [&](PatchReader& r, const BpsHead& h, uint32_t uTargetCrc, std::string& strError) {
                                return BpsRun(r, src, out, h, strError).Run(uTargetCrc);
                            });
}

bool ReadBpsInfo(PatchReader& r, PatchInfo& info, std::string& strError) {
    info.kind = PatchKind::kBps;
    BpsHead h;
    if (!CheckMagic(r, strError) || !ReadSizes(r, h, strError)) return false;
    info.bSourceSizeKnown = info.bTargetSizeKnown = true;
    info.nSourceSize = h.source;
    info.nTargetSize = h.target;
    info.strMeta.resize(size_t(std::min(h.metaSize, kMaxMetaShown)));
    r.Seek(h.metaAt);
    if (!r.Read(info.strMeta.data(), info.strMeta.size())) {
        strError = FaultText(kFormat, r.GetFault());
        return false;
    }
    return true;
}

}  // namespace zolt::patch
