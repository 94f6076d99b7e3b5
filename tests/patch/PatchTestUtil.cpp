#include "PatchTestUtil.h"

#include <cstring>
#include <stdexcept>

#include "file/ZOLT_File.h"
#include "file/ZOLT_memFile.h"

namespace pt {

namespace {

constexpr size_t kSector = 2048;
constexpr size_t kPvd = 16 * kSector;

uint32_t Le(const std::string& s, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | uint8_t(s[at + i]);
    return v;
}

void PutLe32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
}

std::string CText(const std::string& s, size_t at, size_t width) {
    const std::string field = s.substr(at, width);
    return field.substr(0, field.find('\0'));
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Offset of the root folder's record named `name` in a 2048-byte image.
size_t FindRootRecord(const std::string& iso, const std::string& name) {
    const size_t lba = Le(iso, kPvd + 156 + 2, 4), size = Le(iso, kPvd + 156 + 10, 4);
    for (size_t pos = lba * kSector; pos < lba * kSector + size;) {
        const uint8_t len = uint8_t(iso[pos]);
        if (len == 0) {
            pos = (pos / kSector + 1) * kSector;
            continue;
        }
        if (iso.compare(pos + 33, uint8_t(iso[pos + 32]), name) == 0 && uint8_t(iso[pos + 32]) == name.size())
            return pos;
        pos += len;
    }
    throw std::runtime_error("no root record " + name);
}

}  // namespace

uint32_t BitCrc32(const std::string& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

Patch ParsePatch(const std::string& b) {
    if (b.size() < 2088) throw std::runtime_error("patch shorter than its header");
    Patch p;
    p.magic = b.substr(0, 16);
    p.version = b.substr(16, 4);
    p.count = int32_t(Le(b, 20, 4));
    p.size = int64_t(Le(b, 24, 4)) | int64_t(Le(b, 28, 4)) << 32;
    p.flags = Le(b, 32, 4);
    p.isoHead = b.substr(36, 2048);
    p.crc = Le(b, 2084, 4);
    for (int64_t at = 2088; at < p.size;) {
        if (size_t(at) + 533 > b.size()) throw std::runtime_error("block header past the end");
        Block k;
        k.offset = at;
        k.infoSize = uint16_t(Le(b, at, 2));
        k.crc = Le(b, at + 2, 4);
        k.dir = CText(b, at + 6, 256);
        k.name = CText(b, at + 262, 256);
        k.size = Le(b, at + 518, 4);
        k.oldCrc = Le(b, at + 522, 4);
        k.time = b.substr(at + 526, 7);
        k.data = b.substr(at + 533, k.size);
        p.blocks.push_back(k);
        at += 533 + int64_t(k.size);
    }
    return p;
}

void ResealHead(std::string& b) {
    PutLe32(b, 2084, 0);
    PutLe32(b, 2084, BitCrc32(b.substr(0, 2088)));
}

void ResealBlock(std::string& b, int64_t at) {
    PutLe32(b, at + 2, 0);
    PutLe32(b, at + 2, BitCrc32(b.substr(at, 533)));
}

std::map<std::string, std::string> SevenZipFiles(const fs::path& image, int mode, const fs::path& scratch) {
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    fs::path iso = image;
    if (mode != 0) {
        iso = scratch / "user.iso";
        zt::ExtractUserData(image, iso, mode);
    }
    const fs::path out = scratch / "x";
    const zt::CmdResult r = zt::RunCmd("7z x -y -bd -o" + zt::ShellQuote(out.string()) + " " +
                                       zt::ShellQuote(iso.string()) + " >/dev/null");
    if (r.code != 0) throw std::runtime_error("7z failed on " + image.string() + ": " + r.err);
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(out))
        if (e.is_regular_file())
            files["/" + Lower(fs::relative(e.path(), out).generic_string())] = zt::ReadBytes(e.path());
    return files;
}

void RenameRootRecord(const fs::path& iso, const std::string& from, const std::string& to) {
    if (from.size() != to.size()) throw std::runtime_error("rename needs names of one length");
    std::string b = zt::ReadBytes(iso);
    b.replace(FindRootRecord(b, from) + 33, to.size(), to);
    zt::WriteBytes(iso, b);
}

void DropLastRootRecord(const fs::path& iso, const std::string& name) {
    std::string b = zt::ReadBytes(iso);
    const size_t pos = FindRootRecord(b, name), len = uint8_t(b[pos]);
    if ((pos + len) % kSector != 0 && b[pos + len] != 0) throw std::runtime_error(name + " is not last");
    b.replace(pos, len, len, '\0');
    zt::WriteBytes(iso, b);
}

void SetAppUseByte(const fs::path& iso, int i, uint8_t v) {
    std::string b = zt::ReadBytes(iso);
    b[kPvd + 883 + i] = char(v);
    zt::WriteBytes(iso, b);
}

fs::path DiskFile(const fs::path& dir, const std::string& name, const std::string& bytes) {
    fs::create_directories(dir);
    zt::WriteBytes(dir / name, bytes);
    return dir / name;
}

fs::path CopyImage(const fs::path& src, const fs::path& dst) {
    fs::copy_file(src, dst, fs::copy_options::overwrite_existing);
    return dst;
}

Pair MakePair(const fs::path& dir, int mode, const std::function<void(const fs::path&)>& editBytes,
              const std::function<void(CUmdTool&, const fs::path&)>& toolOps) {
    const fs::path base = zt::MakeSampleIso(dir, 0);
    const fs::path mod2048 = CopyImage(base, dir / "modified.iso");
    if (editBytes) editBytes(mod2048);
    Pair pair{base, mod2048};
    if (mode != 0) {
        pair.original = dir / "original.bin";
        pair.modified = dir / "modified.bin";
        zt::MakeRawCopy(base, pair.original, mode);
        zt::MakeRawCopy(mod2048, pair.modified, mode);
    }
    if (toolOps) {
        CUmdTool tool;
        if (!tool.Open(pair.modified, true, 2)) throw std::runtime_error("open modified: " + tool.GetErrorText());
        toolOps(tool, dir / "inputs");
    }
    return pair;
}

Made CreatePatchBytes(const fs::path& original, const fs::path& modified, bool verify) {
    CUmdTool orig, mod;
    if (!orig.Open(original, false, 2) || !mod.Open(modified, false, 2))
        throw std::runtime_error("open: " + orig.GetErrorText() + mod.GetErrorText());
    CZOLT_memFile patch;
    Made m;
    m.ok = mod.CreatePatch(orig, patch, verify);
    m.error = mod.GetErrorText();
    if (patch.GetFileSize() > 0)
        m.bytes.assign(reinterpret_cast<const char*>(patch.Data()), size_t(patch.GetFileSize()));
    return m;
}

Applied ApplyPatchBytes(const fs::path& image, const std::string& patch, const fs::path& scratch) {
    fs::create_directories(scratch);
    const fs::path path = scratch / "apply.zopk";
    zt::WriteBytes(path, patch);
    CZOLT_File file;
    if (!file.OpenFile(path, 1, 3)) throw std::runtime_error("open patch");
    CUmdTool tool;
    if (!tool.Open(image, true, 2)) throw std::runtime_error("open target: " + tool.GetErrorText());
    Applied a;
    a.mayBeDamaged = -1;
    a.ok = tool.ApplyPatch(file, a.mayBeDamaged);
    a.error = tool.GetErrorText();
    return a;
}

uint32_t FailingReads::Read(void* p, uint32_t n) {
    const int64_t at = m_inner.Tell();
    if (at < m_to && at + int64_t(n) > m_from) {
        ++failures;
        return 0;
    }
    return m_inner.Read(p, n);
}

}  // namespace pt
