#pragma once
// Shared by the fuzz targets: a scratch file on a memory file system (the image core only
// opens images by path), and a trap that turns a broken promise into a crash libFuzzer keeps.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace zfuzz {

// A per-process path under /dev/shm when it exists (image I/O stays in memory), else /tmp.
// Removed again when the process ends normally.
inline std::filesystem::path ScratchPath(const char* pStem) {
    static std::filesystem::path s_last;
    std::error_code ec;
    const char* pDir = std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp";
    s_last = std::filesystem::path(pDir) / (std::string(pStem) + "-" + std::to_string(::getpid()) + ".img");
    std::atexit([] {
        std::error_code e;
        std::filesystem::remove(s_last, e);
    });
    return s_last;
}

inline void WriteAll(const std::filesystem::path& p, const void* pData, size_t n) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (!f || (n && std::fwrite(pData, 1, n, f) != n) || std::fclose(f) != 0) {
        std::perror(p.c_str());
        std::abort();
    }
}

inline std::string ReadAll(const std::filesystem::path& p) {
    std::string s;
    std::error_code ec;
    const auto nSize = std::filesystem::file_size(p, ec);
    if (ec) return s;
    s.resize(size_t(nSize));
    std::FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) return {};
    s.resize(std::fread(s.data(), 1, s.size(), f));
    std::fclose(f);
    return s;
}

// A property every input must keep; a violation aborts so libFuzzer saves the input.
inline void Require(bool bHolds, const char* pWhat) {
    if (!bHolds) {
        std::fprintf(stderr, "fuzz property broken: %s\n", pWhat);
        std::abort();
    }
}

}  // namespace zfuzz
