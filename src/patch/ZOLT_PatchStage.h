#pragma once
// The two ends of a whole-image patch on an open image: the image's bytes as its user sees them
// (the raw file of a raw image, the ISO of every other kind, a compressed one decoded), and the
// staged result, which keeps only the sectors that differ, in a scratch file, until every check
// of the patch has passed. Nothing here writes the image.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "file/ZOLT_File.h"
#include "file/ZOLT_xFile.h"
#include "iso/ZOLT_IsoLayout.h"
#include "patch/ZOLT_ImagePatch.h"

class CZOLT_ISO_Raw;
class CZOLT_ISO_Base;

namespace zolt::patch {

class ImageView : public ImageBytes {
public:
    explicit ImageView(CZOLT_ISO_Raw& iso);
    // Bytes of one sector as the patch sees it: 2352 on an uncompressed raw image, else 2048.
    uint32_t Unit() const { return m_nUnit; }
    bool IsRawView() const { return m_bRaw; }
    uint64_t Sectors() const { return m_nSectors; }
    uint64_t Size() override { return m_nSectors * m_nUnit; }
    [[nodiscard]] bool Read(uint64_t off, uint8_t* p, size_t n) override;
    // Whole sectors from nFirst (past the end read as zero).
    [[nodiscard]] bool ReadUnits(uint64_t nFirst, uint32_t nCount, uint8_t* p);
    // Sector nUnit (inside the image) through the read-ahead piece: valid until the next call.
    const uint8_t* Peek(uint64_t nUnit);

private:
    // The cached piece holding piece nPiece, read if need be; null on a read failure.
    const uint8_t* Fill(uint64_t nPiece);
    CZOLT_ISO_Raw& m_Iso;
    uint32_t m_nUnit;
    bool m_bRaw;
    uint64_t m_nSectors;
    // Aligned pieces of sectors, the least recently used replaced first. A patch reads the
    // original mostly in order, and then compares what it made with the same bytes: enough
    // pieces for a whole result window of xdelta3 (8 MiB) keep that second look in memory.
    static constexpr uint32_t kPieceUnits = 512;
    static constexpr size_t kPieces = 8;
    struct Piece {
        uint64_t nIndex = UINT64_MAX;
        uint64_t nUsed = 0;
        std::unique_ptr<uint8_t[]> data;
    };
    std::vector<Piece> m_Pieces;
    uint64_t m_nClock = 0;
};

class StagedTarget : public TargetSink {
public:
    // scratch: an empty file that holds the changed sectors; borrowed.
    StagedTarget(ImageView& src, CZOLT_xFile& scratch);
    [[nodiscard]] bool SetSize(uint64_t nSize) override;
    [[nodiscard]] bool Write(uint64_t off, const uint8_t* p, size_t n) override;
    [[nodiscard]] bool ReadBack(uint64_t off, uint8_t* p, size_t n) override;
    // After the patch: drops every staged sector equal to the original's. False on a read failure.
    [[nodiscard]] bool Finish();
    uint64_t Size() const { return m_nSize; }
    // The changed sectors, in order, as (first, count) runs.
    std::vector<std::pair<uint64_t, uint64_t>> ChangedRuns() const;
    uint64_t ChangedCount() const { return m_Slots.size(); }
    [[nodiscard]] bool ReadUnit(uint64_t nUnit, uint8_t* p);

private:
    [[nodiscard]] bool Load(uint64_t nUnit);
    [[nodiscard]] bool Store();
    void Drop(uint64_t nUnit);
    ImageView& m_Src;
    CZOLT_xFile& m_Scratch;
    uint32_t m_nUnit;
    uint64_t m_nSize;
    uint64_t m_nSeqEnd = 0;  // writes so far cover [0, m_nSeqEnd) in order
    std::map<uint64_t, uint64_t> m_Slots;  // sector -> slot in the scratch file
    std::vector<uint64_t> m_FreeSlots;
    uint64_t m_nNextSlot = 0;
    // The sector being written, with the original's bytes beside it.
    uint64_t m_nCur = UINT64_MAX;
    bool m_bCurDirty = false;
    std::vector<uint8_t> m_Cur, m_CurSrc;
};

// A file in the system's folder for temporary files, gone when closed (on POSIX it has no name
// once open; elsewhere it is removed as it closes).
class ScratchFile {
public:
    ScratchFile() = default;
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    [[nodiscard]] bool Open();
    CZOLT_File& File() { return m_File; }

private:
    CZOLT_File m_File;
    std::filesystem::path m_Path;
};

// One file of an image as the bytes a delta applies to or is made from.
class FileBytes : public ImageBytes {
public:
    FileBytes(CZOLT_ISO_Base& iso, const DirEnt& ent) : m_Iso(iso), m_Ent(ent) {}
    uint64_t Size() override { return m_Ent.Size(); }
    [[nodiscard]] bool Read(uint64_t off, uint8_t* p, size_t n) override;

private:
    CZOLT_ISO_Base& m_Iso;
    DirEnt m_Ent;
};

// A result written straight into a file from byte nBase on (a delta's output).
class FileSink : public TargetSink {
public:
    FileSink(CZOLT_xFile& file, int64_t nBase) : m_File(file), m_nBase(nBase) {}
    uint64_t Size() const { return m_nSize; }
    [[nodiscard]] bool SetSize(uint64_t nSize) override {
        m_nSize = nSize;
        return true;
    }
    [[nodiscard]] bool Write(uint64_t off, const uint8_t* p, size_t n) override;
    [[nodiscard]] bool ReadBack(uint64_t off, uint8_t* p, size_t n) override;

private:
    CZOLT_xFile& m_File;
    int64_t m_nBase;
    uint64_t m_nSize = 0;
};

}  // namespace zolt::patch
