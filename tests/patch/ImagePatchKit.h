#pragma once
// Helpers of the whole-image patch tests: an image and a result held in memory, a patch file
// made from bytes, and patch bytes laid out by hand after each format's published layout (with
// the bit-by-bit CRC-32), never by the program's writers.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "PatchTestUtil.h"
#include "file/ZOLT_memFile.h"
#include "patch/ZOLT_ImagePatch.h"

namespace ipk {

using zolt::patch::ImageBytes;
using zolt::patch::TargetSink;

// An image whose bytes are a string; reads past its end give zeros. Reads of [failFrom, failTo)
// fail.
class MemImage : public ImageBytes {
public:
    explicit MemImage(std::string bytes) : data(std::move(bytes)) {}
    uint64_t Size() override { return data.size(); }
    bool Read(uint64_t off, uint8_t* p, size_t n) override {
        if (off < failTo && off + n > failFrom) return false;
        ++reads;
        for (size_t i = 0; i < n; ++i) p[i] = off + i < data.size() ? uint8_t(data[size_t(off + i)]) : 0;
        return true;
    }
    std::string data;
    uint64_t failFrom = 0, failTo = 0;
    int reads = 0;
};

// A result that starts as a copy of the original and takes the writes. It refuses writes and
// reads outside its size, and writes before the size was set.
class MemSink : public TargetSink {
public:
    explicit MemSink(std::string original) : bytes(std::move(original)) {}
    bool SetSize(uint64_t n) override {
        if (n > (uint64_t(1) << 32)) return false;
        bytes.resize(size_t(n), '\0');
        ++sizes;
        return true;
    }
    bool Write(uint64_t off, const uint8_t* p, size_t n) override {
        if (sizes == 0 || off > bytes.size() || n > bytes.size() - off) return false;
        memcpy(bytes.data() + off, p, n);
        ++writes;
        return true;
    }
    bool ReadBack(uint64_t off, uint8_t* p, size_t n) override {
        if (off > bytes.size() || n > bytes.size() - off) return false;
        memcpy(p, bytes.data() + off, n);
        return true;
    }
    std::string bytes;
    int sizes = 0, writes = 0;
};

// A memory file holding the bytes, positioned at its start.
inline std::unique_ptr<CZOLT_memFile> File(const std::string& bytes) {
    auto f = std::make_unique<CZOLT_memFile>(1 << 20);
    if (!bytes.empty() && f->Write(bytes.data(), uint32_t(bytes.size())) != bytes.size())
        throw std::runtime_error("memory file refused the bytes");
    if (!f->Seek(0)) throw std::runtime_error("memory file cannot seek");
    return f;
}
inline std::string Contents(CZOLT_memFile& f) {
    return std::string(reinterpret_cast<const char*>(f.Data()), size_t(f.GetFileSize()));
}

inline void Le(std::string& s, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += char(uint8_t(v >> (8 * i)));
}
inline void Be(std::string& s, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) s += char(uint8_t(v >> (8 * i)));
}

// The number coding of UPS and BPS: seven bits a byte, the last byte flagged with 0x80, each
// continuation adding one so that every number has a single coding.
inline std::string Varint(uint64_t v) {
    std::string s;
    for (;;) {
        const uint8_t x = v & 0x7F;
        v >>= 7;
        if (v == 0) return s + char(0x80 | x);
        s += char(x);
        --v;
    }
}

// Appends the CRC-32 of everything before it.
inline void SealCrc(std::string& s) { Le(s, pt::BitCrc32(s), 4); }

// A BPS patch of hand-written actions: the header, the actions, the three checksums.
struct BpsAction {
    int kind;  // 0 source read, 1 target read, 2 source copy, 3 target copy
    uint64_t len;
    std::string bytes;    // target read
    int64_t step = 0;     // copies: move of the copy offset
};
// The result of the actions, made byte by byte after the format's description.
inline std::string RunBps(const std::string& src, const std::vector<BpsAction>& acts) {
    std::string out;
    int64_t srcAt = 0, tgtAt = 0;
    for (const BpsAction& a : acts) {
        for (uint64_t i = 0; i < a.len; ++i) {
            if (a.kind == 0) out += src.at(out.size());
            if (a.kind == 1) out += a.bytes.at(size_t(i));
        }
        if (a.kind == 2) {
            srcAt += a.step;
            for (uint64_t i = 0; i < a.len; ++i) out += src.at(size_t(srcAt++));
        }
        if (a.kind == 3) {
            tgtAt += a.step;
            for (uint64_t i = 0; i < a.len; ++i) out += out.at(size_t(tgtAt++));
        }
    }
    return out;
}
inline std::string BpsActions(const std::vector<BpsAction>& acts) {
    std::string s;
    for (const BpsAction& a : acts) {
        s += Varint((a.len - 1) << 2 | uint64_t(a.kind));
        if (a.kind == 1) s += a.bytes;
        if (a.kind >= 2) s += Varint(uint64_t(a.step < 0 ? -a.step : a.step) << 1 | (a.step < 0 ? 1 : 0));
    }
    return s;
}
inline std::string BpsPatch(const std::string& src, uint64_t targetSize, const std::string& meta,
                            const std::string& actions, const std::string& target) {
    std::string s = "BPS1" + Varint(src.size()) + Varint(targetSize) + Varint(meta.size()) + meta + actions;
    Le(s, pt::BitCrc32(src), 4);
    Le(s, pt::BitCrc32(target), 4);
    SealCrc(s);
    return s;
}

// A UPS patch of src -> dst: XOR hunks, each ended by a zero, then the three checksums.
inline std::string UpsPatch(const std::string& src, const std::string& dst) {
    std::string s = "UPS1" + Varint(src.size()) + Varint(dst.size());
    const size_t n = std::max(src.size(), dst.size());
    auto at = [](const std::string& b, size_t i) { return i < b.size() ? uint8_t(b[i]) : uint8_t(0); };
    size_t last = 0;
    for (size_t i = 0; i < n;) {
        if (at(src, i) == at(dst, i)) {
            ++i;
            continue;
        }
        s += Varint(i - last);
        while (i < n && at(src, i) != at(dst, i)) {
            s += char(at(src, i) ^ at(dst, i));
            ++i;
        }
        s += '\0';
        last = ++i;
    }
    Le(s, pt::BitCrc32(src), 4);
    Le(s, pt::BitCrc32(dst), 4);
    SealCrc(s);
    return s;
}

// PPF headers: magic, encoding, the description padded with spaces to 50 bytes.
inline std::string PpfHead(int version, const std::string& desc) {
    std::string s = "PPF" + std::to_string(version) + "0";
    s += char(version - 1);
    s += desc + std::string(50 - desc.size(), ' ');
    return s;
}

// One application of a patch to an image held in memory.
using ApplyFn = bool (*)(CZOLT_xFile&, ImageBytes&, TargetSink&, zolt::patch::PatchMisfit&);
struct Applied {
    bool ok = false;
    zolt::patch::PatchMisfit misfit;
    std::string result;
    int sizes = 0;  // SetSize calls
};
inline Applied Apply(ApplyFn fn, const std::string& patch, const std::string& image) {
    auto f = File(patch);
    MemImage src(image);
    MemSink out(image);
    Applied a;
    a.ok = fn(*f, src, out, a.misfit);
    a.result = out.bytes;
    a.sizes = out.sizes;
    return a;
}

}  // namespace ipk
