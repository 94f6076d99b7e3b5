#pragma once
// Compressed images (CSO v1, CSO v2, ZSO, DAX), recognised by their first bytes. Reading
// decompresses only the blocks it needs, through a small cache of decoded blocks. CSO and ZSO
// take writes: new blocks go where the old ones were when they fit that room (the index entries
// between them follow), else every block from there on is rewritten. DAX is read only.
#include <array>
#include <functional>
#include <memory>

#include "file/ZOLT_BlockCodec.h"
#include "iso/ZOLT_BlockPack.h"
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
    bool Write(int32_t nLba, uint32_t nCount, const uint8_t* pIn) override;
    bool Grow(int64_t nSectors) override;
    std::string LastWhy() const override { return m_strWhy; }
    std::string Damage() const override { return m_strDamage; }
    // Reads the header and the index again (after a rollback put older bytes back).
    bool Reload() override;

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

    // How writes would be stored, for a dry run: in place, or every block from nFromBlock on
    // rewritten; nBytes: what all of it writes.
    struct Way {
        bool bInPlace = true;
        uint64_t nBlocks = 0;      // blocks packed anew
        uint64_t nFromBlock = 0;
        uint64_t nBytes = 0;
    };
    // What growing to nSectors, then writing these runs of sectors in this order (each judged
    // on the file as it is) would do; fnRead gives the sectors the writes would bring (false: unknown, and
    // the blocks count as moving what follows them). False when growth cannot be judged.
    bool Plan(const std::vector<std::pair<int32_t, uint32_t>>& runs, int64_t nSectors,
              const std::function<bool(int32_t, uint8_t*)>& fnRead, Way& way);

private:
    // New blocks in place of old blocks [nFirst, nOldEnd): block(i) gives new block nFirst + i.
    struct Run {
        uint64_t nFirst = 0;
        uint64_t nOldEnd = 0;
        uint64_t nCount = 0;
        uint64_t nNewTotal = 0;
        std::function<const ZOLT_PackedBlock&(uint64_t)> block;
    };
    // Where the slack of an in-place run goes: after its blocks (one amount a block) and in
    // front of it (after the block before the run).
    struct Fit {
        bool bFits = false;
        uint64_t nSlack = 0;
        uint64_t nBefore = 0;
        std::vector<uint64_t> after;
    };
    uint64_t Pos(uint64_t nEntry) const { return uint64_t(m_Index[nEntry] & 0x7FFFFFFFu) << m_nShift; }
    uint64_t StoredLen(const ZOLT_PackedBlock& p) const;
    uint64_t SlackRoom(BlockCodec codec, uint64_t nLen) const;
    Fit FitsInPlace(const Run& run, uint64_t nNeed) const;
    Fit Spare(const Run& run) const;
    Way Judge(const Run& run, uint64_t& nNeed, Fit& fit) const;
    bool Splice(const Run& run);
    bool WriteInPlace(const Run& run, const Fit& fit);
    bool Rewrite(const Run& run, uint64_t nNeed);
    bool Move(uint64_t nFrom, uint64_t nLen, int64_t nBy);
    bool WriteRun(const Run& run, uint64_t nAt, const Fit* pFit, std::vector<uint64_t>& pos);
    // Packs blocks [nFirst, nEnd) with the sectors [nLba, nLba + nCount) laid over what they hold.
    // bTight: deflate blocks at whichever level makes them smallest.
    bool PackBlocks(uint64_t nFirst, uint64_t nEnd, int64_t nLba, uint32_t nCount,
                    const std::function<bool(int32_t, uint8_t*)>& fnRead, std::vector<ZOLT_PackedBlock>& out,
                    bool bTight = false);
    // PackBlocks, packed tighter when a short run does not fit its room otherwise.
    bool PackRun(uint64_t nFirst, uint64_t nEnd, int64_t nLba, uint32_t nCount,
                 const std::function<bool(int32_t, uint8_t*)>& fnRead, std::vector<ZOLT_PackedBlock>& out, Run& run);
    Run GrowRun(int64_t nSectors, std::vector<ZOLT_PackedBlock>& keep);
    // What the sectors of a run past the end of the file take once packed.
    uint64_t DataPastEnd(int64_t nLba, uint32_t nCount, const std::function<bool(int32_t, uint8_t*)>& fnRead);
    void DropCache();
    // Names a block that cannot be read and why, for a refused write.
    std::string UnreadableBlock(uint64_t nBlock) const;

    explicit CZOLT_BlockStore(CZOLT_StoreHost& host) : m_Host(host) {}
    bool ReadHeader(std::string& strWhy);
    bool ReadCsoIndex(std::string& strWhy);
    bool ReadDaxIndex(uint32_t nVersion, uint32_t nNcAreas, std::string& strWhy);
    const uint8_t* Decoded(uint64_t nBlock);
    // The first block whose index entries cannot be right, named; empty when all can.
    std::string FindDamage() const;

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
    std::unique_ptr<CZOLT_BlockEncoder> m_pEnc;  // made on the first write
    std::string m_strWhy;                        // why the last write or growth failed
    std::string m_strDamage;                     // the first block whose index entries are wrong
};
