// Making a BPS patch in one pass over both images, front to back: bytes equal to the original's
// at the same place become reads of the original, the rest new bytes, and a byte repeated many
// times a copy of the result made so far. Memory stays bounded for any image size.
#include <algorithm>
#include <vector>

#include "file/ZOLT_Lang.h"
#include "patch/ZOLT_ImagePatch.h"
#include "patch/ZOLT_ImagePatchLayout.h"
#include "patch/ZOLT_PatchStream.h"

namespace zolt::patch {

namespace {

constexpr char kReadOriginal[] = ZT_NOOP("the original image could not be read");
constexpr char kReadModified[] = ZT_NOOP("the modified image could not be read");
// Equal runs shorter than this cost more as an action of their own than as new bytes.
constexpr uint64_t kMinSourceRun = 8;
// A byte repeated this often is sent once and copied.
constexpr size_t kMinRepeat = 32;
// New bytes held before they are sent as one action.
constexpr size_t kMaxLiteral = 1 << 20;

enum Action : uint64_t { kSourceRead = 0, kTargetRead = 1, kSourceCopy = 2, kTargetCopy = 3 };

// Turns the result's bytes, in order, into actions.
class BpsEncoder {
public:
    explicit BpsEncoder(PatchWriter& w) : m_w(w) {}

    // A byte that differs from the original's (or a short equal run's byte).
    bool Literal(uint8_t b) {
        if (m_bRepeat) {
            if (b == m_repByte) {
                ++m_repLen;
                return true;
            }
            if (!EndRepeat()) return false;
        }
        m_tail = !m_lit.empty() && m_lit.back() == b ? m_tail + 1 : 1;
        m_lit.push_back(b);
        if (m_tail == kMinRepeat) {
            // The run's first byte goes as a new byte; the others copy it.
            if (!SendLiteral(m_lit.size() - (kMinRepeat - 1))) return false;
            m_bRepeat = true;
            m_repByte = b;
            m_repFrom = m_made - 1;
            m_repLen = kMinRepeat - 1;
            return true;
        }
        return m_lit.size() < kMaxLiteral || SendLiteral(m_lit.size());
    }

    // len bytes equal to the original's at the same place.
    bool SourceRun(uint64_t len) {
        if (!Flush() || !Head(kSourceRead, len)) return false;
        m_made += len;
        return true;
    }

    bool Flush() {
        if (m_bRepeat) return EndRepeat();
        return m_lit.empty() || SendLiteral(m_lit.size());
    }

private:
    bool Head(Action a, uint64_t len) { return m_w.Varint(((len - 1) << 2) | a); }

    // Sends the first n held bytes; the rest are dropped (a repeat stands for them).
    bool SendLiteral(size_t n) {
        if (!Head(kTargetRead, n) || !m_w.Put(m_lit.data(), n)) return false;
        m_made += n;
        m_lit.clear();
        m_tail = 0;
        return true;
    }

    bool EndRepeat() {
        const bool bBack = m_repFrom < m_tgtAt;
        const uint64_t delta = bBack ? m_tgtAt - m_repFrom : m_repFrom - m_tgtAt;
        if (!Head(kTargetCopy, m_repLen) || !m_w.Varint(delta << 1 | (bBack ? 1 : 0))) return false;
        m_tgtAt = m_repFrom + m_repLen;
        m_made += m_repLen;
        m_bRepeat = false;
        return true;
    }

    PatchWriter& m_w;
    std::vector<uint8_t> m_lit;
    size_t m_tail = 0;  // equal bytes at the end of m_lit
    bool m_bRepeat = false;
    uint8_t m_repByte = 0;
    uint64_t m_repFrom = 0, m_repLen = 0;
    uint64_t m_made = 0;   // result bytes the actions sent so far make
    uint64_t m_tgtAt = 0;  // where the last copy of the result ended
};

// Walks the modified image against the original, piece by piece, feeding the encoder.
class BpsScan {
public:
    BpsScan(ImageBytes& o, ImageBytes& m, BpsEncoder& enc) : m_o(o), m_m(m), m_enc(enc) {}

    bool Run(uint32_t& crcO, uint32_t& crcM, std::string& strError) {
        const uint64_t nO = m_o.Size(), nM = m_m.Size();
        std::vector<uint8_t> bo(kPatchPiece), bm(kPatchPiece);
        _m_CRC32 co, cm;
        for (uint64_t at = 0; at < std::max(nO, nM);) {
            const size_t n = size_t(std::min<uint64_t>(kPatchPiece, std::max(nO, nM) - at));
            const size_t nm = at < nM ? std::min<size_t>(n, size_t(nM - at)) : 0;
            const size_t no = at < nO ? std::min<size_t>(n, size_t(nO - at)) : 0;
            if (no && !m_o.Read(at, bo.data(), no)) return Fail(strError, ZT(kReadOriginal));
            if (nm && !m_m.Read(at, bm.data(), nm)) return Fail(strError, ZT(kReadModified));
            co.Update(bo.data(), uint32_t(no));
            cm.Update(bm.data(), uint32_t(nm));
            if (!Piece(bm.data(), nm, bo.data(), std::min(no, nm))) return Fail(strError, ZT(kPatchWriteFailed));
            at += n;
        }
        if (!EndEqual() || !m_enc.Flush()) return Fail(strError, ZT(kPatchWriteFailed));
        crcO = ~co.m_uState;
        crcM = ~cm.m_uState;
        return true;
    }

private:
    // n modified bytes; the first nBoth have an original byte at the same place.
    bool Piece(const uint8_t* m, size_t n, const uint8_t* o, size_t nBoth) {
        for (size_t i = 0; i < n;) {
            if (i < nBoth && m[i] == o[i]) {
                const size_t j = size_t(std::mismatch(m + i, m + nBoth, o + i).first - m);
                // Only a run too short for an action of its own needs its bytes kept.
                for (size_t k = i; k < j && m_eq + (k - i) < kMinSourceRun; ++k) m_eqBytes[m_eq + (k - i)] = m[k];
                m_eq += j - i;
                i = j;
                continue;
            }
            if (!EndEqual() || !m_enc.Literal(m[i])) return false;
            ++i;
        }
        return true;
    }

    bool EndEqual() {
        const uint64_t len = m_eq;
        m_eq = 0;
        if (len >= kMinSourceRun) return m_enc.SourceRun(len);
        for (uint64_t k = 0; k < len; ++k)
            if (!m_enc.Literal(m_eqBytes[k])) return false;
        return true;
    }

    static bool Fail(std::string& strError, const char* why) {
        strError = why;
        return false;
    }

    ImageBytes& m_o;
    ImageBytes& m_m;
    BpsEncoder& m_enc;
    uint64_t m_eq = 0;  // equal bytes not yet sent
    uint8_t m_eqBytes[kMinSourceRun] = {};
};

}  // namespace

bool MakeBps(ImageBytes& original, ImageBytes& modified, CZOLT_xFile& out, std::string& strError) {
    strError.clear();
    PatchWriter w(out);
    if (!w.Put(kBpsMagic, sizeof kBpsMagic) || !w.Varint(original.Size()) || !w.Varint(modified.Size()) ||
        !w.Varint(0)) {
        strError = ZT(kPatchWriteFailed);
        return false;
    }
    BpsEncoder enc(w);
    uint32_t crcO = 0, crcM = 0;
    if (!BpsScan(original, modified, enc).Run(crcO, crcM, strError)) return false;
    if (!w.Le32(crcO) || !w.Le32(crcM) || !w.Le32(w.Crc()) || !w.Finish()) {
        strError = ZT(kPatchWriteFailed);
        return false;
    }
    return true;
}

}  // namespace zolt::patch
