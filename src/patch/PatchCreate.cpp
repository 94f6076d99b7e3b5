// Patch creation: compare the open (modified) image with the original file by file and record
// the complete new content of every file that is new or differs.
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "file/ZOLT_CRC32.h"
#include "iso/ZOLT_IsoName.h"
#include "patch/ZOLT_PatchFormat.h"
#include "patch/ZOLT_PatchIo.h"
#include "tool/UmdTool.h"

using namespace zolt::patch;

namespace {

// Files of one folder keyed by their lower-cased names: the two images may spell a name in
// different case and still mean the same file. std::string orders by unsigned bytes.
using FileMap = std::map<std::string, ListEntry>;

// A version suffix (";1") is no part of the key: the two images may differ in storing one.
std::string LowerAscii(std::string_view name) {
    std::string s(ZOLT_NameWithoutVersion(name));
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string ShownPath(const std::string& strDirPath, const std::string& strName) {
    return strDirPath + "/" + strName;
}

// Closes a listing however the walk leaves the folder.
struct ListCloser {
    CUmdTool& tool;
    ListHandle* pHandle;
    ~ListCloser() {
        if (pHandle) tool.CloseList(pHandle);
    }
};

[[nodiscard]] bool ReadChunk(CUmdTool& tool, const DirEnt& ent, uint32_t uOffset, uint32_t uLen, uint8_t* pBuf) {
    return ReadFileChunk(*tool.Image(), ent, uOffset, uLen, pBuf);
}

// Sum of the file sizes below a folder, for the progress total.
[[nodiscard]] bool SumFileBytes(CUmdTool& tool, const std::string& strDirPath, uint64_t& uTotal) {
    ListCloser list{tool, tool.OpenList(strDirPath)};
    if (!list.pHandle) return false;
    ListEntry e;
    while (tool.NextEntry(list.pHandle, e)) {
        if (!e.m_bDir)
            uTotal += e.m_nSize;
        else if (!SumFileBytes(tool, strDirPath + "/" + e.m_szName, uTotal))
            return false;
    }
    return !list.pHandle->m_bError;
}

}  // namespace

struct CUmdTool::PatchRun {
    CUmdTool& original;
    CZOLT_xFile& patchFile;
    bool bVerify;
    int32_t nBlocks = 0;
    std::vector<uint8_t> newBuf = std::vector<uint8_t>(kChunk);
    std::vector<uint8_t> oldBuf = std::vector<uint8_t>(kChunk);

    // Progress counts each file of the modified image once, whether compared or copied.
    uint64_t uCounted = 0;  // bytes of the current file already reported

    // False when the user asked to stop.
    [[nodiscard]] bool Report(CUmdTool& tool, uint64_t uDoneInFile) {
        if (uDoneInFile <= uCounted) return true;
        const uint64_t uStep = uDoneInFile - uCounted;
        uCounted = uDoneInFile;
        return tool.Tick(uStep);
    }
};

bool CUmdTool::GetHead(uint8_t* pBuf2048) {
    if (!IsImageOpen()) return false;
    memcpy(pBuf2048, m_pIso->m_pvd, sizeof m_pIso->m_pvd);
    return true;
}

bool CUmdTool::CreatePatch(CUmdTool& original, CZOLT_xFile& patchFile, bool bVerify) {
    if (!original.IsImageOpen()) {
        m_strError = "原ISO还没打开呢";
        return false;
    }
    if (!IsImageOpen()) {
        m_strError = "ISO还没打开呢";
        return false;
    }
    if (original.m_pIso->m_nDiscKind != m_pIso->m_nDiscKind) {
        m_strError = "ISO类型不同";
        return false;
    }
    // The application-use field identifies the game.
    constexpr int kAppUse = 883, kAppUseLen = 512;
    uint8_t oldPvd[2048], newPvd[2048];
    if (!original.GetHead(oldPvd) || !GetHead(newPvd) ||
        memcmp(oldPvd + kAppUse, newPvd + kAppUse, kAppUseLen) != 0) {
        m_strError = "两ISO是不同的游戏";
        return false;
    }

    uint64_t uTotal = 0;
    if (m_fnProgress && !SumFileBytes(*this, "", uTotal)) {
        m_strError = "读取ISO目录出错\r\n" + GetImageError();
        return false;
    }
    ProgressScope scope(*this, uTotal);
    PatchRun run{original, patchFile, bVerify};

    // The header stays all zero until the patch is complete, so an interrupted patch can never
    // pass the magic check.
    const int64_t nStart = patchFile.Tell();
    IsoFilePackHead head;
    memset(&head, 0, sizeof head);
    if (nStart < 0 || patchFile.Write(&head, sizeof head) != sizeof head) {
        m_strError = "写补丁文件头部失败";
        return false;
    }
    if (!GetHead(newPvd)) {
        m_strError = "GetHead error";
        return false;
    }
    InitHead(head, bVerify, newPvd);

    if (!MakePatchDir(run, "")) return false;

    const int64_t nEnd = patchFile.Tell();
    head.SetFileCount(run.nBlocks);
    head.SetSize(nEnd - nStart);
    Seal(head);
    if (nEnd < nStart || !patchFile.Seek(nStart) || patchFile.Write(&head, sizeof head) != sizeof head ||
        !patchFile.Seek(nEnd)) {
        m_strError = "更新补丁文件头部失败";
        return false;
    }
    return true;
}

bool CUmdTool::MakePatchDir(PatchRun& run, const std::string& strDirPath) {
    CUmdTool& original = run.original;
    DirEnt dir, oldDir;
    if (!FindDir(strDirPath, dir)) return false;
    if (!original.FindDir(strDirPath, oldDir)) {
        // A folder the original lacks cannot be recorded: the patch format has no folders.
        m_strError = strDirPath + "\r\n原ISO没有此目录";
        return false;
    }
    ListCloser newList{*this, OpenList(strDirPath)};
    if (!newList.pHandle) return false;
    ListCloser oldList{original, original.OpenList(strDirPath)};
    if (!oldList.pHandle) {
        m_strError = original.GetErrorText();
        return false;
    }

    // Sub-folders are finished, in directory order, before any file of this folder.
    FileMap newFiles, oldFiles;
    ListEntry e;
    while (NextEntry(newList.pHandle, e)) {
        if (e.m_bDir) {
            if (!MakePatchDir(run, strDirPath + "/" + e.m_szName)) return false;
        } else {
            newFiles[LowerAscii(e.m_szName)] = e;
        }
    }
    // Stopping on a read error must not pass for the end of the folder: files would go missing.
    if (newList.pHandle->m_bError) {
        m_strError = strDirPath + "/\r\n读取ISO目录出错\r\n" + GetImageError();
        return false;
    }
    while (original.NextEntry(oldList.pHandle, e))
        if (!e.m_bDir) oldFiles[LowerAscii(e.m_szName)] = e;
    if (oldList.pHandle->m_bError) {
        m_strError = strDirPath + "/\r\n读取原ISO目录出错\r\n" + original.GetImageError();
        return false;
    }

    for (const auto& [key, entry] : newFiles) {
        auto it = oldFiles.find(key);
        if (!ComparePatchFile(run, strDirPath, dir, oldDir, entry, it == oldFiles.end() ? nullptr : &it->second))
            return false;
        run.uCounted = 0;
    }
    return true;
}

bool CUmdTool::ComparePatchFile(PatchRun& run, const std::string& strDirPath, const DirEnt& dir,
                                const DirEnt& oldDir, const ListEntry& entry, const ListEntry* pOld) {
    CUmdTool& original = run.original;
    DirEnt newEnt, oldEnt;
    if (m_pIso->FindFile(dir, entry.m_szName, &newEnt) < 0) {
        m_strError = ShownPath(strDirPath, entry.m_szName) + "\r\nISO没有此文件";
        return false;
    }
    if (!pOld) return WritePatchBlock(run, strDirPath, newEnt, nullptr, entry);
    if (original.m_pIso->FindFile(oldDir, pOld->m_szName, &oldEnt) < 0) {
        m_strError = ShownPath(strDirPath, pOld->m_szName) + "\r\n原ISO没有此文件";
        return false;
    }
    const uint32_t uSize = newEnt.Size();
    if (uSize != oldEnt.Size()) return WritePatchBlock(run, strDirPath, newEnt, &oldEnt, entry);

    // Same size: compare by content, even where both records name the same sectors, since the
    // two images are different files.
    for (uint32_t uOffset = 0; uOffset < uSize;) {
        const uint32_t uLen = std::min(uSize - uOffset, kChunk);
        if (!ReadChunk(*this, newEnt, uOffset, uLen, run.newBuf.data())) {
            m_strError = ShownPath(strDirPath, entry.m_szName) + "\r\n读ISO文件出错\r\n" + GetImageError();
            return false;
        }
        if (!ReadChunk(original, oldEnt, uOffset, uLen, run.oldBuf.data())) {
            m_strError = ShownPath(strDirPath, pOld->m_szName) + "\r\n读原ISO文件出错\r\n" + original.GetImageError();
            return false;
        }
        if (memcmp(run.newBuf.data(), run.oldBuf.data(), uLen) != 0)
            return WritePatchBlock(run, strDirPath, newEnt, &oldEnt, entry);
        uOffset += uLen;
        if (!run.Report(*this, uOffset)) {
            m_strError = "已取消";
            return false;
        }
    }
    return true;
}

bool CUmdTool::WritePatchBlock(PatchRun& run, const std::string& strDirPath, const DirEnt& newEnt,
                               const DirEnt* pOldEnt, const ListEntry& entry) {
    const std::string strName = entry.m_szName;
    if (strDirPath.size() >= kTextField) {
        m_strError = strDirPath + "\r\n目录路径超过255字节，补丁文件记录不下";
        return false;
    }
    if (entry.m_nNameLen != strName.size()) {
        m_strError = ShownPath(strDirPath, strName) + "\r\n文件名含有零字节，补丁文件记录不下";
        return false;
    }
    if (strName.size() >= kTextField) {
        m_strError = ShownPath(strDirPath, strName) + "\r\n文件名超过255字节，补丁文件记录不下";
        return false;
    }

    // The CRC of the whole original content. Computed only here, for the files that are
    // recorded, rather than alongside every comparison: most compared files are equal.
    uint32_t uOldCrc = 0;
    if (run.bVerify && pOldEnt) {
        _m_CRC32 crc;
        const uint32_t uOldSize = pOldEnt->Size();
        for (uint32_t uOffset = 0; uOffset < uOldSize;) {
            const uint32_t uLen = std::min(uOldSize - uOffset, kChunk);
            if (!ReadChunk(run.original, *pOldEnt, uOffset, uLen, run.oldBuf.data())) {
                m_strError = ShownPath(strDirPath, strName) + "\r\n读原ISO文件出错\r\n" + run.original.GetImageError();
                return false;
            }
            uOldCrc = crc.Update(run.oldBuf.data(), uLen);
            uOffset += uLen;
        }
    }

    IsoFilePackBlockInfo info;
    if (!InitBlockInfo(info, strDirPath, strName, entry.m_nSize, uOldCrc, entry.m_RecordTime)) {
        m_strError = ShownPath(strDirPath, strName) + "\r\n目录路径或文件名过长，补丁文件记录不下";
        return false;
    }
    if (run.patchFile.Write(&info, sizeof info) != sizeof info) {
        m_strError = "写补丁文件失败";
        return false;
    }
    // The data streams from the image into the patch file in bounded pieces.
    const uint32_t uSize = entry.m_nSize;
    for (uint32_t uOffset = 0; uOffset < uSize;) {
        const uint32_t uLen = std::min(uSize - uOffset, kChunk);
        if (!ReadChunk(*this, newEnt, uOffset, uLen, run.newBuf.data())) {
            m_strError = ShownPath(strDirPath, strName) + "\r\n读ISO文件出错\r\n" + GetImageError();
            return false;
        }
        if (run.patchFile.Write(run.newBuf.data(), uLen) != uLen) {
            m_strError = "写补丁文件失败";
            return false;
        }
        uOffset += uLen;
        if (!run.Report(*this, uOffset)) {
            m_strError = "已取消";
            return false;
        }
    }
    ++run.nBlocks;
    return true;
}
