#include "tool/ZOLT_Convert.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "file/ZOLT_BlockCodec.h"
#include "file/ZOLT_Lang.h"
#include "file/ZOLT_OutputFile.h"
#include "file/ZOLT_PathText.h"
#include "file/ZOLT_WorkerPool.h"
#include "iso/ZOLT_BlockLayout.h"
#include "iso/ZOLT_BlockPack.h"
#include "iso/ZOLT_ISO_Raw.h"
#include "tool/ZOLT_EditedSectors.h"

namespace {

constexpr uint32_t kCsoBlock = 2048;
constexpr uint32_t kBatchBlocks = 4096;  // blocks read, encoded and written at a time
// What follows a block: the room left where edits land, the padding to the index alignment.
const uint8_t kZeros[1 << 12] = {};

using Packed = ZOLT_PackedBlock;

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

class CConverter {
public:
    CConverter(CZOLT_ISO_Raw& in, CZOLT_File& out, const ConvertOptions& opt, ConvertResult& r)
        : m_In(in), m_Out(out), m_Opt(opt), m_R(r), m_Pool(opt.nThreads), m_Enc(m_Pool.Size()) {}
    bool Run();

private:
    bool WriteAt(uint64_t nPos, const void* p, size_t n) {
        if (!m_Out.Seek(int64_t(nPos))) return Fail(ZT("写入输出文件失败"));
        const auto* b = static_cast<const uint8_t*>(p);
        for (size_t nDone = 0; nDone < n;) {
            const uint32_t k = m_Out.Write(b + nDone, uint32_t(std::min<size_t>(n - nDone, 1u << 30)));
            if (k == 0) return Fail(ZT("写入输出文件失败"));
            nDone += k;
        }
        return true;
    }
    // Any length, from one small buffer: the padding of a large index shift can exceed it.
    bool WriteZeros(uint64_t nPos, uint64_t n) {
        for (uint64_t nDone = 0; nDone < n;) {
            const size_t k = size_t(std::min<uint64_t>(n - nDone, sizeof kZeros));
            if (!WriteAt(nPos + nDone, kZeros, k)) return false;
            nDone += k;
        }
        return true;
    }
    bool Fail(const std::string& s) {
        if (m_R.strError.empty()) m_R.strError = s;
        return false;
    }
    bool Pass();
    bool Encode(const std::vector<uint8_t>& in, uint64_t nFirstBlock, uint32_t nCount, std::vector<Packed>& out);
    bool Emit(const std::vector<Packed>& packed, uint32_t nCount);
    bool Finish();

    CZOLT_ISO_Raw& m_In;
    CZOLT_File& m_Out;
    const ConvertOptions& m_Opt;
    ConvertResult& m_R;
    uint32_t m_nBlock = kCsoBlock;
    uint32_t m_nShift = 0;
    bool m_bShiftTooSmall = false;   // the output outgrew what the index entries reach
    bool m_bRedone = false;
    uint64_t m_nBlocks = 0;
    uint64_t m_nTotal = 0;           // user bytes of the input
    uint64_t m_nPos = 0;             // where the next block goes
    std::vector<uint32_t> m_Index;   // CSO/ZSO entries; DAX frame positions
    std::vector<uint16_t> m_DaxLen;
    std::vector<bool> m_Edited;      // blocks where edits land: room is left after them
    CZOLT_WorkerPool m_Pool;
    std::vector<CZOLT_BlockEncoder> m_Enc;  // one a worker
};

bool CConverter::Encode(const std::vector<uint8_t>& in, uint64_t nFirstBlock, uint32_t nCount,
                        std::vector<Packed>& out) {
    const unsigned nThreads = unsigned(m_Enc.size());
    auto work = [&](unsigned t) {
        std::vector<uint8_t> other;
        // The last DAX frame holds only what is left.
        for (uint32_t i = t; i < nCount; i += nThreads) {
            const uint32_t nLen = uint32_t(std::min<uint64_t>(m_nBlock, m_nTotal - (nFirstBlock + i) * m_nBlock));
            ZOLT_PackBlock(m_Opt.kind, m_Opt.nLevel, in.data() + size_t(i) * m_nBlock, nLen, (1u << m_nShift) - 1, m_Enc[t],
                           out[i], other);
        }
    };
    if (!m_Pool.Run(work)) return Fail(ZT("压缩数据块失败"));
    for (uint32_t i = 0; i < nCount; ++i)
        if (out[i].data.empty()) return Fail(ZT("压缩数据块失败"));
    return true;
}

bool CConverter::Emit(const std::vector<Packed>& packed, uint32_t nCount) {
    const uint64_t nAlign = uint64_t(1) << m_nShift;
    for (uint32_t i = 0; i < nCount; ++i) {
        const Packed& p = packed[i];
        const bool bPlain = p.codec == BlockCodec::kPlain;
        m_R.nPlain += bPlain ? 1 : 0;
        if (m_Opt.kind == StoreKind::kDax) {
            m_Index.push_back(uint32_t(m_nPos));
            m_DaxLen.push_back(uint16_t(p.data.size()));
        } else {
            m_Index.push_back(ZOLT_IndexEntry(m_Opt.kind, m_nPos >> m_nShift, p.codec));
        }
        if (!WriteAt(m_nPos, p.data.data(), p.data.size())) return false;
        m_nPos += p.data.size();
        const size_t nBlock = m_Index.size() - 1;
        if (nBlock < m_Edited.size() && m_Edited[nBlock]) {
            const uint64_t nSpare = std::min(kZOLT_EditSpare, ZOLT_SlackRoom(m_Opt.kind, m_nBlock, p.codec, p.data.size()));
            if (!WriteZeros(m_nPos, nSpare)) return false;
            m_nPos += nSpare;
        }
        if (m_Opt.kind != StoreKind::kDax && m_nShift) {
            const uint64_t nPad = (nAlign - m_nPos % nAlign) % nAlign;
            if (!WriteZeros(m_nPos, nPad)) return false;
            m_nPos += nPad;
        }
        if (m_Opt.kind == StoreKind::kDax && m_nPos > UINT32_MAX) return Fail(ZT("DAX 映像不能超过 4 GiB"));
        if (m_Opt.kind != StoreKind::kDax && (m_nPos >> m_nShift) > 0x7FFFFFFFu) {
            m_bShiftTooSmall = true;
            return false;
        }
    }
    return true;
}

bool CConverter::Finish() {
    std::vector<uint8_t> head;
    const uint64_t nTotal = m_nTotal;
    if (m_Opt.kind == StoreKind::kDax) {
        head.assign(dax::kHeaderLen + m_nBlocks * 6, 0);
        std::memcpy(head.data(), dax::kMagic, 4);
        zolt::PutLE32(head.data() + dax::kTotalBytes, uint32_t(nTotal));
        for (uint64_t i = 0; i < m_nBlocks; ++i) {
            zolt::PutLE32(head.data() + dax::kHeaderLen + i * 4, m_Index[i]);
            zolt::PutLE16(head.data() + dax::kHeaderLen + m_nBlocks * 4 + i * 2, m_DaxLen[i]);
        }
    } else {
        m_Index.push_back(uint32_t(m_nPos >> m_nShift));
        head.assign(cso::kHeaderLen + m_Index.size() * 4, 0);
        std::memcpy(head.data(), m_Opt.kind == StoreKind::kZso ? cso::kMagicZso : cso::kMagicCso, 4);
        zolt::PutLE32(head.data() + cso::kHeaderSize, uint32_t(cso::kHeaderLen));
        zolt::PutLE32(head.data() + cso::kTotalBytes, uint32_t(nTotal));
        zolt::PutLE32(head.data() + cso::kTotalBytes + 4, uint32_t(nTotal >> 32));
        zolt::PutLE32(head.data() + cso::kBlockSize, m_nBlock);
        head[cso::kVersion] = m_Opt.kind == StoreKind::kCsoV2 ? 2 : 1;
        head[cso::kIndexShift] = uint8_t(m_nShift);
        for (size_t i = 0; i < m_Index.size(); ++i) zolt::PutLE32(head.data() + cso::kHeaderLen + i * 4, m_Index[i]);
    }
    m_R.nBytesOut = m_nPos;
    // A pass given up leaves its bytes; those past this pass's end go.
    if (m_bRedone && !m_Out.SetFileLength(int64_t(m_nPos))) return Fail(ZT("写入输出文件失败"));
    return WriteAt(0, head.data(), head.size());
}

bool CConverter::Run() {
    const int64_t nSectors = m_In.SectorCountOnDisk();
    const uint64_t nTotal = uint64_t(nSectors) * zolt::kSectorData;
    m_nTotal = nTotal;
    m_R.nBytesIn = nTotal;
    const bool bIso = m_Opt.kind == StoreKind::kIso;
    if (m_Opt.kind == StoreKind::kDax) {
        m_nBlock = dax::kFrameSize;
        if (nTotal > UINT32_MAX) return Fail(ZT("DAX 映像不能超过 4 GiB"));
    }
    if (bIso) m_nBlock = kCsoBlock;
    m_nBlocks = (nTotal + m_nBlock - 1) / m_nBlock;
    m_R.nBlocks = bIso ? 0 : m_nBlocks;
    if (!bIso && m_Opt.bEditRoom) {
        m_Edited.assign(size_t(m_nBlocks), false);
        for (uint32_t nSector : ZOLT_EditedSectors(m_In)) m_Edited[uint64_t(nSector) * zolt::kSectorData / m_nBlock] = true;
    }
    // Index entries hold 31 bits of a position shifted right by the index shift. Shift 0, which
    // every PSP reader takes, unless the image itself is 2 GiB or more; an output that outgrows
    // its shift all the same (an image that hardly compresses, plus its index) is written again
    // with the next one, as one pass cannot know the end before it gets there.
    if (!bIso && m_Opt.kind != StoreKind::kDax)
        while ((nTotal >> m_nShift) > 0x7FFFFFFFu) ++m_nShift;
    for (;;) {
        if (Pass()) return true;
        if (!m_bShiftTooSmall) return false;
        if (m_nShift >= 24) return Fail(ZT("输出映像超出块索引所能指向的长度"));
        m_bShiftTooSmall = false;
        m_bRedone = true;
        ++m_nShift;
        m_Index.clear();
        m_DaxLen.clear();
        m_R.nPlain = 0;
    }
}

bool CConverter::Pass() {
    const bool bIso = m_Opt.kind == StoreKind::kIso;
    const int64_t nSectors = m_In.SectorCountOnDisk();
    const uint64_t nTotal = m_nTotal;
    const uint64_t nHead = (m_Opt.kind == StoreKind::kDax ? dax::kHeaderLen + m_nBlocks * 6 : cso::kHeaderLen + (m_nBlocks + 1) * 4);
    m_nPos = bIso ? 0 : nHead;
    if (!bIso) {
        const uint64_t nAlign = uint64_t(1) << m_nShift;
        m_nPos = (m_nPos + nAlign - 1) / nAlign * nAlign;
    }
    m_Index.reserve(size_t(m_nBlocks + 1));
    const uint32_t nPerBatch = kBatchBlocks * (m_nBlock / zolt::kSectorData);
    std::vector<uint8_t> buf;
    std::vector<Packed> packed(kBatchBlocks);
    for (int64_t nLba = 0; nLba < nSectors;) {
        const uint32_t n = uint32_t(std::min<int64_t>(nPerBatch, nSectors - nLba));
        const uint32_t nBlocks = (n * uint32_t(zolt::kSectorData) + m_nBlock - 1) / m_nBlock;
        buf.assign(size_t(nBlocks) * m_nBlock, 0);
        if (!m_In.ReadSectors(int32_t(nLba), n, buf.data()))
            return Fail(m_In.ReadFault().empty() ? ZT("读取输入映像的扇区 ") + std::to_string(nLba) + ZT(" 起失败")
                                                 : ZT("读取输入映像失败:") + m_In.ReadFault());
        if (bIso) {
            if (!WriteAt(m_nPos, buf.data(), size_t(n) * zolt::kSectorData)) return false;
            m_nPos += uint64_t(n) * zolt::kSectorData;
        } else {
            if (!Encode(buf, uint64_t(nLba) * zolt::kSectorData / m_nBlock, nBlocks, packed)) return false;
            if (!Emit(packed, nBlocks)) return false;
        }
        nLba += n;
        if (m_Opt.progress) m_Opt.progress(uint64_t(nLba) * zolt::kSectorData, nTotal);
    }
    if (bIso) {
        m_R.nBytesOut = m_nPos;
        return true;
    }
    return Finish();
}

}  // namespace

bool ZOLT_ConvertKindNamed(const std::string& strName, StoreKind& kind) {
    const std::string s = Lower(strName);
    if (s == "iso") kind = StoreKind::kIso;
    else if (s == "cso") kind = StoreKind::kCsoV1;
    else if (s == "cso2") kind = StoreKind::kCsoV2;
    else if (s == "zso") kind = StoreKind::kZso;
    else if (s == "dax") kind = StoreKind::kDax;
    else return false;
    return true;
}

bool ZOLT_ConvertKindOf(const std::string& strName, StoreKind& kind) {
    const std::string strExt = Lower(std::filesystem::path(strName).extension().string());
    return strExt.size() > 1 && strExt != ".cso2" && ZOLT_ConvertKindNamed(strExt.substr(1), kind);
}

bool ZOLT_Convert(const std::filesystem::path& in, const std::filesystem::path& out, const ConvertOptions& opt,
                  ConvertResult& r) {
    std::error_code ec;
    if (std::filesystem::equivalent(in, out, ec)) {
        r.strError = ZT("输出文件就是输入文件");
        return false;
    }
    CZOLT_ISO_Raw image;
    // A refusal names the file it is about: "No such file or directory" alone says neither.
    if (!image.OpenRaw(in, false)) {
        r.strError = ZOLT_PathText(in) + ": " + image.LastMessage();
        r.nErrno = image.OpenErrno();
        return false;
    }
    r.strInputKind = image.Store()->Compressed() ? image.Store()->Name() : "ISO (" + image.Store()->Name() + " sectors)";
    r.bRawUserData = image.m_nSectorMode != 0;
    CZOLT_OutputFile file(out);
    if (!file.Open()) {
        r.strError = ZOLT_PathText(out) + ": " + file.ErrorText();
        return false;
    }
    CConverter conv(image, file.File(), opt, r);
    if (!conv.Run()) return false;
    if (!file.Commit()) {
        r.strError = ZOLT_PathText(out) + ": " + file.ErrorText();
        if (file.LastErrno() == EBUSY) r.nErrno = EBUSY;
        return false;
    }
    return true;
}
