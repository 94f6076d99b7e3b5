// Patch creation: compare the open (modified) image with the original file by file and record
// the complete new content of every file that is new or differs.
#include <algorithm>
#include <cstring>

#include "file/ZOLT_CRC32.h"
#include "file/ZOLT_Lang.h"
#include "patch/ZOLT_ImageDiff.h"
#include "patch/ZOLT_PatchFormat.h"
#include "patch/ZOLT_PatchIo.h"
#include "patch/ZOLT_PatchStage.h"
#include "tool/UmdTool.h"

using namespace zolt::patch;

namespace {

// Writes one block a carried difference: its header and the file's complete new content, or
// (bDeltas) a record head and either that content or a delta against the original file,
// whichever is smaller.
class CBlockWriter {
public:
    CBlockWriter(CUmdTool& tool, CUmdTool& original, CZOLT_ImageDiff& diff, CZOLT_xFile& patchFile, bool bVerify,
                 bool bDeltas)
        : m_tool(tool), m_orig(original), m_diff(diff), m_patchFile(patchFile), m_bVerify(bVerify), m_bDeltas(bDeltas) {}

    [[nodiscard]] bool Write(const DiffItem& item);
    int32_t Blocks() const { return m_nBlocks; }

private:
    bool Fail(std::string strText) {
        m_tool.SetError(std::move(strText));
        return false;
    }
    [[nodiscard]] bool Crc(CUmdTool& tool, const DirEnt& ent, const std::string& strShown, uint32_t& uCrc);
    [[nodiscard]] bool MakeDelta(const DiffItem& item, uint64_t& nDelta);
    [[nodiscard]] bool CopyContent(const DiffItem& item, const std::string& strShown, uint32_t uSize);
    [[nodiscard]] bool CopyDelta(uint64_t nDelta);

    CUmdTool& m_tool;
    CUmdTool& m_orig;
    CZOLT_ImageDiff& m_diff;
    CZOLT_xFile& m_patchFile;
    bool m_bVerify;
    bool m_bDeltas;
    int32_t m_nBlocks = 0;
    std::unique_ptr<ScratchFile> m_pScratch;  // the delta being made
};

// The CRC of a file's whole content. Computed only for the files that are recorded, rather than
// alongside every comparison: most compared files are equal.
bool CBlockWriter::Crc(CUmdTool& tool, const DirEnt& ent, const std::string& strShown, uint32_t& uCrc) {
    uCrc = 0;
    _m_CRC32 crc;
    const uint32_t uSize = ent.Size();
    for (uint32_t uOffset = 0; uOffset < uSize;) {
        const uint32_t uLen = std::min(uSize - uOffset, kReadPiece);
        if (!ReadFileChunk(*tool.Image(), ent, uOffset, uLen, m_diff.OldBuffer()))
            return Fail(strShown + (&tool == &m_orig ? ZT("\r\n读原ISO文件出错\r\n") : ZT("\r\n读ISO文件出错\r\n")) +
                        tool.GetImageError());
        uCrc = crc.Update(m_diff.OldBuffer(), uLen);
        uOffset += uLen;
    }
    return true;
}

// A VCDIFF of the original file to the new one, in the scratch file.
bool CBlockWriter::MakeDelta(const DiffItem& item, uint64_t& nDelta) {
    if (!m_pScratch) {
        m_pScratch = std::make_unique<ScratchFile>();
        if (!m_pScratch->Open()) return Fail(ZT("不能建立临时文件"));
    }
    CZOLT_File& scratch = m_pScratch->File();
    std::string strError;
    FileBytes from(*m_orig.Image(), item.oldEnt), to(*m_tool.Image(), item.ent);
    if (!scratch.SetFileLength(0) || !MakeVcdiff(from, to, scratch, strError))
        return Fail(item.Path() + ZT("\r\n生成文件差异失败\r\n") + strError);
    nDelta = uint64_t(scratch.GetFileSize());
    return true;
}

bool CBlockWriter::CopyDelta(uint64_t nDelta) {
    CZOLT_File& scratch = m_pScratch->File();
    for (uint64_t nDone = 0; nDone < nDelta;) {
        const uint32_t uLen = uint32_t(std::min<uint64_t>(nDelta - nDone, kReadPiece));
        if (!scratch.ReadAt(int64_t(nDone), m_diff.NewBuffer(), uLen)) return Fail(ZT("读临时文件出错"));
        if (m_patchFile.Write(m_diff.NewBuffer(), uLen) != uLen) return Fail(ZT("写补丁文件失败"));
        nDone += uLen;
    }
    return true;
}

// The data streams from the image into the patch file in bounded pieces.
bool CBlockWriter::CopyContent(const DiffItem& item, const std::string& strShown, uint32_t uSize) {
    for (uint32_t uOffset = 0; uOffset < uSize;) {
        const uint32_t uLen = std::min(uSize - uOffset, kReadPiece);
        if (!ReadFileChunk(*m_tool.Image(), item.ent, uOffset, uLen, m_diff.NewBuffer()))
            return Fail(strShown + ZT("\r\n读ISO文件出错\r\n") + m_tool.GetImageError());
        if (m_patchFile.Write(m_diff.NewBuffer(), uLen) != uLen) return Fail(ZT("写补丁文件失败"));
        uOffset += uLen;
        if (!m_diff.Report(uOffset)) return Fail(ZT("已取消"));
    }
    return true;
}

bool CBlockWriter::Write(const DiffItem& item) {
    const std::string strName = item.entry.m_szName;
    const std::string strShown = item.strDir + "/" + strName;
    if (item.strDir.size() >= kTextField) return Fail(item.strDir + ZT("\r\n目录路径超过255字节，补丁文件记录不下"));
    if (item.entry.m_nNameLen != strName.size()) return Fail(strShown + ZT("\r\n文件名含有零字节，补丁文件记录不下"));
    if (strName.size() >= kTextField) return Fail(strShown + ZT("\r\n文件名超过255字节，补丁文件记录不下"));
    const bool bChanged = item.kind == DiffKind::kChanged;
    uint32_t uOldCrc = 0;
    if (bChanged && (m_bVerify || m_bDeltas) && !Crc(m_orig, item.oldEnt, strShown, uOldCrc)) return false;

    // Files in several extents (the only ones past 4 GiB) never reach a patch.
    const uint32_t uSize = uint32_t(item.entry.m_nSize);
    uint32_t uNewCrc = 0;
    uint64_t nDelta = 0;
    bool bDelta = false;
    if (m_bDeltas) {
        if (!Crc(m_tool, item.ent, strShown, uNewCrc)) return false;
        if (bChanged && item.oldEnt.Size() > 0 && uSize > kRecordHeadSize) {
            if (!MakeDelta(item, nDelta)) return false;
            bDelta = nDelta < uSize;
        }
    }
    const uint64_t nData = m_bDeltas ? kRecordHeadSize + (bDelta ? nDelta : uSize) : uSize;
    IsoFilePackBlockInfo info;
    if (nData > UINT32_MAX ||
        !InitBlockInfo(info, item.strDir, strName, uint32_t(nData), m_bVerify || bDelta ? uOldCrc : 0,
                       item.entry.m_RecordTime))
        return Fail(strShown + ZT("\r\n目录路径或文件名过长，补丁文件记录不下"));
    if (m_patchFile.Write(&info, sizeof info) != sizeof info) return Fail(ZT("写补丁文件失败"));
    if (m_bDeltas) {
        IsoFilePackRecordHead rec;
        InitRecordHead(rec, bDelta, uSize, uNewCrc, item.oldEnt.Size(), uOldCrc);
        if (m_patchFile.Write(&rec, sizeof rec) != sizeof rec) return Fail(ZT("写补丁文件失败"));
    }
    if (bDelta ? !CopyDelta(nDelta) : !CopyContent(item, strShown, uSize)) return false;
    if (bDelta && !m_diff.Report(uSize)) return Fail(ZT("已取消"));
    ++m_nBlocks;
    return true;
}

}  // namespace

bool CUmdTool::GetHead(uint8_t* pBuf2048) {
    if (!IsImageOpen()) return false;
    memcpy(pBuf2048, m_pIso->m_pvd, sizeof m_pIso->m_pvd);
    return true;
}

bool CUmdTool::CreatePatch(CUmdTool& original, CZOLT_xFile& patchFile, bool bVerify, bool bDeltas) {
    CZOLT_ImageDiff diff(*this, original);
    if (!diff.CheckPair()) return false;
    uint64_t uTotal = 0;
    if (m_fnProgress && !diff.CountBytes(uTotal)) {
        m_strError = ZT("读取ISO目录出错\r\n") + GetImageError();
        return false;
    }
    ProgressScope scope(*this, uTotal);

    // The header stays all zero until the patch is complete, so an interrupted patch can never
    // pass the magic check.
    const int64_t nStart = patchFile.Tell();
    IsoFilePackHead head;
    memset(&head, 0, sizeof head);
    if (nStart < 0 || patchFile.Write(&head, sizeof head) != sizeof head) {
        m_strError = ZT("写补丁文件头部失败");
        return false;
    }
    uint8_t newPvd[2048];
    if (!GetHead(newPvd)) {
        m_strError = "GetHead error";
        return false;
    }
    InitHead(head, bVerify, newPvd, bDeltas);

    // What a patch cannot carry is left out, except a folder the original lacks: the files in
    // it would be lost, so creation stops.
    CBlockWriter writer(*this, original, diff, patchFile, bVerify, bDeltas);
    const bool bDone = diff.Run([&](const DiffItem& item) {
        if (item.kind == DiffKind::kNewFolder) {
            m_strError = item.Path() + ZT("\r\n原ISO没有此目录");
            return false;
        }
        return !item.Carried() || writer.Write(item);
    });
    if (!bDone) return false;

    const int64_t nEnd = patchFile.Tell();
    head.SetFileCount(writer.Blocks());
    head.SetSize(nEnd - nStart);
    Seal(head);
    if (nEnd < nStart || !patchFile.Seek(nStart) || patchFile.Write(&head, sizeof head) != sizeof head ||
        !patchFile.Seek(nEnd)) {
        m_strError = ZT("更新补丁文件头部失败");
        return false;
    }
    return true;
}
