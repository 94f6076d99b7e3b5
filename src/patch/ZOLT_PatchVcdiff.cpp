// VCDIFF patches through the xdelta3 library: applying what xdelta3 (or anything else that
// writes RFC 3284 with xdelta3's secondary compressors) made, and making patches xdelta3 reads.
// The original is read in blocks through a small cache, never whole, so a patch for a
// multi-gigabyte image needs a bounded amount of memory.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <zlib.h>

#include "file/ZOLT_Lang.h"
#include "file/ZOLT_xFile.h"
#include "patch/ZOLT_ImagePatch.h"

extern "C" {
#include "xdelta3.h"
}
// Short macro names of the library's header that nothing here uses.
#undef Q
#undef Z
#undef DP
#undef RINT

namespace zolt::patch {
namespace {

constexpr usize_t kBlockSize = 1u << 21;      // a power of two, as the library asks
constexpr size_t kCachedBlocks = 32;          // 64 MiB of the original at most
constexpr xoff_t kSourceWindow = xoff_t(kBlockSize) * kCachedBlocks;
constexpr usize_t kTargetWindow = 1u << 23;   // xdelta3's own default window
constexpr uint32_t kInputPiece = 1u << 16;
constexpr size_t kMisfitCap = 1000;
// The window indicator bit that says a window carries the Adler-32 of its target (xdelta3's own).
constexpr usize_t kWindowHasChecksum = 1u << 2;

// The original's blocks the library asks for, least recently used one replaced first.
class BlockCache {
public:
    explicit BlockCache(ImageBytes& src) : m_Src(src) {}
    int Get(xd3_source* source, xoff_t blkno) {
        Slot* pSlot = nullptr;
        for (Slot& s : m_Slots)
            if (s.nBlock == blkno) pSlot = &s;
        if (!pSlot) {
            pSlot = m_Slots.size() < kCachedBlocks ? &m_Slots.emplace_back() : Oldest();
            // Filled by the read before any use: no need to clear it first.
            if (!pSlot->data) pSlot->data.reset(new uint8_t[kBlockSize]);
            const uint64_t nSize = m_Src.Size();
            const uint64_t nOff = uint64_t(blkno) * kBlockSize;
            const uint64_t nHave = nOff < nSize ? std::min<uint64_t>(kBlockSize, nSize - nOff) : 0;
            pSlot->nBlock = xoff_t(-1);
            if (nHave && !m_Src.Read(nOff, pSlot->data.get(), size_t(nHave))) {
                m_bReadFailed = true;
                return XD3_INTERNAL;
            }
            pSlot->nBlock = blkno;
            pSlot->nBytes = usize_t(nHave);
        }
        pSlot->nUsed = ++m_nClock;
        source->curblkno = blkno;
        source->curblk = pSlot->data.get();
        source->onblk = pSlot->nBytes;
        return 0;
    }
    bool ReadFailed() const { return m_bReadFailed; }

private:
    struct Slot {
        xoff_t nBlock = xoff_t(-1);
        usize_t nBytes = 0;
        uint64_t nUsed = 0;
        std::unique_ptr<uint8_t[]> data;
    };
    Slot* Oldest() {
        return &*std::min_element(m_Slots.begin(), m_Slots.end(),
                                  [](const Slot& a, const Slot& b) { return a.nUsed < b.nUsed; });
    }
    ImageBytes& m_Src;
    std::vector<Slot> m_Slots;
    uint64_t m_nClock = 0;
    bool m_bReadFailed = false;
};

// No original: a header is read without one.
class ImageView0 : public ImageBytes {
public:
    uint64_t Size() override { return 0; }
    bool Read(uint64_t, uint8_t*, size_t) override { return false; }
};

int GetBlock(xd3_stream* stream, xd3_source* source, xoff_t blkno) {
    return static_cast<BlockCache*>(stream->opaque)->Get(source, blkno);
}

// zlib's Adler-32: the checksum xdelta3 puts in each window.
uint32_t Adler32(const uint8_t* p, size_t n) {
    uLong a = adler32(0, nullptr, 0);
    while (n > 0) {
        const uInt nPiece = uInt(std::min<size_t>(n, 1u << 30));
        a = adler32(a, p, nPiece);
        p += nPiece;
        n -= nPiece;
    }
    return uint32_t(a);
}

// One library stream with its configuration and source, freed on every way out.
struct Stream {
    xd3_stream stream{};
    xd3_config config{};
    xd3_source source{};
    ~Stream() {
        (void)xd3_close_stream(&stream);
        xd3_free_stream(&stream);
    }
    bool Configure(int nFlags, BlockCache& cache, std::string& strError, xd3_smatch_cfg match = XD3_SMATCH_DEFAULT) {
        xd3_init_config(&config, nFlags);
        config.smatch_cfg = match;
        config.winsize = kTargetWindow;
        config.getblk = GetBlock;
        config.opaque = &cache;
        return Check(xd3_config_stream(&stream, &config), strError);
    }
    bool SetSource(uint64_t nSize, std::string& strError) {
        source.blksize = kBlockSize;
        source.name = "original";
        // No larger than the original: the library sizes its tables by this window.
        xoff_t nWindow = kBlockSize;
        while (nWindow < kSourceWindow && nWindow < xoff_t(nSize)) nWindow <<= 1;
        source.max_winsize = nWindow;
        source.curblkno = xoff_t(-1);
        return Check(xd3_set_source_and_size(&stream, &source, xoff_t(nSize)), strError);
    }
    bool Check(int nRet, std::string& strError) {
        if (nRet == 0) return true;
        strError = stream.msg ? stream.msg : xd3_strerror(nRet);
        return false;
    }
};

// Notes a target window whose checksum is not the one recorded; neighbours merge.
void NoteBadWindow(PatchMisfit& misfit, uint64_t nStart, uint64_t nLen) {
    misfit.bImageDiffers = true;
    if (!misfit.ranges.empty() && misfit.ranges.back().first + misfit.ranges.back().second == nStart) {
        misfit.ranges.back().second += nLen;
    } else if (misfit.ranges.size() < kMisfitCap) {
        misfit.ranges.emplace_back(nStart, nLen);
    }
}

}  // namespace

bool ApplyVcdiff(CZOLT_xFile& patch, ImageBytes& src, TargetSink& out, PatchMisfit& misfit) {
    misfit = {};
    BlockCache cache(src);
    auto s = std::make_unique<Stream>();
    // Every window's checksum is checked here rather than by the library, so that a wrong image
    // is told in every window it fails, not only in the first.
    if (!s->Configure(XD3_ADLER32_NOVER, cache, misfit.strReason)) return false;
    std::vector<uint8_t> in(kInputPiece);
    if (!patch.Seek(0)) {
        misfit.strReason = ZT("cannot read the patch");
        return false;
    }
    uint64_t nOut = 0;
    bool bEnd = false;
    while (!bEnd) {
        const uint32_t nRead = patch.Read(in.data(), kInputPiece);
        if (nRead < kInputPiece) {
            bEnd = true;
            xd3_set_flags(&s->stream, XD3_FLUSH | s->stream.flags);
        }
        xd3_avail_input(&s->stream, in.data(), nRead);
        for (;;) {
            const int nRet = xd3_decode_input(&s->stream);
            if (nRet == XD3_INPUT) break;
            if (nRet == XD3_GOTHEADER) {
                if (!s->SetSource(src.Size(), misfit.strReason)) return false;
                continue;
            }
            if (nRet == XD3_WINSTART || nRet == XD3_WINFINISH) continue;
            if (nRet == XD3_OUTPUT) {
                const uint8_t* p = s->stream.next_out;
                const usize_t n = s->stream.avail_out;
                if ((s->stream.dec_win_ind & kWindowHasChecksum) && Adler32(p, n) != s->stream.dec_adler32)
                    NoteBadWindow(misfit, nOut, n);
                // VCDIFF tells the result's size only window by window.
                if (!out.SetSize(nOut + n) || (n && !out.Write(nOut, p, n))) {
                    misfit.strReason = ZT("cannot keep the patched bytes");
                    return false;
                }
                nOut += n;
                xd3_consume_output(&s->stream);
                continue;
            }
            if (cache.ReadFailed()) {
                misfit.strReason = ZT("cannot read the image");
                return false;
            }
            misfit.strReason = std::string(ZT("xdelta patch cannot be applied: ")) +
                               (s->stream.msg ? s->stream.msg : xd3_strerror(nRet));
            // Copies from past the image's end: the image is shorter than the one the patch
            // was made for; everything else here is a damaged patch.
            if (s->stream.msg && std::strstr(s->stream.msg, "source")) misfit.bImageDiffers = true;
            return false;
        }
    }
    // Between windows is the one place a patch may end.
    if (s->stream.dec_state != DEC_WININD || s->stream.dec_window_count == 0) {
        misfit.strReason = ZT("xdelta patch is cut short");
        return false;
    }
    if (misfit.bImageDiffers) {
        misfit.strReason = ZT("the image is not the one this xdelta patch was made for (its checksums differ)");
        return false;
    }
    return true;
}

bool ReadVcdiffInfo(CZOLT_xFile& patch, PatchInfo& info, std::string& strError) {
    info.kind = PatchKind::kVcdiff;
    ImageView0 none;
    BlockCache cache(none);
    auto s = std::make_unique<Stream>();
    if (!s->Configure(XD3_ADLER32_NOVER, cache, strError)) return false;
    std::vector<uint8_t> in(kInputPiece);
    for (bool bSeek = patch.Seek(0); bSeek;) {
        const uint32_t nRead = patch.Read(in.data(), kInputPiece);
        if (nRead == 0) break;
        if (nRead < kInputPiece) xd3_set_flags(&s->stream, XD3_FLUSH | s->stream.flags);
        xd3_avail_input(&s->stream, in.data(), nRead);
        const int nRet = xd3_decode_input(&s->stream);
        // The library tells the header once the first window's own header is read too.
        if (nRet == XD3_INPUT) continue;
        if (nRet != XD3_GOTHEADER) break;
        uint8_t* pApp = nullptr;
        usize_t nApp = 0;
        if (xd3_get_appheader(&s->stream, &pApp, &nApp) == 0 && pApp) info.strMeta.assign(reinterpret_cast<char*>(pApp), nApp);
        return true;
    }
    strError = ZT("xdelta patch is damaged: its header cannot be read");
    return false;
}

bool SecondaryNamed(const std::string& strName, Secondary& out) {
    static const std::pair<const char*, Secondary> kNames[] = {
        {"lzma", Secondary::kLzma}, {"djw", Secondary::kDjw}, {"fgk", Secondary::kFgk}, {"none", Secondary::kNone}};
    for (const auto& [pName, kind] : kNames)
        if (strName == pName) {
            out = kind;
            return true;
        }
    return false;
}

bool MakeVcdiff(ImageBytes& original, ImageBytes& modified, CZOLT_xFile& out, std::string& strError,
                Secondary secondary) {
    BlockCache cache(original);
    auto s = std::make_unique<Stream>();
    const int nSecondary = secondary == Secondary::kLzma  ? XD3_SEC_LZMA
                           : secondary == Secondary::kDjw ? XD3_SEC_DJW
                           : secondary == Secondary::kFgk ? XD3_SEC_FGK
                                                          : 0;
    // xdelta3's level 9 (its slow string matcher) and a checksum in every window, so that a
    // wrong original is found.
    if (!s->Configure(XD3_ADLER32 | nSecondary, cache, strError, XD3_SMATCH_SLOW) ||
        !s->SetSource(original.Size(), strError))
        return false;
    if (!out.Seek(0)) {
        strError = ZT("cannot write the patch");
        return false;
    }
    std::vector<uint8_t> in(kTargetWindow);
    const uint64_t nSize = modified.Size();
    uint64_t nAt = 0;
    do {
        const usize_t n = usize_t(std::min<uint64_t>(kTargetWindow, nSize - nAt));
        if (n && !modified.Read(nAt, in.data(), n)) {
            strError = ZT("cannot read the modified image");
            return false;
        }
        nAt += n;
        if (nAt == nSize) xd3_set_flags(&s->stream, XD3_FLUSH | s->stream.flags);
        xd3_avail_input(&s->stream, in.data(), n);
        for (int nRet; (nRet = xd3_encode_input(&s->stream)) != XD3_INPUT;) {
            if (nRet == XD3_OUTPUT) {
                if (out.Write(s->stream.next_out, s->stream.avail_out) != s->stream.avail_out) {
                    strError = ZT("cannot write the patch");
                    return false;
                }
                xd3_consume_output(&s->stream);
            } else if (nRet != XD3_GOTHEADER && nRet != XD3_WINSTART && nRet != XD3_WINFINISH) {
                strError = cache.ReadFailed() ? ZT("cannot read the original image")
                                              : std::string(ZT("xdelta encoding failed: ")) +
                                                    (s->stream.msg ? s->stream.msg : xd3_strerror(nRet));
                return false;
            }
        }
    } while (nAt < nSize);
    return true;
}

}  // namespace zolt::patch
