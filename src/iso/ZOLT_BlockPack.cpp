#include "iso/ZOLT_BlockPack.h"

#include "iso/ZOLT_BlockLayout.h"

void ZOLT_PackBlock(StoreKind kind, int nLevel, const uint8_t* pIn, uint32_t nLen, uint32_t nSlack,
                    CZOLT_BlockEncoder& enc, ZOLT_PackedBlock& p, std::vector<uint8_t>& other) {
    p.codec = BlockCodec::kPlain;
    switch (kind) {
        case StoreKind::kCsoV1:
            if (enc.Encode(BlockCodec::kDeflate, nLevel, pIn, nLen, nLen, p.data)) p.codec = BlockCodec::kDeflate;
            break;
        case StoreKind::kZso:
            if (enc.Encode(BlockCodec::kLz4, nLevel, pIn, nLen, nLen, p.data)) p.codec = BlockCodec::kLz4;
            break;
        case StoreKind::kCsoV2:
            // The smaller of the two; LZ4 on a tie, as it reads faster.
            if (enc.Encode(BlockCodec::kDeflate, nLevel, pIn, nLen, nLen - nSlack, p.data)) p.codec = BlockCodec::kDeflate;
            if (enc.Encode(BlockCodec::kLz4, nLevel, pIn, nLen,
                           p.codec == BlockCodec::kPlain ? nLen - nSlack : p.data.size() + 1, other)) {
                p.data.swap(other);
                p.codec = BlockCodec::kLz4;
            }
            break;
        default:
            // DAX frames are zlib streams always (an incompressible one in stored blocks).
            if (!enc.Encode(BlockCodec::kZlib, nLevel, pIn, nLen, size_t(nLen) + 1024, p.data)) p.data.clear();
            p.codec = BlockCodec::kZlib;
            return;
    }
    if (p.codec == BlockCodec::kPlain) p.data.assign(pIn, pIn + nLen);
}

uint32_t ZOLT_IndexEntry(StoreKind kind, uint64_t nShiftedPos, BlockCodec codec) {
    auto e = uint32_t(nShiftedPos);
    if (kind == StoreKind::kCsoV2 ? codec == BlockCodec::kLz4 : codec == BlockCodec::kPlain) e |= cso::kTopBit;
    return e;
}

uint64_t ZOLT_SlackRoom(StoreKind kind, uint32_t nBlockSize, BlockCodec codec, uint64_t nLen) {
    if (codec == BlockCodec::kLz4 || kind == StoreKind::kDax) return 0;
    if (kind == StoreKind::kCsoV2) return codec == BlockCodec::kDeflate && nLen + 1 < nBlockSize ? nBlockSize - 1 - nLen : 0;
    return nLen < nBlockSize ? nBlockSize - nLen : 0;
}
