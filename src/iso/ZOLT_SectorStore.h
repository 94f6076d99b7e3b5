#pragma once
// How an image file keeps its 2048-byte user sectors: bare, raw 2352-byte Mode 1 or Mode 2
// Form 1 sectors, or compressed blocks (CSO, ZSO, DAX). One store per open image; the journal,
// the dry run and the sector cache sit above it in CZOLT_ISO_Raw, and every byte a store reads
// or writes goes through its host (the journalled image file).
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

// The image file under a store. Writes are journalled by the host; a store never sees the file.
class CZOLT_StoreHost {
public:
    virtual ~CZOLT_StoreHost() = default;
    virtual bool ReadStored(int64_t nPos, void* pBuf, uint32_t uSize) = 0;
    virtual bool WriteStored(int64_t nPos, const void* pBuf, uint32_t uSize) = 0;
    virtual int64_t StoredBytes() = 0;  // the file's length; negative when unknown
    // Makes the file nBytes long (reserving the disk space), journalled before the length changes.
    virtual bool ReserveStored(int64_t nBytes) = 0;
    // Saves what each range [nPos, nPos + nLen) holds now, with one journal flush for them all, so
    // that the writes of a rewrite that covers them need no flush of their own.
    struct Range {
        int64_t nPos, nLen;
    };
    virtual bool ProtectStored(std::initializer_list<Range> ranges) = 0;
};

enum class StoreKind { kIso, kRawMode1, kRawMode2, kCsoV1, kCsoV2, kZso, kDax };

class CZOLT_SectorStore {
public:
    virtual ~CZOLT_SectorStore() = default;
    virtual StoreKind Kind() const = 0;
    // The container as info names it ("2048", "raw Mode 1", "CSO v1", ...).
    virtual std::string Name() const = 0;
    bool Compressed() const { return Kind() >= StoreKind::kCsoV1; }

    // User sectors the file holds (whole ones).
    virtual int64_t SectorCount() = 0;
    virtual bool Read(int32_t nLba, uint32_t nCount, uint8_t* pOut) = 0;
    virtual bool Write(int32_t nLba, uint32_t nCount, const uint8_t* pIn) = 0;
    virtual bool Grow(int64_t nSectors) = 0;
    // Why the last Write or Grow failed, when the store knows more than that it did.
    virtual std::string LastWhy() const { return {}; }
    // What is known to be wrong with the file that a write would hide or make worse (a compressed
    // image's index entry past the end, say); empty when nothing is. Writes are refused while it is.
    virtual std::string Damage() const { return {}; }
    // Reads again what the store keeps in memory of the file (after a rollback put older bytes
    // back); false when the file no longer reads.
    virtual bool Reload() { return true; }

    // Mode 2 Form 2 sectors (XA audio and video): only raw Mode 2 images keep them, every other
    // store holds 2048 bytes a sector and nothing else. Whether sector nLba is one (false when it
    // cannot be read), and the Form 2 payloads of nCount sectors from nLba, whatever their form.
    virtual bool HoldsForm2() const { return false; }
    virtual bool IsForm2(int32_t /*nLba*/) { return false; }
    virtual bool ReadForm2(int32_t /*nLba*/, uint32_t /*nCount*/, uint8_t* /*pOut*/) { return false; }

    // What check verifies, in units the store keeps codes for (a raw sector, a compressed
    // block); none for bare 2048-byte sectors. Reading a unit touches the file (one thread);
    // verifying one is a pure function of its bytes, so any number may run side by side.
    virtual int64_t VerifyUnits() { return 0; }
    virtual const char* UnitName() const { return "sector"; }
    virtual bool ReadUnit(int64_t /*nUnit*/, std::vector<uint8_t>& /*stored*/) { return false; }
    // The stored length of every unit when all have one (a raw sector); 0 when they vary.
    virtual uint32_t UnitSize() const { return 0; }
    // Units nFirst.. into stored[0] to stored[nCount - 1], in one read where the store keeps
    // them side by side; false when the run as a whole cannot be read (ReadUnit then tells
    // which unit fails).
    virtual bool ReadUnits(int64_t nFirst, uint32_t nCount, std::vector<uint8_t>* pStored) {
        for (uint32_t i = 0; i < nCount; ++i)
            if (!ReadUnit(nFirst + i, pStored[i])) return false;
        return true;
    }
    // Appends what is wrong with the unit (empty when it is sound).
    virtual void VerifyUnit(int64_t /*nUnit*/, const std::vector<uint8_t>& /*stored*/,
                            std::vector<std::string>& /*faults*/) const {}
};
