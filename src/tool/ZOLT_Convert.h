#pragma once
// convert: an image in any stored kind (bare, raw, CSO v1/v2, ZSO, DAX) written anew in another,
// through the commit-or-discard output file, on every core, in bounded memory. CSO output is
// what PSP readers take: 2048-byte blocks, zlib deflate, a block stored plain when compression
// does not make it smaller, index shift 0 below 2 GiB.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "iso/ZOLT_SectorStore.h"

struct ConvertOptions {
    StoreKind kind = StoreKind::kCsoV1;  // kIso, kCsoV1, kCsoV2, kZso or kDax
    int nLevel = 9;                      // zlib's level for deflate and zlib blocks
    unsigned nThreads = 0;               // 0: one a core
    bool bEditRoom = true;               // room after the folders' blocks, so edits stay in place
    std::function<void(uint64_t nDone, uint64_t nTotal)> progress;  // bytes read of the input
};

struct ConvertResult {
    std::string strError;
    // errno behind the failure when a file was the cause: the input's open, or EBUSY for an
    // output another program holds; else 0.
    int nErrno = 0;
    std::string strInputKind;  // the input's store name ("raw Mode 2", "CSO v1", ...)
    bool bRawUserData = false; // raw sectors: only their user data went to the output
    uint64_t nBytesIn = 0;     // user bytes
    uint64_t nBytesOut = 0;    // the output file's length
    uint64_t nBlocks = 0;
    uint64_t nPlain = 0;
};

// The kind an output file's extension names (.iso, .cso, .zso, .dax); false for another.
bool ZOLT_ConvertKindOf(const std::string& strName, StoreKind& kind);
// "iso", "cso", "cso2", "zso", "dax" as --format takes them.
bool ZOLT_ConvertKindNamed(const std::string& strName, StoreKind& kind);

bool ZOLT_Convert(const std::filesystem::path& in, const std::filesystem::path& out, const ConvertOptions& opt,
                  ConvertResult& result);
