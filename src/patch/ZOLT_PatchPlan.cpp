#include "patch/ZOLT_PatchPlan.h"

#include <cstring>

#include "file/ZOLT_Lang.h"
#include "file/ZOLT_xFile.h"

namespace zolt::patch {

namespace {

// What is wrong with a block's folder path and name, naming the field; null when nothing is.
const char* BadBlockText(const IsoFilePackBlockInfo& info) {
    if (!info.DirPathTerminated()) return ZT("补丁文件参数错误(m_szDirPath)\r\n目录路径没有结束符(0)");
    if (!info.FileNameTerminated()) return ZT("补丁文件参数错误(m_szFileName)\r\n文件名没有结束符(0)");
    if (info.m_szFileName[0] == 0) return ZT("补丁文件参数错误(m_szFileName)\r\n文件名为空");
    return nullptr;
}

// The header of the block at nPos, checked on its own. False with the reason.
bool ReadBlock(CZOLT_xFile& patchFile, int64_t nPos, IsoFilePackBlockInfo& info, std::string& strError) {
    if (!patchFile.Seek(nPos) || patchFile.Read(&info, sizeof info) != sizeof info) {
        strError = ZT("读取补丁文件错误");
        return false;
    }
    if (info.Size() != kBlockInfoSize) {
        strError = ZT("补丁文件参数错误(m_uSize)");
        return false;
    }
    if (!CrcMatches(info)) {
        strError = ZT("补丁文件校验错误(m_uCrc32)");
        return false;
    }
    // Caught here rather than in the middle of writing: a folder path or name without its
    // terminator, or no name at all.
    if (const char* pWhy = BadBlockText(info)) {
        strError = pWhy;
        return false;
    }
    return true;
}

// The record head at the start of a version 1.1 block's data: a full file or a delta, sealed.
bool ReadRecordHead(CZOLT_xFile& patchFile, const IsoFilePackBlockInfo& info, PlannedBlock& block,
                    std::string& strError) {
    IsoFilePackRecordHead rec;
    if (info.FileSize() < kRecordHeadSize || !patchFile.ReadAt(block.nPos + kBlockInfoSize, &rec, sizeof rec) ||
        !CrcMatches(rec)) {
        strError = block.ShownPath() + ZT("\r\n补丁文件记录头损坏");
        return false;
    }
    block.bRecordHead = true;
    block.uDataSize = info.FileSize() - uint32_t(kRecordHeadSize);
    block.uFileSize = rec.NewSize();
    block.uNewCrc = rec.NewCrc32();
    if (rec.IsDelta()) {
        block.bDelta = true;
        block.uOldSize = rec.OldSize();
        block.uOldCrc = rec.OldCrc32();
    } else if (!rec.IsFull() || rec.NewSize() != block.uDataSize) {
        strError = block.ShownPath() + ZT("\r\n补丁含有本程序不认识的记录,请用新版本的程序打这个补丁");
        return false;
    }
    return true;
}

}  // namespace

bool ReadPatchHead(CZOLT_xFile& patchFile, IsoFilePackHead& head, std::string& strError) {
    if (!patchFile.Seek(0) || patchFile.Read(&head, sizeof head) != sizeof head) {
        strError = ZT("读补丁信息失败");
        return false;
    }
    if (memcmp(head.m_szMagic, kMagic, sizeof kMagic) != 0) {
        strError = std::string(ZT("不是\"")) + kMagicText + ZT("\"文件");
        return false;
    }
    if (memcmp(head.m_szVersion, kVersion, sizeof kVersion) != 0 && !HasRecordHeads(head)) {
        strError = ZT("版本错误或者是不支持的版本");
        return false;
    }
    if (!CrcMatches(head)) {
        strError = ZT("文件头校验错误（m_uCrc32）");
        return false;
    }
    if (head.Size() < kHeadSize) {
        strError = ZT("文件头校验错误（m_nSize）");
        return false;
    }
    if (patchFile.GetFileSize() < head.Size()) {
        strError = ZT("文件大小错误（nFileSize < head.m_nSize）");
        return false;
    }
    return true;
}

bool ReadPatchBlocks(CZOLT_xFile& patchFile, PatchPlan& plan, std::string& strError) {
    plan.blocks.clear();
    plan.uDataTotal = 0;
    const int64_t nSize = plan.head.Size();
    IsoFilePackBlockInfo info;
    for (int64_t nPos = kHeadSize; nPos < nSize;) {
        if (!ReadBlock(patchFile, nPos, info, strError)) return false;
        const int64_t nEnd = nPos + kBlockInfoSize + info.FileSize();
        if (nEnd > nSize) {
            strError = ZT("补丁文件参数错误(m_uFileSize)");
            return false;
        }
        PlannedBlock& block = plan.blocks.emplace_back();
        block.nPos = nPos;
        block.strDir = info.DirPath();
        block.strName = info.FileName();
        block.uFileSize = info.FileSize();
        block.uDataSize = info.FileSize();
        block.uOldCrc = info.OldFileCrc32();
        memcpy(block.recordTime, info.m_RecordTime, sizeof block.recordTime);
        if (HasRecordHeads(plan.head) && !ReadRecordHead(patchFile, info, block, strError)) return false;
        plan.uDataTotal += block.uFileSize;
        nPos = nEnd;
    }
    if (int64_t(plan.blocks.size()) != plan.head.FileCount()) {
        strError = ZT("补丁文件参数错误(m_nFileCount)");
        return false;
    }
    return true;
}

bool ReadPatchPlan(CZOLT_xFile& patchFile, PatchPlan& plan, std::string& strError) {
    return ReadPatchHead(patchFile, plan.head, strError) && ReadPatchBlocks(patchFile, plan, strError);
}

}  // namespace zolt::patch
