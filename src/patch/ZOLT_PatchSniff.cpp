// Telling a patch's format from its first bytes, and reading what its header says.
#include <algorithm>
#include <cstring>

#include "file/ZOLT_Lang.h"
#include "file/ZOLT_xFile.h"
#include "patch/ZOLT_ImagePatch.h"
#include "patch/ZOLT_ImagePatchLayout.h"
#include "patch/ZOLT_PatchFormat.h"
#include "patch/ZOLT_PatchStream.h"

namespace zolt::patch {

namespace {

constexpr char kNotAPatch[] =
    ZT_NOOP("the file is not a patch this program knows (zopk, xdelta, BPS, UPS, IPS or PPF)");

bool StartsWith(const uint8_t* p, size_t n, const void* magic, size_t m) {
    return n >= m && memcmp(p, magic, m) == 0;
}

bool IsPpf(const uint8_t* p, size_t n) {
    if (!StartsWith(p, n, kPpfMagic, sizeof kPpfMagic) || n < 5) return false;
    return (p[3] == '1' || p[3] == '2' || p[3] == '3') && p[4] == '0';
}

}  // namespace

PatchKind SniffPatch(const uint8_t* pHead, size_t n) {
    if (!pHead) return PatchKind::kUnknown;
    if (StartsWith(pHead, n, kMagic, sizeof kMagic)) return PatchKind::kZopk;
    if (StartsWith(pHead, n, kVcdiffMagic, sizeof kVcdiffMagic) && n >= 4 && (pHead[3] == 0 || pHead[3] == 'S'))
        return PatchKind::kVcdiff;
    if (StartsWith(pHead, n, kBpsMagic, sizeof kBpsMagic)) return PatchKind::kBps;
    if (StartsWith(pHead, n, kUpsMagic, sizeof kUpsMagic)) return PatchKind::kUps;
    if (StartsWith(pHead, n, kIpsMagic, sizeof kIpsMagic)) return PatchKind::kIps;
    if (IsPpf(pHead, n)) return PatchKind::kPpf;
    return PatchKind::kUnknown;
}

const char* PatchKindName(PatchKind kind) {
    switch (kind) {
    case PatchKind::kZopk:
        return "zopk";
    case PatchKind::kVcdiff:
        return "xdelta (VCDIFF)";
    case PatchKind::kBps:
        return "BPS";
    case PatchKind::kUps:
        return "UPS";
    case PatchKind::kIps:
        return "IPS";
    case PatchKind::kPpf:
        return "PPF";
    default:
        return "unknown";
    }
}

bool ReadPatchInfo(CZOLT_xFile& patch, PatchInfo& info, std::string& strError) {
    info = PatchInfo{};
    strError.clear();
    PatchReader r(patch);
    if (!r.Open()) {
        strError = FaultText("", PatchReader::Fault::kIo);
        return false;
    }
    uint8_t head[16] = {};
    const size_t n = size_t(std::min<uint64_t>(sizeof head, r.Size()));
    if (!r.Read(head, n)) {
        strError = FaultText("", r.GetFault());
        return false;
    }
    r.Seek(0);
    info.kind = SniffPatch(head, n);
    switch (info.kind) {
    case PatchKind::kZopk:
        return true;  // its own reader says more
    case PatchKind::kVcdiff:
        return ReadVcdiffInfo(patch, info, strError);
    case PatchKind::kIps:
        return ReadIpsInfo(r, info, strError);
    case PatchKind::kUps:
        return ReadUpsInfo(r, info, strError);
    case PatchKind::kBps:
        return ReadBpsInfo(r, info, strError);
    case PatchKind::kPpf:
        return ReadPpfInfo(r, info, strError);
    default:
        strError = ZT(kNotAPatch);
        return false;
    }
}

}  // namespace zolt::patch
