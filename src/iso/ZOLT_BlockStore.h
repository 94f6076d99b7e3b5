#pragma once
// Compressed images (CSO v1, CSO v2, ZSO, DAX), recognised by their first bytes. Reading
// decompresses only the blocks it needs, through a small cache of decoded blocks. Writes are
// not taken: the image layer refuses them before any byte.
#include <array>
#include <memory>

#include "file/ZOLT_BlockCodec.h"
#include "iso/ZOLT_SectorStore.h"

class CZOLT_BlockStore : public CZOLT_SectorStore {
public:
    // Whether the first four bytes of a file name a compressed image.
    static bool IsBlockImage(const uint8_t* pMagic4);
    // Reads and checks the header and the index; null with the reason when they are unusable.
    static std::unique_ptr<CZOLT_BlockStore> Open(CZOLT_StoreHost& host, std::string& strWhy);

    StoreKind Kind() const override { return m_nKind; }
    std::string Name() const override;
    int64_t SectorCount() override { return int64_t(m_nTotal / 2048); }
    bool Read(int32_t nLba, uint32_t nCount, uint8_t* pOut) override;
    bool Write(int32_t, uint32_t, const uint8_t*) override { return false; }
    bool Grow(int64_t) override { return false; }

    int64_t VerifyUnits() override { return int64_t(m_nBlocks); }
    const char* UnitName() const override { return "block"; }
    bool ReadUnit(int64_t nUnit, std::vector<uint8_t>& stored) override;
    void VerifyUnit(int64_t nUnit, const std::vector<uint8_t>& stored,
                    std::vector<std::string>& faults) const override;

    uint32_t BlockSize() const { return m_nBlockSize; }
    uint64_t Blocks() const { return m_nBlocks; }
    uint64_t PlainBlocks() const { return m_nPlain; }
    uint64_t UncompressedBytes() const { return m_nTotal; }
    uint64_t StoredBytes() const { return m_nFileBytes; }
    uint32_t IndexShift() const { return m_nShift; }

    // Where block i lies in the file and how it is coded; bBad with the reason when its index
    // entries cannot be right.
    struct BlockRef {
        uint64_t nPos = 0;
        uint64_t nLen = 0;
        uint32_t nOut = 0;  // its uncompressed length (the last block may be short)
        BlockCodec codec = BlockCodec::kPlain;
        const char* pBad = nullptr;
    };
    BlockRef Ref(uint64_t nBlock) const;

private:
    explicit CZOLT_BlockStore(CZOLT_StoreHost& host) : m_Host(host) {}
    bool ReadHeader(std::string& strWhy);
    bool ReadCsoIndex(std::string& strWhy);
    bool ReadDaxIndex(uint32_t nVersion, uint32_t nNcAreas, std::string& strWhy);
    const uint8_t* Decoded(uint64_t nBlock);

    CZOLT_StoreHost& m_Host;
    StoreKind m_nKind = StoreKind::kCsoV1;
    uint64_t m_nTotal = 0;
    uint32_t m_nBlockSize = 0;
    uint32_t m_nShift = 0;
    uint64_t m_nBlocks = 0;
    uint64_t m_nPlain = 0;
    uint64_t m_nFileBytes = 0;
    std::vector<uint32_t> m_Index;     // CSO/ZSO: blocks + 1 entries; DAX: frame positions
    std::vector<uint16_t> m_DaxLen;    // DAX frame lengths
    std::vector<bool> m_DaxPlain;      // DAX frames stored plain

    // Decoded blocks, replaced in turn.
    struct Slot {
        uint64_t nBlock = UINT64_MAX;
        std::vector<uint8_t> data;
    };
    std::array<Slot, 8> m_Cache;
    size_t m_nNextSlot = 0;
    std::vector<uint8_t> m_Packed;
};
