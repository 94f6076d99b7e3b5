#include "patch/ZOLT_PatchStage.h"

#include <algorithm>
#include <cstring>

#include <random>

#include "iso/ZOLT_ISO_BASE.h"
#include "patch/ZOLT_PatchFormat.h"
#include "patch/ZOLT_PatchIo.h"

namespace zolt::patch {

ImageView::ImageView(CZOLT_ISO_Raw& iso)
    : m_Iso(iso),
      m_nUnit(kSectorData),
      m_bRaw(false),
      m_nSectors(uint64_t(std::max<int64_t>(iso.SectorCountOnDisk(), 0))) {
    if (iso.Store() && !iso.Store()->Compressed() && iso.m_nSectorSize != int32_t(kSectorData)) {
        m_bRaw = true;
        m_nUnit = uint32_t(iso.m_nSectorSize);
    }
}

bool ImageView::ReadUnits(uint64_t nFirst, uint32_t nCount, uint8_t* p) {
    const uint64_t nHave = nFirst < m_nSectors ? std::min<uint64_t>(nCount, m_nSectors - nFirst) : 0;
    std::memset(p + nHave * m_nUnit, 0, size_t(nCount - nHave) * m_nUnit);
    if (nHave == 0) return true;
    if (nFirst + nHave - 1 > uint64_t(INT32_MAX)) return false;
    if (!m_bRaw) return m_Iso.ReadSectors(int32_t(nFirst), uint32_t(nHave), p);
    for (uint64_t i = 0; i < nHave; ++i)
        if (!m_Iso.ReadRawSector(int32_t(nFirst + i), p + i * m_nUnit)) return false;
    return true;
}

const uint8_t* ImageView::Fill(uint64_t nPiece) {
    Piece* pPiece = nullptr;
    for (Piece& piece : m_Pieces)
        if (piece.nIndex == nPiece) pPiece = &piece;
    if (!pPiece) {
        if (m_Pieces.size() < kPieces) {
            pPiece = &m_Pieces.emplace_back();
            pPiece->data.reset(new uint8_t[size_t(kPieceUnits) * m_nUnit]);
        } else {
            pPiece = &*std::min_element(m_Pieces.begin(), m_Pieces.end(),
                                        [](const Piece& a, const Piece& b) { return a.nUsed < b.nUsed; });
        }
        pPiece->nIndex = UINT64_MAX;
        if (!ReadUnits(nPiece * kPieceUnits, kPieceUnits, pPiece->data.get())) return nullptr;
        pPiece->nIndex = nPiece;
    }
    pPiece->nUsed = ++m_nClock;
    return pPiece->data.get();
}

const uint8_t* ImageView::Peek(uint64_t nUnit) {
    const uint8_t* pPiece = nUnit < m_nSectors ? Fill(nUnit / kPieceUnits) : nullptr;
    return pPiece ? pPiece + size_t(nUnit % kPieceUnits) * m_nUnit : nullptr;
}

bool ImageView::Read(uint64_t off, uint8_t* p, size_t n) {
    const uint64_t nPieceBytes = uint64_t(kPieceUnits) * m_nUnit;
    while (n > 0) {
        if (off >= Size()) {
            std::memset(p, 0, n);
            return true;
        }
        const uint8_t* pPiece = Fill(off / nPieceBytes);
        if (!pPiece) return false;
        const size_t nAt = size_t(off % nPieceBytes);
        const size_t nTake = std::min(n, size_t(nPieceBytes) - nAt);
        std::memcpy(p, pPiece + nAt, nTake);
        p += nTake;
        off += nTake;
        n -= nTake;
    }
    return true;
}

StagedTarget::StagedTarget(ImageView& src, CZOLT_xFile& scratch)
    : m_Src(src), m_Scratch(scratch), m_nUnit(src.Unit()), m_nSize(src.Size()), m_Cur(src.Unit()), m_CurSrc(src.Unit()) {}

bool StagedTarget::SetSize(uint64_t nSize) {
    m_nSize = nSize;
    return true;
}

// Makes nUnit the sector being written: its staged bytes, or the original's.
bool StagedTarget::Load(uint64_t nUnit) {
    if (m_nCur == nUnit) return true;
    if (!Store()) return false;
    m_nCur = UINT64_MAX;
    if (!m_Src.Read(nUnit * m_nUnit, m_CurSrc.data(), m_nUnit)) return false;
    const auto it = m_Slots.find(nUnit);
    if (it == m_Slots.end()) {
        m_Cur = m_CurSrc;
    } else if (!m_Scratch.ReadAt(int64_t(it->second * m_nUnit), m_Cur.data(), m_nUnit)) {
        return false;
    }
    m_nCur = nUnit;
    return true;
}

// Puts the sector being written into its slot.
bool StagedTarget::Store() {
    if (m_nCur == UINT64_MAX || !m_bCurDirty) return true;
    m_bCurDirty = false;
    auto it = m_Slots.find(m_nCur);
    if (it == m_Slots.end()) {
        uint64_t nSlot = m_nNextSlot;
        if (!m_FreeSlots.empty()) {
            nSlot = m_FreeSlots.back();
            m_FreeSlots.pop_back();
        } else {
            ++m_nNextSlot;
        }
        it = m_Slots.emplace(m_nCur, nSlot).first;
    }
    return m_Scratch.WriteAt(int64_t(it->second * m_nUnit), m_Cur.data(), m_nUnit);
}

void StagedTarget::Drop(uint64_t nUnit) {
    const auto it = m_Slots.find(nUnit);
    if (it == m_Slots.end()) return;
    m_FreeSlots.push_back(it->second);
    m_Slots.erase(it);
}

bool StagedTarget::Write(uint64_t off, const uint8_t* p, size_t n) {
    const bool bInOrder = off == m_nSeqEnd;
    if (n > 0 && off + n > m_nSize) m_nSize = off + n;
    while (n > 0) {
        const uint64_t nUnit = off / m_nUnit;
        const size_t nAt = size_t(off % m_nUnit);
        const size_t nTake = std::min(n, size_t(m_nUnit) - nAt);
        // The common case of a patch that rebuilds the image: a whole sector, in order, equal
        // to the original's and never staged, costs one comparison.
        if (bInOrder && nTake == m_nUnit && m_nCur != nUnit && m_Slots.find(nUnit) == m_Slots.end()) {
            const uint8_t* pOrig = m_Src.Peek(nUnit);
            if (pOrig && std::memcmp(pOrig, p, m_nUnit) == 0) {
                p += nTake;
                off += nTake;
                n -= nTake;
                continue;
            }
        }
        if (!Load(nUnit)) return false;
        std::memcpy(m_Cur.data() + nAt, p, nTake);
        m_bCurDirty = true;
        // A sector written whole in order is final: an unchanged one is never kept, so a patch
        // that rebuilds the whole image stages only what it changes. The original's sectors
        // past its end are kept whatever they hold: the image must grow to hold them.
        if (bInOrder && nAt + nTake == m_nUnit && nUnit < m_Src.Sectors() && m_Cur == m_CurSrc) {
            m_bCurDirty = false;
            Drop(nUnit);
        }
        p += nTake;
        off += nTake;
        n -= nTake;
    }
    if (bInOrder) m_nSeqEnd = off;
    return true;
}

bool StagedTarget::ReadBack(uint64_t off, uint8_t* p, size_t n) {
    while (n > 0) {
        const uint64_t nUnit = off / m_nUnit;
        const size_t nAt = size_t(off % m_nUnit);
        const size_t nTake = std::min(n, size_t(m_nUnit) - nAt);
        if (!Load(nUnit)) return false;
        std::memcpy(p, m_Cur.data() + nAt, nTake);
        p += nTake;
        off += nTake;
        n -= nTake;
    }
    return true;
}

bool StagedTarget::Finish() {
    if (!Store()) return false;
    m_nCur = UINT64_MAX;
    const uint64_t nUnits = (m_nSize + m_nUnit - 1) / m_nUnit;
    std::vector<uint64_t> drop;
    std::vector<uint8_t> mine(m_nUnit), orig(m_nUnit);
    for (const auto& [nUnit, nSlot] : m_Slots) {
        if (nUnit >= nUnits) {
            drop.push_back(nUnit);  // cut off by the patch
            continue;
        }
        if (nUnit >= m_Src.Sectors()) continue;
        if (!m_Scratch.ReadAt(int64_t(nSlot * m_nUnit), mine.data(), m_nUnit) ||
            !m_Src.ReadUnits(nUnit, 1, orig.data()))
            return false;
        if (mine == orig) drop.push_back(nUnit);
    }
    for (const uint64_t nUnit : drop) Drop(nUnit);
    return true;
}

std::vector<std::pair<uint64_t, uint64_t>> StagedTarget::ChangedRuns() const {
    std::vector<std::pair<uint64_t, uint64_t>> runs;
    for (const auto& [nUnit, nSlot] : m_Slots) {
        if (!runs.empty() && runs.back().first + runs.back().second == nUnit)
            ++runs.back().second;
        else
            runs.emplace_back(nUnit, 1);
    }
    return runs;
}

bool StagedTarget::ReadUnit(uint64_t nUnit, uint8_t* p) {
    const auto it = m_Slots.find(nUnit);
    if (it == m_Slots.end()) return m_Src.ReadUnits(nUnit, 1, p);
    return m_Scratch.ReadAt(int64_t(it->second * m_nUnit), p, m_nUnit);
}

bool ScratchFile::Open() {
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) return false;
    static std::random_device s_Random;
    for (int i = 0; i < 100 && !m_File.IsOpen(); ++i) {
        m_Path = dir / ("zolt_umd-patch-" + std::to_string(s_Random()));
        if (std::filesystem::exists(m_Path, ec)) continue;
        if (!m_File.OpenFile(m_Path, 9, 0)) return false;
    }
#ifndef _WIN32
    std::filesystem::remove(m_Path, ec);
    m_Path.clear();
#endif
    return m_File.IsOpen();
}

ScratchFile::~ScratchFile() {
    m_File.Close();
    std::error_code ec;
    if (!m_Path.empty()) std::filesystem::remove(m_Path, ec);
}

bool FileBytes::Read(uint64_t off, uint8_t* p, size_t n) {
    const uint64_t nSize = m_Ent.Size();
    while (n > 0) {
        if (off >= nSize) {
            std::memset(p, 0, n);
            return true;
        }
        const uint32_t nTake = uint32_t(std::min<uint64_t>({n, nSize - off, kChunk}));
        if (!ReadFileChunk(m_Iso, m_Ent, uint32_t(off), nTake, p)) return false;
        p += nTake;
        off += nTake;
        n -= nTake;
    }
    return true;
}

bool FileSink::Write(uint64_t off, const uint8_t* p, size_t n) {
    while (n > 0) {
        const uint32_t nTake = uint32_t(std::min<size_t>(n, 1u << 30));
        if (!m_File.WriteAt(m_nBase + int64_t(off), p, nTake)) return false;
        p += nTake;
        off += nTake;
        n -= nTake;
    }
    return true;
}

bool FileSink::ReadBack(uint64_t off, uint8_t* p, size_t n) {
    return n <= UINT32_MAX && m_File.ReadAt(m_nBase + int64_t(off), p, uint32_t(n));
}

}  // namespace zolt::patch
