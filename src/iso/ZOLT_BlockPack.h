#pragma once
// One block as a compressed image kind stores it, and its index entry: shared by convert (new
// files) and by edits in place, so both write the same PSP-safe blocks.
#include <cstdint>
#include <vector>

#include "file/ZOLT_BlockCodec.h"
#include "iso/ZOLT_SectorStore.h"

struct ZOLT_PackedBlock {
    std::vector<uint8_t> data;
    BlockCodec codec = BlockCodec::kPlain;
};

// Packs nLen bytes for the kind: CSO v1 deflate, ZSO LZ4, CSO v2 the smaller of both, DAX a zlib
// stream; plain when compression does not make the block smaller. nSlack: bytes a compressed
// block must stay below a whole one (CSO v2 reads a stored length of a whole block, padding
// included, as plain). other: scratch space kept by the caller.
void ZOLT_PackBlock(StoreKind kind, int nLevel, const uint8_t* pIn, uint32_t nLen, uint32_t nSlack,
                    CZOLT_BlockEncoder& enc, ZOLT_PackedBlock& p, std::vector<uint8_t>& other);

// The CSO/ZSO index entry of a block at nPos (already shifted) coded as codec: v1 and ZSO mark
// plain blocks, v2 marks LZ4 ones (a whole block's length is plain there).
uint32_t ZOLT_IndexEntry(StoreKind kind, uint64_t nShiftedPos, BlockCodec codec);

// Bytes that may follow a stored block of nLen bytes and be read as part of it. A deflate stream
// ignores them and a plain block is read by its size, but an LZ4 block must be exactly its length;
// and no block may grow past a whole one (readers take a block into a buffer of that size; CSO v2
// would read it as plain).
uint64_t ZOLT_SlackRoom(StoreKind kind, uint32_t nBlockSize, BlockCodec codec, uint64_t nLen);

// Room left after a block where edits land (a folder, the volume descriptor): a new record or a
// new time then fits where the block was, and nothing after it moves.
constexpr uint64_t kZOLT_EditSpare = 128;
