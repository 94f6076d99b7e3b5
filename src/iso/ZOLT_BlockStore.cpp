#include "iso/ZOLT_BlockStore.h"

#include <algorithm>
#include <cstring>

#include "file/ZOLT_Lang.h"
#include "iso/ZOLT_BlockLayout.h"
#include "iso/ZOLT_IsoLayout.h"

namespace {

uint64_t GetLE64(const uint8_t* p) { return uint64_t(zolt::GetLE32(p)) | uint64_t(zolt::GetLE32(p + 4)) << 32; }

constexpr uint32_t kMaxBlockSize = 1u << 20;
constexpr uint64_t kMaxBlocks = uint64_t(1) << 31;

const char* CodecName(BlockCodec c) {
    switch (c) {
        case BlockCodec::kPlain: return "plain";
        case BlockCodec::kDeflate: return "deflate";
        case BlockCodec::kZlib: return "zlib";
        case BlockCodec::kLz4: return "LZ4";
    }
    return "?";
}

}  // namespace

bool CZOLT_BlockStore::IsBlockImage(const uint8_t* p) {
    return std::memcmp(p, cso::kMagicCso, 4) == 0 || std::memcmp(p, cso::kMagicZso, 4) == 0 ||
           std::memcmp(p, dax::kMagic, 4) == 0;
}

std::unique_ptr<CZOLT_BlockStore> CZOLT_BlockStore::Open(CZOLT_StoreHost& host, std::string& strWhy) {
    std::unique_ptr<CZOLT_BlockStore> store(new CZOLT_BlockStore(host));
    if (!store->ReadHeader(strWhy)) return nullptr;
    return store;
}

std::string CZOLT_BlockStore::Name() const {
    switch (m_nKind) {
        case StoreKind::kCsoV1: return "CSO v1";
        case StoreKind::kCsoV2: return "CSO v2";
        case StoreKind::kZso: return "ZSO";
        default: return "DAX";
    }
}

bool CZOLT_BlockStore::ReadHeader(std::string& strWhy) {
    const int64_t nFile = m_Host.StoredBytes();
    uint8_t h[dax::kHeaderLen] = {};
    if (nFile < int64_t(cso::kHeaderLen) || !m_Host.ReadStored(0, h, uint32_t(std::min<int64_t>(nFile, sizeof h)))) {
        strWhy = ZT("压缩映像的文件头不完整");
        return false;
    }
    m_nFileBytes = uint64_t(nFile);
    m_strDamage.clear();
    if (std::memcmp(h, dax::kMagic, 4) == 0) {
        m_nKind = StoreKind::kDax;
        m_nTotal = zolt::GetLE32(h + dax::kTotalBytes);
        m_nBlockSize = dax::kFrameSize;
        const uint32_t nVersion = zolt::GetLE32(h + dax::kVersion);
        if (nFile < int64_t(dax::kHeaderLen) || nVersion > 1 || m_nTotal == 0) {
            strWhy = ZT("DAX 文件头无效(版本 ") + std::to_string(nVersion) + ")";
            return false;
        }
        m_nBlocks = (m_nTotal + m_nBlockSize - 1) / m_nBlockSize;
        return ReadDaxIndex(nVersion, nVersion == 1 ? zolt::GetLE32(h + dax::kNcAreas) : 0, strWhy);
    }
    const bool bZso = std::memcmp(h, cso::kMagicZso, 4) == 0;
    const uint8_t nVersion = h[cso::kVersion];
    m_nTotal = GetLE64(h + cso::kTotalBytes);
    m_nBlockSize = zolt::GetLE32(h + cso::kBlockSize);
    m_nShift = h[cso::kIndexShift];
    if (bZso)
        m_nKind = StoreKind::kZso;
    else
        m_nKind = nVersion >= 2 ? StoreKind::kCsoV2 : StoreKind::kCsoV1;
    const char* pName = bZso ? "ZSO" : "CSO";
    if (nVersion > (bZso ? 1 : 2) || m_nBlockSize < 2048 || m_nBlockSize > kMaxBlockSize ||
        m_nBlockSize % 2048 != 0 || m_nShift > 24 || m_nTotal == 0) {
        strWhy = std::string(pName) + ZT(" 文件头无效(版本 ") + std::to_string(nVersion) + ZT(",块大小 ") +
                 std::to_string(m_nBlockSize) + ZT(",索引移位 ") + std::to_string(m_nShift) + ")";
        return false;
    }
    m_nBlocks = (m_nTotal + m_nBlockSize - 1) / m_nBlockSize;
    if (!ReadCsoIndex(strWhy)) return false;
    m_strDamage = FindDamage();
    return true;
}

std::string CZOLT_BlockStore::FindDamage() const {
    for (uint64_t i = 0; i < m_nBlocks; ++i)
        if (Ref(i).pBad) return UnreadableBlock(i);
    return {};
}

bool CZOLT_BlockStore::ReadCsoIndex(std::string& strWhy) {
    const uint64_t nIndexBytes = (m_nBlocks + 1) * 4;
    if (m_nBlocks >= kMaxBlocks || nIndexBytes > UINT32_MAX || cso::kHeaderLen + nIndexBytes > m_nFileBytes) {
        strWhy = ZT("压缩映像的块索引不完整(") + std::to_string(m_nBlocks) + ZT(" 个块)");
        return false;
    }
    m_Index.resize(m_nBlocks + 1);
    std::vector<uint8_t> raw(static_cast<size_t>(nIndexBytes));
    if (!m_Host.ReadStored(cso::kHeaderLen, raw.data(), uint32_t(nIndexBytes))) {
        strWhy = ZT("读取压缩映像的块索引失败");
        return false;
    }
    for (uint64_t i = 0; i <= m_nBlocks; ++i) m_Index[i] = zolt::GetLE32(raw.data() + i * 4);
    for (uint64_t i = 0; i < m_nBlocks; ++i)
        if (Ref(i).codec == BlockCodec::kPlain) ++m_nPlain;
    return true;
}

bool CZOLT_BlockStore::ReadDaxIndex(uint32_t nVersion, uint32_t nNcAreas, std::string& strWhy) {
    const uint64_t nIndexBytes = m_nBlocks * 6 + uint64_t(nNcAreas) * 8;
    if (dax::kHeaderLen + nIndexBytes > m_nFileBytes) {
        strWhy = ZT("DAX 映像的帧索引不完整(") + std::to_string(m_nBlocks) + ZT(" 帧)");
        return false;
    }
    std::vector<uint8_t> raw(static_cast<size_t>(nIndexBytes));
    if (!m_Host.ReadStored(dax::kHeaderLen, raw.data(), uint32_t(nIndexBytes))) {
        strWhy = ZT("读取 DAX 映像的帧索引失败");
        return false;
    }
    m_Index.resize(m_nBlocks);
    m_DaxLen.resize(m_nBlocks);
    m_DaxPlain.assign(m_nBlocks, false);
    for (uint64_t i = 0; i < m_nBlocks; ++i) {
        m_Index[i] = zolt::GetLE32(raw.data() + i * 4);
        m_DaxLen[i] = zolt::GetLE16(raw.data() + m_nBlocks * 4 + i * 2);
    }
    // Areas may overlap: each adds one at its first frame and takes it back after its last, so
    // any number of them costs one pass over the frames.
    const uint8_t* pNc = raw.data() + m_nBlocks * 6;
    std::vector<int64_t> delta(m_nBlocks + 1, 0);
    for (uint32_t a = 0; a < nVersion * nNcAreas; ++a) {
        const uint64_t nFirst = zolt::GetLE32(pNc + a * 8), nCount = zolt::GetLE32(pNc + a * 8 + 4);
        if (nFirst >= m_nBlocks || nCount == 0) continue;
        ++delta[nFirst];
        --delta[std::min<uint64_t>(nFirst + nCount, m_nBlocks)];
    }
    int64_t nDepth = 0;
    for (uint64_t f = 0; f < m_nBlocks; ++f) {
        nDepth += delta[f];
        m_DaxPlain[f] = nDepth > 0;
    }
    m_nPlain = uint64_t(std::count(m_DaxPlain.begin(), m_DaxPlain.end(), true));
    return true;
}

CZOLT_BlockStore::BlockRef CZOLT_BlockStore::Ref(uint64_t nBlock) const {
    BlockRef r;
    if (nBlock >= m_nBlocks) {
        r.pBad = ZT("past the last block");
        return r;
    }
    r.nOut = uint32_t(std::min<uint64_t>(m_nBlockSize, m_nTotal - nBlock * m_nBlockSize));
    if (m_nKind == StoreKind::kDax) {
        r.nPos = m_Index[nBlock];
        r.nLen = m_DaxPlain[nBlock] ? r.nOut : m_DaxLen[nBlock];
        r.codec = m_DaxPlain[nBlock] ? BlockCodec::kPlain : BlockCodec::kZlib;
    } else {
        const uint32_t e0 = m_Index[nBlock], e1 = m_Index[nBlock + 1];
        r.nPos = uint64_t(e0 & ~cso::kTopBit) << m_nShift;
        const uint64_t nEnd = uint64_t(e1 & ~cso::kTopBit) << m_nShift;
        if (nEnd < r.nPos) {
            r.pBad = ZT("index entry goes backwards");
            return r;
        }
        r.nLen = nEnd - r.nPos;
        const bool bTop = (e0 & cso::kTopBit) != 0;
        if (m_nKind == StoreKind::kCsoV1)
            r.codec = bTop ? BlockCodec::kPlain : BlockCodec::kDeflate;
        else if (m_nKind == StoreKind::kZso)
            r.codec = bTop ? BlockCodec::kPlain : BlockCodec::kLz4;
        else
            r.codec = r.nLen >= m_nBlockSize ? BlockCodec::kPlain : bTop ? BlockCodec::kLz4 : BlockCodec::kDeflate;
        if (r.codec == BlockCodec::kPlain) r.nLen = std::min<uint64_t>(r.nLen, r.nOut);
    }
    // Padding to the index alignment may follow a block; more than a block and that is not it.
    const uint64_t nMaxLen = uint64_t(m_nBlockSize) + (uint64_t(1) << m_nShift) + 1024;
    if (r.nPos + r.nLen > m_nFileBytes)
        r.pBad = ZT("data past the end of the file");
    else if (r.nLen > nMaxLen)
        r.pBad = ZT("longer than a block");
    else if (r.codec == BlockCodec::kPlain && r.nLen < r.nOut)
        r.pBad = ZT("plain block shorter than a block");
    return r;
}

bool CZOLT_BlockStore::ReadUnit(int64_t nUnit, std::vector<uint8_t>& stored) {
    const BlockRef r = Ref(uint64_t(nUnit));
    stored.clear();
    if (r.pBad) return true;  // VerifyUnit names it
    stored.resize(size_t(r.nLen));
    return r.nLen == 0 || m_Host.ReadStored(int64_t(r.nPos), stored.data(), uint32_t(r.nLen));
}

void CZOLT_BlockStore::VerifyUnit(int64_t nUnit, const std::vector<uint8_t>& stored,
                                  std::vector<std::string>& faults) const {
    const BlockRef r = Ref(uint64_t(nUnit));
    if (r.pBad) {
        faults.push_back(r.pBad);
        return;
    }
    std::vector<uint8_t> out(m_nBlockSize);
    if (stored.size() != r.nLen ||
        !ZOLT_BlockDecode(r.codec, stored.data(), stored.size(), out.data(), r.nOut, m_nBlockSize))
        faults.push_back(std::string(CodecName(r.codec)) + ZT(" data does not decode to its ") + std::to_string(r.nOut) +
                         ZT(" bytes"));
}

const uint8_t* CZOLT_BlockStore::Decoded(uint64_t nBlock) {
    for (const Slot& s : m_Cache)
        if (s.nBlock == nBlock) return s.data.data();
    const BlockRef r = Ref(nBlock);
    if (r.pBad) return nullptr;
    Slot& slot = m_Cache[m_nNextSlot];
    m_nNextSlot = (m_nNextSlot + 1) % m_Cache.size();
    slot.nBlock = UINT64_MAX;
    m_Packed.resize(size_t(r.nLen));
    // Room for a whole block: a short last block may be stored as a whole one, zero-padded.
    slot.data.resize(m_nBlockSize);
    if ((r.nLen > 0 && !m_Host.ReadStored(int64_t(r.nPos), m_Packed.data(), uint32_t(r.nLen))) ||
        !ZOLT_BlockDecode(r.codec, m_Packed.data(), m_Packed.size(), slot.data.data(), r.nOut, m_nBlockSize))
        return nullptr;
    slot.nBlock = nBlock;
    return slot.data.data();
}

bool CZOLT_BlockStore::Read(int32_t nLba, uint32_t nCount, uint8_t* pOut) {
    uint64_t nPos = uint64_t(nLba) * 2048;
    uint64_t nLeft = uint64_t(nCount) * 2048;
    m_strWhy.clear();
    if (nLba < 0 || nPos + nLeft > m_nTotal) return false;
    while (nLeft) {
        const uint64_t nBlock = nPos / m_nBlockSize;
        const uint32_t nAt = uint32_t(nPos % m_nBlockSize);
        const uint8_t* p = Decoded(nBlock);
        if (!p) {
            m_strWhy = UnreadableBlock(nBlock);
            return false;
        }
        const uint64_t n = std::min<uint64_t>(nLeft, Ref(nBlock).nOut - nAt);
        std::memcpy(pOut, p + nAt, size_t(n));
        pOut += n;
        nPos += n;
        nLeft -= n;
    }
    return true;
}
