// Writes to CSO and ZSO images. Readers walk the index in order (block i lies between entry i and
// entry i + 1), so a block never moves past its neighbours: new blocks that fit the room of the
// ones they replace are written there and the entries between them follow; otherwise every block
// from there on is rewritten at its new place, moved through the journal like any other write.
#include <algorithm>
#include <cstring>

#include "file/ZOLT_Lang.h"
#include "iso/ZOLT_BlockLayout.h"
#include "iso/ZOLT_BlockStore.h"
#include "iso/ZOLT_IsoLayout.h"

namespace {

constexpr uint64_t kRunBlocks = 4096;     // blocks packed and placed at a time
constexpr uint32_t kMoveChunk = 1u << 20;  // bytes moved at a time
constexpr int kLevel = 9;
constexpr uint64_t kShortRun = 16;      // blocks of a small edit (a folder, a small file)
constexpr uint64_t kAbsorbBlocks = 32;  // blocks after a small edit packed tighter to make room

}  // namespace

uint64_t CZOLT_BlockStore::StoredLen(const ZOLT_PackedBlock& p) const {
    uint64_t n = p.data.size();
    // CSO v2 knows a plain block by its length of a whole block.
    if (m_nKind == StoreKind::kCsoV2 && p.codec == BlockCodec::kPlain) n = std::max<uint64_t>(n, m_nBlockSize);
    const uint64_t nAlign = uint64_t(1) << m_nShift;
    return (n + nAlign - 1) / nAlign * nAlign;
}

uint64_t CZOLT_BlockStore::SlackRoom(BlockCodec codec, uint64_t nLen) const {
    return ZOLT_SlackRoom(m_nKind, m_nBlockSize, codec, nLen);
}

CZOLT_BlockStore::Fit CZOLT_BlockStore::FitsInPlace(const Run& run, uint64_t nNeed) const {
    Fit fit;
    const uint64_t nRoom = Pos(run.nOldEnd) - Pos(run.nFirst);
    if (run.nCount != run.nOldEnd - run.nFirst || run.nNewTotal != m_nTotal || nNeed > nRoom || run.nCount == 0)
        return fit;
    fit.nSlack = nRoom - nNeed;
    // The slack is shared out among the blocks that take trailing bytes, the block in front of
    // the run included. (Amounts stay multiples of the index alignment: every length is one.)
    const uint64_t nAlign = uint64_t(1) << m_nShift;
    uint64_t nLeft = fit.nSlack;
    fit.after.assign(size_t(run.nCount), 0);
    for (uint64_t i = 0; i < run.nCount && nLeft; ++i) {
        const ZOLT_PackedBlock& p = run.block(i);
        const uint64_t nLen = StoredLen(p);
        fit.after[i] = std::min(nLeft, SlackRoom(p.codec, nLen) / nAlign * nAlign);
        nLeft -= fit.after[i];
    }
    if (nLeft && run.nFirst > 0) {
        const BlockRef prev = Ref(run.nFirst - 1);
        if (!prev.pBad) fit.nBefore = std::min(nLeft, SlackRoom(prev.codec, Pos(run.nFirst) - prev.nPos) / nAlign * nAlign);
        nLeft -= fit.nBefore;
    }
    fit.bFits = nLeft == 0;
    return fit;
}

CZOLT_BlockStore::Way CZOLT_BlockStore::Judge(const Run& run, uint64_t& nNeed, Fit& fit) const {
    nNeed = 0;
    for (uint64_t i = 0; i < run.nCount; ++i) nNeed += StoredLen(run.block(i));
    fit = FitsInPlace(run, nNeed);
    Way way;
    way.nBlocks = run.nCount;
    way.nBytes = nNeed + fit.nSlack;
    if (fit.bFits) return way;
    way.bInPlace = false;
    const Fit spare = Spare(run);
    for (uint64_t n : spare.after) nNeed += n;
    const uint64_t nBlocks = m_nBlocks - (run.nOldEnd - run.nFirst) + run.nCount;
    const uint64_t nAlign = uint64_t(1) << m_nShift;
    const uint64_t nIndexEnd = (cso::kHeaderLen + (nBlocks + 1) * 4 + nAlign - 1) / nAlign * nAlign;
    const bool bIndexMoves = nIndexEnd > Pos(0);
    way.nFromBlock = bIndexMoves ? 0 : run.nFirst;
    const uint64_t nFrom = bIndexMoves ? Pos(0) : Pos(run.nFirst);
    const int64_t nDelta = int64_t(bIndexMoves ? nIndexEnd - Pos(0) : 0) + int64_t(nNeed) -
                           int64_t(Pos(run.nOldEnd) - Pos(run.nFirst));
    way.nBytes = uint64_t(int64_t(Pos(m_nBlocks)) + nDelta) - nFrom;
    return way;
}

bool CZOLT_BlockStore::Splice(const Run& run) {
    uint64_t nNeed = 0;
    Fit fit;
    const Way way = Judge(run, nNeed, fit);
    const bool bOk = way.bInPlace ? WriteInPlace(run, fit) : Rewrite(run, nNeed);
    DropCache();
    m_nPlain = 0;
    for (uint64_t i = 0; i < m_nBlocks; ++i)
        if (Ref(i).codec == BlockCodec::kPlain) ++m_nPlain;
    return bOk;
}

// An edit that must move what follows it moves it once with room to spare after its blocks,
// where they take trailing bytes, so that the next edit of the same place (a folder's record, its
// time; a file written again with a little more) fits where it lands: a whole spare for the
// blocks of a small edit, a sixteenth of each block for a large one (about what other content of
// the same kind packs larger by).
CZOLT_BlockStore::Fit CZOLT_BlockStore::Spare(const Run& run) const {
    Fit spare;
    spare.after.assign(size_t(run.nCount), 0);
    if (run.nNewTotal != m_nTotal) return spare;
    const uint64_t nAlign = uint64_t(1) << m_nShift;
    for (uint64_t i = 0; i < run.nCount; ++i) {
        const ZOLT_PackedBlock& p = run.block(i);
        const uint64_t nLen = StoredLen(p);
        const uint64_t nWant = run.nCount <= kShortRun ? kZOLT_EditSpare : std::min(kZOLT_EditSpare, nLen / 16);
        spare.after[i] = std::min(nWant, SlackRoom(p.codec, nLen)) / nAlign * nAlign;
    }
    return spare;
}

// Lays the run's blocks out from nAt (the slack, if any, where fit puts it) and writes them in
// pieces; the positions land in pos (one a block).
bool CZOLT_BlockStore::WriteRun(const Run& run, uint64_t nAt, const Fit* pFit, std::vector<uint64_t>& pos) {
    std::vector<uint8_t> buf;
    uint64_t nBufAt = nAt;
    auto flush = [&] {
        const bool bOk = buf.empty() || m_Host.WriteStored(int64_t(nBufAt), buf.data(), uint32_t(buf.size()));
        nBufAt += buf.size();
        buf.clear();
        return bOk;
    };
    if (pFit) {
        nAt += pFit->nBefore;
        nBufAt = nAt;
    }
    pos.resize(run.nCount);
    for (uint64_t i = 0; i < run.nCount; ++i) {
        const ZOLT_PackedBlock& p = run.block(i);
        pos[i] = nAt;
        uint64_t nLen = StoredLen(p);
        if (pFit) nLen += pFit->after[i];
        buf.insert(buf.end(), p.data.begin(), p.data.end());
        buf.resize(buf.size() + size_t(nLen - p.data.size()), 0);
        nAt += nLen;
        if (buf.size() >= kMoveChunk && !flush()) return false;
    }
    return flush();
}

bool CZOLT_BlockStore::WriteInPlace(const Run& run, const Fit& fit) {
    const uint64_t nIndexAt = cso::kHeaderLen + run.nFirst * 4;
    std::vector<uint64_t> pos;
    if (!m_Host.ProtectStored({{int64_t(nIndexAt), int64_t(run.nCount) * 4},
                               {int64_t(Pos(run.nFirst)), int64_t(Pos(run.nOldEnd) - Pos(run.nFirst))}}) ||
        !WriteRun(run, Pos(run.nFirst), &fit, pos))
        return false;
    std::vector<uint8_t> entries(size_t(run.nCount) * 4);
    std::vector<uint32_t> index(size_t(run.nCount));
    for (uint64_t i = 0; i < run.nCount; ++i) {
        index[i] = ZOLT_IndexEntry(m_nKind, pos[i] >> m_nShift, run.block(i).codec);
        zolt::PutLE32(entries.data() + i * 4, index[i]);
    }
    if (!m_Host.WriteStored(int64_t(nIndexAt), entries.data(), uint32_t(entries.size()))) return false;
    std::copy(index.begin(), index.end(), m_Index.begin() + ptrdiff_t(run.nFirst));
    return true;
}

// Moves nLen bytes at nFrom by nBy, in pieces taken in the order that reads every byte before
// it is overwritten.
bool CZOLT_BlockStore::Move(uint64_t nFrom, uint64_t nLen, int64_t nBy) {
    if (nBy == 0 || nLen == 0) return true;
    std::vector<uint8_t> buf(std::min<uint64_t>(nLen, kMoveChunk));
    for (uint64_t nDone = 0; nDone < nLen;) {
        const auto n = uint32_t(std::min<uint64_t>(nLen - nDone, buf.size()));
        const uint64_t nAt = nBy > 0 ? nFrom + nLen - nDone - n : nFrom + nDone;
        if (!m_Host.ReadStored(int64_t(nAt), buf.data(), n) ||
            !m_Host.WriteStored(int64_t(nAt) + nBy, buf.data(), n))
            return false;
        nDone += n;
    }
    return true;
}

bool CZOLT_BlockStore::Rewrite(const Run& run, uint64_t nNeed) {
    const uint64_t nOld = m_nBlocks, nNew = nOld - (run.nOldEnd - run.nFirst) + run.nCount;
    const uint64_t nAlign = uint64_t(1) << m_nShift;
    const uint64_t nIndexEnd = (cso::kHeaderLen + (nNew + 1) * 4 + nAlign - 1) / nAlign * nAlign;
    const uint64_t nStart = Pos(0);
    const uint64_t nIndexBy = nIndexEnd > nStart ? nIndexEnd - nStart : 0;
    const int64_t nTailBy = int64_t(nIndexBy) + int64_t(nNeed) - int64_t(Pos(run.nOldEnd) - Pos(run.nFirst));
    const uint64_t nNewEnd = uint64_t(int64_t(Pos(nOld)) + nTailBy);
    if ((nNewEnd >> m_nShift) > 0x7FFFFFFFu || nNew * 4 + 4 > UINT32_MAX) {
        m_strWhy = ZT("压缩映像将长达 ") + std::to_string(nNewEnd) + ZT(" 字节,超出索引移位 ") + std::to_string(m_nShift) +
                   ZT(" 的块索引所能指向的长度");
        return false;
    }
    // What changes is saved up front: the header and index entries from the run on, and the
    // data from the first block that moves.
    const uint64_t nIndexFrom = nIndexBy || nNew != nOld ? 0 : run.nFirst;
    const uint64_t nHeadFrom = run.nNewTotal != m_nTotal ? 0 : cso::kHeaderLen + nIndexFrom * 4;
    const uint64_t nHeadTo = cso::kHeaderLen + (std::max(nNew, nOld) + 1) * 4;
    const uint64_t nDataFrom = nIndexBy ? nStart : Pos(run.nFirst);
    if (!m_Host.ProtectStored({{int64_t(nHeadFrom), int64_t(nHeadTo - nHeadFrom)},
                               {int64_t(nDataFrom), int64_t(m_nFileBytes - nDataFrom)}}))
        return false;
    if (nNewEnd > m_nFileBytes && !m_Host.ReserveStored(int64_t(nNewEnd))) return false;
    const uint64_t nPrefix = Pos(run.nFirst) - nStart, nTail = Pos(nOld) - Pos(run.nOldEnd);
    // Whichever part moves towards the other goes first, so neither overwrites what the other
    // has still to read.
    const bool bTailFirst = nTailBy > 0;
    if (bTailFirst && !Move(Pos(run.nOldEnd), nTail, nTailBy)) return false;
    if (!Move(nStart, nPrefix, int64_t(nIndexBy))) return false;
    if (!bTailFirst && !Move(Pos(run.nOldEnd), nTail, nTailBy)) return false;
    std::vector<uint64_t> pos;
    const Fit spare = Spare(run);
    if (!WriteRun(run, Pos(run.nFirst) + nIndexBy, &spare, pos)) return false;

    std::vector<uint32_t> index(size_t(nNew + 1));
    for (uint64_t i = 0; i < run.nFirst; ++i) index[i] = m_Index[i] + uint32_t(nIndexBy >> m_nShift);
    for (uint64_t i = 0; i < run.nCount; ++i)
        index[run.nFirst + i] = ZOLT_IndexEntry(m_nKind, pos[i] >> m_nShift, run.block(i).codec);
    for (uint64_t i = run.nOldEnd; i <= nOld; ++i)
        index[i - run.nOldEnd + run.nFirst + run.nCount] = uint32_t(int64_t(m_Index[i]) + nTailBy / int64_t(nAlign));
    std::vector<uint8_t> raw(size_t(nNew + 1 - nIndexFrom) * 4);
    for (uint64_t i = nIndexFrom; i <= nNew; ++i) zolt::PutLE32(raw.data() + (i - nIndexFrom) * 4, index[i]);
    if (!m_Host.WriteStored(int64_t(cso::kHeaderLen + nIndexFrom * 4), raw.data(), uint32_t(raw.size())))
        return false;
    if (run.nNewTotal != m_nTotal) {
        uint8_t total[8];
        zolt::PutLE32(total, uint32_t(run.nNewTotal));
        zolt::PutLE32(total + 4, uint32_t(run.nNewTotal >> 32));
        if (!m_Host.WriteStored(cso::kTotalBytes, total, sizeof total)) return false;
    }
    m_Index = std::move(index);
    m_nBlocks = nNew;
    m_nTotal = run.nNewTotal;
    m_nFileBytes = std::max(m_nFileBytes, nNewEnd);
    return true;
}

bool CZOLT_BlockStore::PackBlocks(uint64_t nFirst, uint64_t nEnd, int64_t nLba, uint32_t nCount,
                                  const std::function<bool(int32_t, uint8_t*)>& fnRead,
                                  std::vector<ZOLT_PackedBlock>& out, bool bTight) {
    if (!m_pEnc) m_pEnc = std::make_unique<CZOLT_BlockEncoder>();
    const uint64_t nPerBlock = m_nBlockSize / zolt::kSectorData;
    std::vector<uint8_t> buf(m_nBlockSize), other;
    out.resize(size_t(nEnd - nFirst));
    for (uint64_t b = nFirst; b < nEnd; ++b) {
        const uint32_t nOut = Ref(b).nOut;
        const int64_t nFrom = int64_t(b * nPerBlock), nTo = nFrom + nOut / zolt::kSectorData;
        if (nFrom < nLba || nTo > nLba + int64_t(nCount)) {
            const uint8_t* pOld = Decoded(b);
            if (!pOld) {
                m_strWhy = UnreadableBlock(b);
                return false;
            }
            std::memcpy(buf.data(), pOld, nOut);
        }
        for (int64_t s = std::max(nFrom, nLba); s < std::min(nTo, nLba + int64_t(nCount)); ++s)
            if (!fnRead(int32_t(s), buf.data() + (s - nFrom) * zolt::kSectorData)) return false;
        ZOLT_PackedBlock& p = out[b - nFirst];
        ZOLT_PackBlock(m_nKind, kLevel, buf.data(), nOut, (1u << m_nShift) - 1, *m_pEnc, p, other);
        // The highest level is not always the smallest by a byte or two, which decides whether a
        // rewritten folder record fits where it was.
        for (int nLevel = 1; bTight && p.codec == BlockCodec::kDeflate && nLevel < kLevel; ++nLevel)
            if (m_pEnc->Encode(BlockCodec::kDeflate, nLevel, buf.data(), nOut, p.data.size(), other)) p.data.swap(other);
    }
    return true;
}

bool CZOLT_BlockStore::PackRun(uint64_t nFirst, uint64_t nEnd, int64_t nLba, uint32_t nCount,
                               const std::function<bool(int32_t, uint8_t*)>& fnRead, std::vector<ZOLT_PackedBlock>& out,
                               Run& run) {
    run = {nFirst, nEnd, nEnd - nFirst, m_nTotal, [&out](uint64_t i) -> const ZOLT_PackedBlock& { return out[i]; }};
    if (!PackBlocks(nFirst, nEnd, nLba, nCount, fnRead, out)) return false;
    uint64_t nNeed = 0;
    Fit fit;
    if (nEnd - nFirst > kShortRun || Judge(run, nNeed, fit).bInPlace) return true;
    if (!PackBlocks(nFirst, nEnd, nLba, nCount, fnRead, out, true)) return false;
    if (Judge(run, nNeed, fit).bInPlace || nEnd >= m_nBlocks) return true;
    // Still a few bytes too long: the blocks after it, packed tighter than whoever packed them,
    // usually give the room, and then nothing after them moves. Blocks that do not decode are
    // left as they are (the rewrite moves them without reading them).
    std::vector<ZOLT_PackedBlock> wider;
    const uint64_t nWideEnd = std::min(m_nBlocks, nEnd + kAbsorbBlocks);
    Run wide = {nFirst, nWideEnd, nWideEnd - nFirst, m_nTotal,
                [&wider](uint64_t i) -> const ZOLT_PackedBlock& { return wider[i]; }};
    if (!PackBlocks(nFirst, nWideEnd, nLba, nCount, fnRead, wider, true)) {
        m_strWhy.clear();
        return true;
    }
    if (!Judge(wide, nNeed, fit).bInPlace) return true;
    out.swap(wider);
    run.nOldEnd = run.nFirst + out.size();
    run.nCount = out.size();
    return true;
}

bool CZOLT_BlockStore::Write(int32_t nLba, uint32_t nCount, const uint8_t* pIn) {
    m_strWhy.clear();
    const uint64_t nPerBlock = m_nBlockSize / zolt::kSectorData;
    if (m_nKind == StoreKind::kDax || nLba < 0 || (uint64_t(nLba) + nCount) * zolt::kSectorData > m_nTotal)
        return false;
    if (!m_strDamage.empty()) {
        m_strWhy = m_strDamage;
        return false;
    }
    auto read = [&](int32_t s, uint8_t* p) {
        std::memcpy(p, pIn + size_t(s - nLba) * zolt::kSectorData, zolt::kSectorData);
        return true;
    };
    const uint64_t nEnd = (uint64_t(nLba) + nCount + nPerBlock - 1) / nPerBlock;
    std::vector<ZOLT_PackedBlock> packed;
    for (uint64_t b = uint64_t(nLba) / nPerBlock; b < nEnd;) {
        const uint64_t e = std::min(nEnd, b + kRunBlocks);
        Run run;
        if (!PackRun(b, e, nLba, nCount, read, packed, run) || !Splice(run)) return false;
        b = e;
    }
    return true;
}

// The blocks growth adds: the last block made whole (when it was short), then zero blocks.
// keep holds the packed blocks the run refers to.
CZOLT_BlockStore::Run CZOLT_BlockStore::GrowRun(int64_t nSectors, std::vector<ZOLT_PackedBlock>& keep) {
    Run run;
    run.nNewTotal = uint64_t(nSectors) * zolt::kSectorData;
    const uint64_t nNew = (run.nNewTotal + m_nBlockSize - 1) / m_nBlockSize;
    run.nFirst = m_nTotal % m_nBlockSize ? m_nBlocks - 1 : m_nBlocks;
    run.nOldEnd = m_nBlocks;
    run.nCount = nNew - run.nFirst;
    if (!m_pEnc) m_pEnc = std::make_unique<CZOLT_BlockEncoder>();
    keep.assign(3, {});
    std::vector<uint8_t> buf(m_nBlockSize, 0), other;
    auto lenOf = [&](uint64_t b) { return uint32_t(std::min<uint64_t>(m_nBlockSize, run.nNewTotal - b * m_nBlockSize)); };
    const uint64_t nLast = nNew - 1;
    ZOLT_PackBlock(m_nKind, kLevel, buf.data(), m_nBlockSize, (1u << m_nShift) - 1, *m_pEnc, keep[1], other);
    ZOLT_PackBlock(m_nKind, kLevel, buf.data(), lenOf(nLast), (1u << m_nShift) - 1, *m_pEnc, keep[2], other);
    const bool bShort = run.nFirst < m_nBlocks;
    if (bShort) {
        const uint8_t* pOld = Decoded(run.nFirst);
        if (!pOld) {
            m_strWhy = UnreadableBlock(run.nFirst);
            run.nCount = 0;
            return run;
        }
        std::memcpy(buf.data(), pOld, Ref(run.nFirst).nOut);
        ZOLT_PackBlock(m_nKind, kLevel, buf.data(), lenOf(run.nFirst), (1u << m_nShift) - 1, *m_pEnc, keep[0], other);
    }
    const uint64_t nFirst = run.nFirst;
    run.block = [&keep, nFirst, nLast, bShort](uint64_t i) -> const ZOLT_PackedBlock& {
        if (i == 0 && bShort) return keep[0];
        return nFirst + i == nLast ? keep[2] : keep[1];
    };
    return run;
}

bool CZOLT_BlockStore::Grow(int64_t nSectors) {
    m_strWhy.clear();
    if (m_nKind == StoreKind::kDax || nSectors < 0) return false;
    if (uint64_t(nSectors) * zolt::kSectorData <= m_nTotal) return true;
    if (!m_strDamage.empty()) {
        m_strWhy = m_strDamage;
        return false;
    }
    std::vector<ZOLT_PackedBlock> keep;
    const Run run = GrowRun(nSectors, keep);
    return run.nCount > 0 && Splice(run);
}

bool CZOLT_BlockStore::Plan(const std::vector<std::pair<int32_t, uint32_t>>& runs, int64_t nSectors,
                            const std::function<bool(int32_t, uint8_t*)>& fnRead, Way& way) {
    way = {};
    m_strWhy.clear();
    // Each pass writes its share: a rewrite followed by growth writes both.
    auto merge = [&way](const Way& w) {
        way.nBlocks += w.nBlocks;
        way.nBytes += w.nBytes;
        if (w.bInPlace || (!way.bInPlace && way.nFromBlock <= w.nFromBlock)) return;
        way.bInPlace = false;
        way.nFromBlock = w.nFromBlock;
    };
    const uint64_t nPerBlock = m_nBlockSize / zolt::kSectorData;
    std::vector<ZOLT_PackedBlock> packed;
    uint64_t nNeed = 0;
    Fit fit;
    // The passes in the order the writes make them: growth first (zero blocks), then each run;
    // data a run brings past the old end is written over those zero blocks, and every later pass
    // that moves the tail moves it too.
    if (uint64_t(nSectors) * zolt::kSectorData > m_nTotal) {
        std::vector<ZOLT_PackedBlock> keep;
        const Run run = GrowRun(nSectors, keep);
        if (run.nCount == 0) return false;
        merge(Judge(run, nNeed, fit));
    }
    uint64_t nPastEnd = 0;
    auto mergeAfterGrowth = [&](Way w) {
        if (!w.bInPlace) w.nBytes += nPastEnd;
        merge(w);
    };
    for (const auto& [nLba, nCount] : runs) {
        const uint64_t nEnd = std::min<uint64_t>((uint64_t(nLba) + nCount + nPerBlock - 1) / nPerBlock, m_nBlocks);
        for (uint64_t b = uint64_t(nLba) / nPerBlock; b < nEnd;) {
            const uint64_t e = std::min(nEnd, b + kRunBlocks);
            Run run;
            if (PackRun(b, e, nLba, nCount, fnRead, packed, run)) {
                mergeAfterGrowth(Judge(run, nNeed, fit));
            } else {
                // Blocks that cannot be packed here count as moving everything after them.
                Way w;
                w.bInPlace = false;
                w.nBlocks = e - b;
                w.nFromBlock = b;
                w.nBytes = Pos(m_nBlocks) - Pos(b);
                mergeAfterGrowth(w);
            }
            b = e;
        }
        if ((uint64_t(nLba) + nCount) * zolt::kSectorData > m_nTotal) {
            const uint64_t nData = DataPastEnd(nLba, nCount, fnRead);
            way.nBytes += nData;
            nPastEnd += nData;
        }
    }
    return true;
}

uint64_t CZOLT_BlockStore::DataPastEnd(int64_t nLba, uint32_t nCount,
                                       const std::function<bool(int32_t, uint8_t*)>& fnRead) {
    const uint64_t nPerBlock = m_nBlockSize / zolt::kSectorData;
    const uint64_t nFrom = std::max<uint64_t>(uint64_t(nLba), m_nTotal / zolt::kSectorData);
    const uint64_t nEnd = uint64_t(nLba) + nCount;
    if (!m_pEnc) m_pEnc = std::make_unique<CZOLT_BlockEncoder>();
    std::vector<uint8_t> buf(m_nBlockSize), other;
    ZOLT_PackedBlock p;
    uint64_t nBytes = 0;
    for (uint64_t b = nFrom / nPerBlock; b * nPerBlock < nEnd; ++b) {
        std::fill(buf.begin(), buf.end(), uint8_t(0));
        for (uint64_t sec = std::max(b * nPerBlock, nFrom); sec < std::min((b + 1) * nPerBlock, nEnd); ++sec)
            (void)fnRead(int32_t(sec), buf.data() + (sec - b * nPerBlock) * zolt::kSectorData);
        ZOLT_PackBlock(m_nKind, kLevel, buf.data(), m_nBlockSize, (1u << m_nShift) - 1, *m_pEnc, p, other);
        nBytes += StoredLen(p);
    }
    return nBytes;
}

std::string CZOLT_BlockStore::UnreadableBlock(uint64_t nBlock) const {
    const uint64_t nPerBlock = m_nBlockSize / zolt::kSectorData;
    const BlockRef r = Ref(nBlock);
    const uint64_t nFirst = nBlock * nPerBlock;
    const uint64_t nLast = std::min<uint64_t>(nFirst + nPerBlock, (m_nTotal + zolt::kSectorData - 1) / zolt::kSectorData) - 1;
    const std::string strSectors = nLast > nFirst ? std::to_string(nFirst) + "–" + std::to_string(nLast) : std::to_string(nFirst);
    return ZT("压缩映像的块 ") + std::to_string(nBlock) + ZT("(扇区 ") + strSectors + ZT(")无法读取:") +
           (r.pBad ? std::string(r.pBad) : ZT("数据不能解码为该块的 ") + std::to_string(r.nOut) + ZT(" 字节"));
}

void CZOLT_BlockStore::DropCache() {
    for (Slot& s : m_Cache) s.nBlock = UINT64_MAX;
}

bool CZOLT_BlockStore::Reload() {
    DropCache();
    m_nPlain = 0;
    std::string strWhy;
    return ReadHeader(strWhy);
}
