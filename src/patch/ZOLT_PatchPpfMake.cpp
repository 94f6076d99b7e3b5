// Making a PPF 3.0 patch: records of up to 255 bytes over each run that differs, each with the
// original's bytes, so that applying it can tell a wrong image; runs a few equal bytes apart
// share a record. PPF cannot shrink an image; growth is written as records past the original's
// end (where the result starts as zeros, so only bytes that are not zero and the last are sent).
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

constexpr char kReadOriginal[] = ZT_NOOP("the original image could not be read");
constexpr char kReadModified[] = ZT_NOOP("the modified image could not be read");
constexpr char kCannotShrink[] =
    ZT_NOOP("PPF cannot make an image smaller: the modified image is %llu bytes smaller than the original");
constexpr char kDescription[] = "ZOLT_UMD patch";
constexpr size_t kMaxRecord = 255;
// A record's head is 9 bytes; equal bytes inside a record cost 2 each (new and original), so
// up to 4 of them are cheaper than starting a new record.
constexpr size_t kMaxGap = 4;

// Collects differing bytes into records and writes each when it is complete.
class PpfRecords {
public:
    explicit PpfRecords(PatchWriter& w) : m_w(w) {}

    bool Open() const { return m_bOpen; }

    bool Differs(uint64_t pos, uint8_t m, uint8_t o) {
        if (m_bOpen && m_gap > 0) {
            if (m_len + m_gap + 1 <= kMaxRecord) {
                for (size_t k = 0; k < m_gap; ++k) Append(m_gapNew[k], m_gapOld[k]);
                m_gap = 0;
            } else if (!Close()) {
                return false;
            }
        }
        if (!m_bOpen) {
            m_bOpen = true;
            m_start = pos;
            m_len = 0;
        }
        Append(m, o);
        return m_len < kMaxRecord || Close();
    }

    bool Same(uint8_t m, uint8_t o) {
        if (!m_bOpen) return true;
        if (m_gap == kMaxGap) return Close();
        m_gapNew[m_gap] = m;
        m_gapOld[m_gap] = o;
        ++m_gap;
        return true;
    }

    bool Close() {
        if (!m_bOpen) return true;
        m_bOpen = false;
        m_gap = 0;
        return m_w.Le64(m_start) && m_w.Byte(uint8_t(m_len)) && m_w.Put(m_new, m_len) && m_w.Put(m_old, m_len);
    }

private:
    void Append(uint8_t m, uint8_t o) {
        m_new[m_len] = m;
        m_old[m_len] = o;
        ++m_len;
    }

    PatchWriter& m_w;
    bool m_bOpen = false;
    uint64_t m_start = 0;
    size_t m_len = 0, m_gap = 0;
    uint8_t m_new[kMaxRecord] = {}, m_old[kMaxRecord] = {};
    uint8_t m_gapNew[kMaxGap] = {}, m_gapOld[kMaxGap] = {};
};

bool WriteHeader(PatchWriter& w, ImageBytes& original, std::string& strError) {
    PpfHead head;
    memcpy(head.magic, "PPF30", sizeof head.magic);
    head.encoding = 2;
    memset(head.desc, ' ', sizeof head.desc);
    memcpy(head.desc, kDescription, sizeof kDescription - 1);
    // The block is checked only where the original has it whole.
    const bool bBlock = original.Size() >= kPpfBlockAtBin + kPpfBlockSize;
    const Ppf3Flags flags{kPpfImageBin, uint8_t(bBlock ? 1 : 0), 1, 0};
    uint8_t block[kPpfBlockSize];
    if (bBlock && !original.Read(kPpfBlockAtBin, block, sizeof block)) {
        strError = ZT(kReadOriginal);
        return false;
    }
    if (!w.Put(&head, sizeof head) || !w.Put(&flags, sizeof flags) || (bBlock && !w.Put(block, sizeof block))) {
        strError = ZT(kPatchWriteFailed);
        return false;
    }
    return true;
}

// n modified bytes from at; the first nBoth have an original byte at the same place.
bool Piece(PpfRecords& rec, uint64_t at, const uint8_t* m, size_t n, const uint8_t* o, size_t nBoth, uint64_t nM) {
    for (size_t i = 0; i < n;) {
        if (i < nBoth) {
            if (!rec.Open()) {
                // Skip the equal stretch in one go.
                const size_t j = size_t(std::mismatch(m + i, m + nBoth, o + i).first - m);
                if (j > i) {
                    i = j;
                    continue;
                }
            }
            if (!(m[i] != o[i] ? rec.Differs(at + i, m[i], o[i]) : rec.Same(m[i], o[i]))) return false;
        } else {
            const bool bSend = m[i] != 0 || at + i + 1 == nM;
            if (!(bSend ? rec.Differs(at + i, m[i], 0) : rec.Same(m[i], 0))) return false;
        }
        ++i;
    }
    return true;
}

}  // namespace

bool MakePpf(ImageBytes& original, ImageBytes& modified, CZOLT_xFile& out, std::string& strError) {
    strError.clear();
    const uint64_t nO = original.Size(), nM = modified.Size();
    if (nM < nO) {
        char s[160];
        snprintf(s, sizeof s, ZT(kCannotShrink), (unsigned long long)(nO - nM));
        strError = s;
        return false;
    }
    PatchWriter w(out);
    if (!WriteHeader(w, original, strError)) return false;
    PpfRecords rec(w);
    std::vector<uint8_t> bo(kPatchPiece), bm(kPatchPiece);
    for (uint64_t at = 0; at < nM;) {
        const size_t n = size_t(std::min<uint64_t>(kPatchPiece, nM - at));
        const size_t no = at < nO ? std::min<size_t>(n, size_t(nO - at)) : 0;
        if (!modified.Read(at, bm.data(), n)) {
            strError = ZT(kReadModified);
            return false;
        }
        if (no && !original.Read(at, bo.data(), no)) {
            strError = ZT(kReadOriginal);
            return false;
        }
        if (!Piece(rec, at, bm.data(), n, bo.data(), no, nM)) {
            strError = ZT(kPatchWriteFailed);
            return false;
        }
        at += n;
    }
    if (!rec.Close() || !w.Finish()) {
        strError = ZT(kPatchWriteFailed);
        return false;
    }
    return true;
}

}  // namespace zolt::patch
