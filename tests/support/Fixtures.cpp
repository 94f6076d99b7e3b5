/*
 * Builds disc images for the tests, then checks them or reads them back. A sample tree goes to
 * disk, genisoimage packs it into 2048-byte sectors, and MakeRawCopy can wrap those into 2352-byte
 * ones. The way back starts with DetectRawMode, whose result tells ExtractUserData where the data
 * sits, so that isodump.py is given a plain image. Outside programs run through RunCmd, which
 * takes shell text, so paths pass through ShellQuote first. Trouble in building or reading throws
 * std::runtime_error, while the sector checks report it in their results.
 */
#include "support/Fixtures.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "iso/ZOLT_SectorCodes.h"

namespace zt {

namespace {

constexpr int kUser = 2048;
constexpr int kRaw = 2352;

std::string IsodumpPath() { return std::string(ZOLT_SOURCE_DIR) + "/tests/support/isodump.py"; }

// 32-bit FNV-1a; the multiplication is meant to wrap. SampleTree uses it to turn a path into a
// seed.
uint32_t Fnv1a(const std::string& s) {
    uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

// Runs isodump.py COMMAND IMAGE [extra] on a 2048-byte view of the image; throws with its
// stderr on failure.
std::string RunIsodump(const std::string& command, const fs::path& image, const std::string& extra = "") {
    TempDir tmp;
    fs::path plain = image;
    // A raw image is unpacked into tmp, which has to live until the command below has finished. A
    // 2048-byte image is passed on as it is.
    if (int mode = DetectRawMode(image); mode != 0) {
        plain = tmp / "user.iso";
        ExtractUserData(image, plain, mode);
    }
    // extra goes in unquoted because it may hold several arguments; the caller quotes each one, as
    // IndependentRead does.
    const CmdResult r = RunCmd("/usr/bin/python3 " + ShellQuote(IsodumpPath()) + " " + command + " " +
                               ShellQuote(plain.string()) + " " + extra);
    if (r.code != 0) throw std::runtime_error("isodump " + command + " " + image.string() + ": " + r.err);
    return r.out;
}

// GF(2^8) with the polynomial 0x11D, done bit by bit.
uint8_t GfMul2(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1D : 0)); }

// Syndromes of one code word c[0..n-1] of the ECMA-130 product code:
// s0 = sum c[k], s1 = sum c[k] * alpha^(n-1-k) (Horner). Both are zero for a valid word.
bool SyndromesZero(const std::vector<uint8_t>& c) {
    uint8_t s0 = 0;
    uint8_t s1 = 0;
    for (uint8_t v : c) {
        s0 ^= v;
        // Doubling before each byte gives the last byte weight 1, the one before it 2, and so on.
        // For {1, 3, 2}, s1 runs 1, 2^3 = 1, 2^2 = 0 and s0 is 1^3^2 = 0, so the word is valid.
        s1 = uint8_t(GfMul2(s1) ^ v);
    }
    return s0 == 0 && s1 == 0;
}

// Tens in the high four bits, units in the low four: 59 becomes 0x59. Only 0 to 99 fits.
uint8_t ToBcd(int v) { return uint8_t((v / 10) << 4 | (v % 10)); }

// The result is false in every case, so a check can note its reason and leave in one return
// statement. A null why just drops the text.
bool Fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

}  // namespace

// The register starts at 0 and nothing is inverted at the end, so a run of zero bytes gives 0.
uint32_t EdcBitwise(const uint8_t* p, size_t n) {
    uint32_t r = 0;
    for (size_t i = 0; i < n; ++i) {
        r ^= p[i];
        // Lowest bit first: the constant is mixed in only when the bit shifted out was 1.
        for (int b = 0; b < 8; ++b) r = (r >> 1) ^ ((r & 1) ? 0xD8018001u : 0);
    }
    return r;
}

TempDir::TempDir() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/zolt_test_XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TempDir::~TempDir() {
    // With an error_code, a folder that cannot be removed does not make the destructor throw.
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

std::string RandomBytes(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    // A xorshift state of 0 would stay 0 for good and give only zero bytes, so seed 0 is replaced.
    uint32_t x = seed ? seed : 0x9E3779B9u;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = char(x >> 24);
    }
    return s;
}

std::vector<TreeItem> SampleTree() {
    std::vector<TreeItem> items = {
        {"PSP_GAME", "", true},
        {"PSP_GAME/SYSDIR", "", true},
        {"PSP_GAME/USRDIR", "", true},
        {"EMPTYDIR", "", true},
    };
    // The sizes sit around sector limits: 2047 and 2048 bytes fill one sector, 2049 needs two,
    // 5000 three and 10000 five; EMPTY.BIN has no data at all.
    const std::pair<const char*, size_t> files[] = {
        {"PSP_GAME/SYSDIR/EBOOT.BIN", 5000}, {"PSP_GAME/PARAM.SFO", 408},
        {"PSP_GAME/USRDIR/DATA.BIN", 10000}, {"PSP_GAME/USRDIR/EMPTY.BIN", 0},
        {"UMD_DATA.BIN", 64},                {"F1.BIN", 1},
        {"F2047.BIN", 2047},                 {"F2048.BIN", 2048},
        {"F2049.BIN", 2049},
    };
    // Seeding from the path gives the same bytes on every run but different ones per file, so a
    // reader that returns the wrong file's data is noticed.
    for (const auto& [path, size] : files) items.push_back({path, RandomBytes(size, Fnv1a(path)), false});
    return items;
}

void WriteTree(const fs::path& root, const std::vector<TreeItem>& items) {
    fs::create_directories(root);
    for (const TreeItem& it : items) {
        const fs::path p = root / it.path;
        if (it.dir) {
            fs::create_directories(p);
        } else {
            // Creating the parent here lets a file come before its folder in the list.
            fs::create_directories(p.parent_path());
            WriteBytes(p, it.content);
        }
    }
}

void MakeIso(const fs::path& root, const fs::path& out, const std::string& extraArgs) {
    // -N leaves version numbers off the file names, so the listed paths can be compared directly
    // with those of the tree.
    const CmdResult r = RunCmd("genisoimage -quiet -sysid \"PSP GAME\" -xa -N " + extraArgs + " -o " +
                               ShellQuote(out.string()) + " " + ShellQuote(root.string()));
    if (r.code != 0) throw std::runtime_error("genisoimage failed: " + r.out + r.err);
}

fs::path MakeSampleIso(const fs::path& dir, int mode) {
    const fs::path iso = dir / "sample.iso";
    if (!fs::exists(iso)) {
        WriteTree(dir / "tree", SampleTree());
        MakeIso(dir / "tree", iso);
    }
    if (mode == 0) return iso;
    const fs::path raw = dir / (mode == 1 ? "sample_m1.bin" : "sample_m2.bin");
    MakeRawCopy(iso, raw, mode);
    return raw;
}

void MakeRawCopy(const fs::path& in2048, const fs::path& out, int mode,
                 const std::function<std::string(size_t lba)>& subheader) {
    const std::string in = ReadBytes(in2048);
    // Without this check the division below would silently drop a partial last sector.
    if (in.size() % kUser != 0) throw std::runtime_error("not a whole number of sectors: " + in2048.string());
    const size_t n = in.size() / kUser;
    // User data follows 12 sync and 4 header bytes in mode 1; mode 2 puts 8 subheader bytes in
    // between, hence 24.
    const int off = mode == 1 ? 16 : 24;
    std::string raw(n * kRaw, '\0');
    for (size_t i = 0; i < n; ++i) {
        auto* s = reinterpret_cast<uint8_t*>(raw.data() + i * kRaw);
        std::memcpy(s + off, in.data() + i * kUser, kUser);
        // The subheader goes in before the sector is built, because the mode 2 EDC covers it (see
        // CheckRawSector).
        if (mode == 2 && subheader) {
            const std::string sub = subheader(i);
            if (sub.size() != 8) throw std::runtime_error("a subheader has 8 bytes");
            std::memcpy(s + 16, sub.data(), 8);
        }
        zolt::BuildRawSector(s, int32_t(i), mode);
    }
    WriteBytes(out, raw);
}

void ExtractUserData(const fs::path& raw, const fs::path& out2048, int mode) {
    const std::string in = ReadBytes(raw);
    const size_t off = mode == 1 ? 16 : 24;
    std::string out;
    out.reserve(in.size() / kRaw * kUser);
    // Stops at the last whole raw sector; a shorter tail is left out.
    for (size_t pos = 0; pos + kRaw <= in.size(); pos += kRaw) out.append(in, pos + off, kUser);
    WriteBytes(out2048, out);
}

int DetectRawMode(const fs::path& image) {
    static const unsigned char sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::ifstream f(image, std::ios::binary);
    char head[12] = {};
    // A file that cannot be opened or has fewer than 12 bytes ends here too and counts as not raw.
    if (!f.read(head, 12) || std::memcmp(head, sync, 12) != 0) return 0;
    char mode = 0;
    // Byte 15 of a raw sector is the mode, the last of the 4 header bytes; for sector 16 that is
    // offset 37647. An image that ends before it gives 0 despite its sync.
    f.seekg(16 * kRaw + 15);
    if (!f.get(mode)) return 0;
    // The byte is returned as found, so it can be something other than 1 or 2; the cast keeps it
    // from turning negative.
    return static_cast<unsigned char>(mode);
}

bool CheckRawSector(const uint8_t* sector, int64_t lba, int mode, std::string* why) {
    static const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    if (std::memcmp(sector, sync, 12) != 0) return Fail(why, "sync");
    // Disc addresses start two seconds (150 frames of 1/75 s) before LBA 0. LBA 16 gives 166,
    // which is minute 0, second 2, frame 16: header bytes 00 02 16.
    const int64_t a = lba + 150;
    const uint8_t hdr[4] = {ToBcd(int(a / 4500 % 100)), ToBcd(int(a / 75 % 60)), ToBcd(int(a % 75)), uint8_t(mode)};
    if (std::memcmp(sector + 12, hdr, 4) != 0) return Fail(why, "header");
    if (mode == 1) {
        // In mode 1 the EDC covers sync, header and data, 16 + 2048 = 2064 bytes, and is stored
        // right behind them, low byte first.
        const uint32_t edc = EdcBitwise(sector, 2064);
        if ((uint32_t(sector[2064]) | uint32_t(sector[2065]) << 8 | uint32_t(sector[2066]) << 16 |
             uint32_t(sector[2067]) << 24) != edc)
            return Fail(why, "EDC");
        for (int i = 2068; i < 2076; ++i)
            if (sector[i] != 0) return Fail(why, "reserved bytes");
    } else {
        // In mode 2 it starts at the subheader and leaves out sync and header: 8 + 2048 = 2056
        // bytes from offset 16, stored at 2072.
        const uint32_t edc = EdcBitwise(sector + 16, 2056);
        if ((uint32_t(sector[2072]) | uint32_t(sector[2073]) << 8 | uint32_t(sector[2074]) << 16 |
             uint32_t(sector[2075]) << 24) != edc)
            return Fail(why, "EDC");
    }
    // ECMA-130 Annex A: bytes 12-2351 as 1170 16-bit words (1032 data, 86 P, 52 Q), the
    // high and low bytes forming separate code words. Mode 2 Form 1 parity sees a zero header.
    uint8_t d[2340];
    // A copy, since mode 2 clears the header bytes and the caller's sector must stay unchanged.
    std::memcpy(d, sector + 12, sizeof d);
    if (mode == 2) std::memset(d, 0, 4);
    auto byteOf = [&](int word, int plane) { return d[2 * word + plane]; };
    for (int plane = 0; plane < 2; ++plane) {
        // P: 43 vectors of 26 words: word Np + 43 * Mp, Mp 24 and 25 being the parity.
        for (int np = 0; np < 43; ++np) {
            std::vector<uint8_t> c;
            // Vector 0 takes words 0, 43, 86 and so on to 1075; the last two, 1032 and 1075, are
            // its parity.
            for (int mp = 0; mp < 26; ++mp) c.push_back(byteOf(np + 43 * mp, plane));
            if (!SyndromesZero(c)) return Fail(why, "P parity vector " + std::to_string(np));
        }
        // Q: 26 diagonal vectors of 43 data words (44 * Mq + 43 * Nq mod 1118), then the P-and-data
        // parity words 1118 + Nq and 1144 + Nq.
        for (int nq = 0; nq < 26; ++nq) {
            std::vector<uint8_t> c;
            // The modulus wraps the diagonal: with nq 0 the words run 0, 44 up to 1100, then 1144
            // becomes 26. As 1118 is 1032 data plus 86 P words, Q also protects the P parity.
            for (int mq = 0; mq < 43; ++mq) c.push_back(byteOf((44 * mq + 43 * nq) % 1118, plane));
            c.push_back(byteOf(1118 + nq, plane));
            c.push_back(byteOf(1144 + nq, plane));
            if (!SyndromesZero(c)) return Fail(why, "Q parity vector " + std::to_string(nq));
        }
    }
    return true;
}

std::vector<int64_t> CheckRawImage(const fs::path& raw, int mode) {
    const std::string in = ReadBytes(raw);
    std::vector<int64_t> bad;
    for (size_t pos = 0; pos + kRaw <= in.size(); pos += kRaw) {
        // The position in the file serves as the expected address, so the image has to start at
        // LBA 0.
        const auto lba = int64_t(pos / kRaw);
        if (!CheckRawSector(reinterpret_cast<const uint8_t*>(in.data() + pos), lba, mode)) bad.push_back(lba);
    }
    // A partial tail counts as one more bad sector: 5000 bytes hold sectors 0 and 1, and 2 is
    // reported.
    if (in.size() % kRaw != 0) bad.push_back(int64_t(in.size() / kRaw));
    return bad;
}

std::string ReadBytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream ss;
    // An empty file sets the fail bit of ss, but str() still returns the empty string, so that
    // state is not tested.
    ss << f.rdbuf();
    return ss.str();
}

void WriteBytes(const fs::path& p, const std::string& data) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    // Writing to a stream that failed to open fails as well, so this one test covers both. The
    // folder must exist already.
    if (!f.write(data.data(), std::streamsize(data.size()))) throw std::runtime_error("cannot write " + p.string());
}

CmdResult RunCmd(const std::string& shellCommand) {
    TempDir tmp;
    const fs::path out = tmp / "out";
    const fs::path err = tmp / "err";
    // The parentheses make the redirections cover a whole list or pipeline, not just its last
    // command. Reading from /dev/null gives a program that asks a question end of file instead of
    // a hang.
    const std::string cmd =
        "( " + shellCommand + " ) >" + ShellQuote(out.string()) + " 2>" + ShellQuote(err.string()) + " </dev/null";
    const int st = std::system(cmd.c_str());
    CmdResult r{-1, {}, {}};
    // A signal is told apart from a normal exit: signal 9 gives 137. If system() itself fails,
    // code stays -1.
    if (st != -1) r.code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    std::error_code ec;
    if (fs::exists(out, ec)) r.out = ReadBytes(out);
    if (fs::exists(err, ec)) r.err = ReadBytes(err);
    return r;
}

std::string ShellQuote(const std::string& s) {
    std::string q = "'";
    // Within single quotes the shell treats only the quote itself as special, so each one closes
    // the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

fs::path ProgramPath() { return ZOLT_BINARY_PATH; }

std::vector<IsoItem> IndependentList(const fs::path& image) {
    std::istringstream lines(RunIsodump("list", image));
    std::vector<IsoItem> items;
    std::string kind, lba, size, path;
    // The path is read last and up to the line end, so a tab inside it does no harm.
    while (std::getline(lines, kind, '\t') && std::getline(lines, lba, '\t') && std::getline(lines, size, '\t') &&
           std::getline(lines, path, '\n'))
        items.push_back({path, kind == "D", uint32_t(std::stoul(lba)), uint32_t(std::stoul(size))});
    return items;
}

std::string IndependentRead(const fs::path& image, const std::string& isoPath) {
    TempDir tmp;
    // The script writes to a file here, which keeps the content apart from anything it prints.
    const fs::path out = tmp / "file";
    (void)RunIsodump("read", image, ShellQuote(isoPath) + " " + ShellQuote(out.string()));
    return ReadBytes(out);
}

std::string IsoinfoRead(const fs::path& iso2048, const std::string& isoPath) {
    const CmdResult r = RunCmd("isoinfo -i " + ShellQuote(iso2048.string()) + " -x " + ShellQuote(isoPath));
    if (r.code != 0) throw std::runtime_error("isoinfo -x " + isoPath + ": " + r.err);
    return r.out;
}

std::map<std::string, uint32_t> FileCrcs(const fs::path& image) {
    std::istringstream lines(RunIsodump("crcs", image));
    std::map<std::string, uint32_t> crcs;
    std::string crc, path;
    while (std::getline(lines, crc, '\t') && std::getline(lines, path, '\n'))
        crcs[path] = uint32_t(std::stoul(crc, nullptr, 16));
    return crcs;
}

}  // namespace zt
