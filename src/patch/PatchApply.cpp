// Patch application: check the patch and the target completely, then write every recorded file.
// Everything that can be checked is checked before the first byte of the image changes, because
// a half-applied patch leaves an image that is neither the original nor the modified one.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "file/ZOLT_CRC32.h"
#include "file/ZOLT_TempMapFile.h"
#include "patch/ZOLT_PatchFormat.h"
#include "patch/ZOLT_PatchIo.h"
#include "tool/UmdTool.h"

using namespace zolt::patch;

namespace {

constexpr int kSystemId = 8, kSystemIdLen = 32;
constexpr int kAppUse = 883, kAppUseLen = 512;

std::string Format(const char* pFormat, auto... args) {
    const int n = std::snprintf(nullptr, 0, pFormat, args...);
    std::string s(size_t(std::max(n, 0)), '\0');
    std::snprintf(s.data(), s.size() + 1, pFormat, args...);
    return s;
}

std::string ShownPath(const IsoFilePackBlockInfo& info) { return info.DirPath() + "/" + info.FileName(); }

int64_t BlockEnd(int64_t nPos, const IsoFilePackBlockInfo& info) { return nPos + kBlockInfoSize + info.FileSize(); }

// What is wrong with a block's folder path and name, naming the field; null when nothing is.
const char* BadBlockText(const IsoFilePackBlockInfo& info) {
    if (!info.DirPathTerminated()) return "补丁文件参数错误(m_szDirPath)\r\n目录路径没有结束符(0)";
    if (!info.FileNameTerminated()) return "补丁文件参数错误(m_szFileName)\r\n文件名没有结束符(0)";
    if (info.m_szFileName[0] == 0) return "补丁文件参数错误(m_szFileName)\r\n文件名为空";
    return nullptr;
}

}  // namespace

struct CUmdTool::PatchReader {
    CZOLT_xFile& patchFile;
    IsoFilePackHead head{};
    IsoFilePackBlockInfo info{};
    uint64_t uDataTotal = 0;  // data bytes of all blocks

    [[nodiscard]] bool ReadInfo(int64_t nPos) {
        return patchFile.Seek(nPos) && patchFile.Read(&info, sizeof info) == sizeof info;
    }
};

bool CUmdTool::ApplyPatch(CZOLT_xFile& patchFile, int& nMayBeDamaged) {
    nMayBeDamaged = 0;
    m_strError.clear();
    if (RefuseOtherFs()) return false;
    PatchReader reader{patchFile};
    if (!CheckPatchHead(reader) || !CheckPatchBlocks(reader) || !CheckPatchTargets(reader)) return false;
    if ((reader.head.Flags() & kFlagOldCrc) && !CheckOldCrcs(reader)) return false;
    // All files of the patch land as one operation: a failure rolls every one of them back.
    if (AsOneOperation([&] { return WritePatchBlocks(reader); })) return true;
    nMayBeDamaged = m_pIso->m_bRollbackFailed ? 1 : 0;
    return false;
}

bool CUmdTool::CheckPatchHead(PatchReader& reader) {
    IsoFilePackHead& head = reader.head;
    if (!reader.patchFile.Seek(0) || reader.patchFile.Read(&head, sizeof head) != sizeof head) {
        m_strError = "读补丁信息失败";
        return false;
    }
    if (memcmp(head.m_szMagic, kMagic, sizeof kMagic) != 0) {
        m_strError = Format("不是\"%s\"文件", kMagicText);
        return false;
    }
    if (memcmp(head.m_szVersion, kVersion, sizeof kVersion) != 0) {
        m_strError = "版本错误或者是不支持的版本";
        return false;
    }
    if (!CrcMatches(head)) {
        m_strError = "文件头校验错误（m_uCrc32）";
        return false;
    }
    if (head.Size() < kHeadSize) {
        m_strError = "文件头校验错误（m_nSize）";
        return false;
    }
    if (reader.patchFile.GetFileSize() < head.Size()) {
        m_strError = "文件大小错误（nFileSize < head.m_nSize）";
        return false;
    }
    uint8_t pvd[2048];
    if (!GetHead(pvd)) {
        m_strError = "GetHead Error";
        return false;
    }
    // Only the system identifier and the application-use field (the game) must match: the
    // rest of the descriptor, such as the volume size, changes as files are patched.
    if (memcmp(pvd + kSystemId, head.m_IsoHead + kSystemId, kSystemIdLen) != 0 ||
        memcmp(pvd + kAppUse, head.m_IsoHead + kAppUse, kAppUseLen) != 0) {
        m_strError = "此补丁不适用于本ISO";
        return false;
    }
    return true;
}

// Structure pass: every block header intact, the blocks tiling the patch as its header says.
bool CUmdTool::CheckPatchBlocks(PatchReader& reader) {
    const IsoFilePackBlockInfo& info = reader.info;
    const int64_t nSize = reader.head.Size();
    int64_t nCount = 0;
    for (int64_t nPos = kHeadSize; nPos < nSize; nPos = BlockEnd(nPos, info)) {
        if (!reader.ReadInfo(nPos)) {
            m_strError = "读取补丁文件错误";
            return false;
        }
        if (info.Size() != kBlockInfoSize) {
            m_strError = "补丁文件参数错误(m_uSize)";
            return false;
        }
        if (!CrcMatches(info)) {
            m_strError = "补丁文件校验错误(m_uCrc32)";
            return false;
        }
        // Caught here rather than in the middle of writing: a folder path or name without its
        // terminator, no name at all, or data running past the end of the patch.
        if (const char* pWhy = BadBlockText(info)) {
            m_strError = pWhy;
            return false;
        }
        if (BlockEnd(nPos, info) > nSize) {
            m_strError = "补丁文件参数错误(m_uFileSize)";
            return false;
        }
        reader.uDataTotal += info.FileSize();
        ++nCount;
    }
    if (nCount != reader.head.FileCount()) {
        m_strError = "补丁文件参数错误(m_nFileCount)";
        return false;
    }
    return true;
}

// Every block must be writable into this image: its folder exists, its name is one the image
// takes, no folder has that name and the content is not too large for a file of the image.
bool CUmdTool::CheckPatchTargets(PatchReader& reader) {
    if (reader.head.Size() > kHeadSize && !IsWritable()) {
        m_strError = "ISO是只读打开的，不能打补丁";
        return false;
    }
    const IsoFilePackBlockInfo& info = reader.info;
    for (int64_t nPos = kHeadSize; nPos < reader.head.Size(); nPos = BlockEnd(nPos, info)) {
        if (!reader.ReadInfo(nPos)) {
            m_strError = "读取补丁文件错误";
            return false;
        }
        DirEnt dir, ent;
        if (!FindDir(info.DirPath(), dir)) {
            m_strError = Format("目录(%s)不存在", info.DirPath().c_str());
            return false;
        }
        if (!IsValidName(info.FileName())) {
            m_strError = info.FileName() + "\r\n文件名只能用 字母 数字 点 下划线";
            return false;
        }
        if (m_pIso->FindFile(dir, info.FileName().c_str(), &ent) >= 0 && ent.IsDir()) {
            m_strError = ShownPath(info) + "\r\n不能写目录";
            return false;
        }
        if (info.FileSize() > 0x7FFFFFFFu) {
            m_strError = ShownPath(info) + "\r\n文件大小错误";
            return false;
        }
    }
    return true;
}

// Original-content pass: each file the patch replaces must still hold what it was made from.
bool CUmdTool::CheckOldCrcs(PatchReader& reader) {
    const IsoFilePackBlockInfo& info = reader.info;
    std::vector<uint8_t> buf(kChunk);
    for (int64_t nPos = kHeadSize; nPos < reader.head.Size(); nPos = BlockEnd(nPos, info)) {
        if (!reader.ReadInfo(nPos)) {
            m_strError = "读取补丁文件错误";
            return false;
        }
        DirEnt dir, ent;
        if (!FindDir(info.DirPath(), dir)) {
            m_strError = Format("目录(%s)不存在", info.DirPath().c_str());
            return false;
        }
        if (m_pIso->FindFile(dir, info.FileName().c_str(), &ent) < 0) {
            if (info.OldFileCrc32() != 0) {
                m_strError = "blockInfo.m_uOldFileCrc32 != 0";
                return false;
            }
            continue;  // a file the patch adds
        }
        _m_CRC32 crc;
        uint32_t uCrc = 0;
        for (uint32_t uOffset = 0, uSize = ent.Size(); uOffset < uSize;) {
            const uint32_t uLen = std::min(uSize - uOffset, kChunk);
            if (!ReadFileChunk(*m_pIso, ent, uOffset, uLen, buf.data())) {
                m_strError = ShownPath(info) + "\r\n读ISO文件出错\r\n" + GetImageError();
                return false;
            }
            uCrc = crc.Update(buf.data(), uLen);
            uOffset += uLen;
        }
        if (uCrc != info.OldFileCrc32()) {
            m_strError = Format("文件(%s/%s)的crc32校验失败\r\n当前:%08X\r\n原来:%08X", info.DirPath().c_str(),
                                info.FileName().c_str(), unsigned(uCrc), unsigned(info.OldFileCrc32()));
            return false;
        }
    }
    return true;
}

// Writing pass: each file through a window onto its data in the patch, with its recorded time.
bool CUmdTool::WritePatchBlocks(PatchReader& reader) {
    const IsoFilePackBlockInfo& info = reader.info;
    // PutFile reports the bytes it copies against this total; stopping is not offered here:
    // a file written halfway would leave the image neither original nor patched.
    ProgressScope scope(*this, reader.uDataTotal);
    for (int64_t nPos = kHeadSize; nPos < reader.head.Size(); nPos = BlockEnd(nPos, info)) {
        if (!reader.ReadInfo(nPos)) {
            m_strError = "读取补丁文件错误";
            return false;
        }
        CZOLT_TempMapFile window;
        if (!window.Init(&reader.patchFile, nPos + kBlockInfoSize, info.FileSize())) {
            m_strError = "初始化临时文件错误";
            return false;
        }
        const std::string strDir = info.DirPath(), strName = info.FileName();
        if (!PutFile(window, strDir + "/" + strName, strName, strDir, 0, true, info.m_RecordTime)) {
            m_strError = "写补丁失败\r\n" + m_strError;
            return false;
        }
    }
    return true;
}
