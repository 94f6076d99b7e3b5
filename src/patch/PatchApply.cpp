// Patch application: read the patch once into a plan, check the plan against the image
// completely, then write every recorded file. Everything that can be checked is checked before
// the first byte of the image changes, because a half-applied patch leaves an image that is
// neither the original nor the modified one.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "file/ZOLT_CRC32.h"
#include "file/ZOLT_Lang.h"
#include "file/ZOLT_TempMapFile.h"
#include "patch/ZOLT_PatchIo.h"
#include "patch/ZOLT_PatchPlan.h"
#include "patch/ZOLT_PatchStage.h"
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

}  // namespace

struct CUmdTool::PatchReader {
    CZOLT_xFile& patchFile;
    PatchPlan plan;
    // Where each block lands, found while checking the targets and used again by the checksum
    // pass: its folder, and its file when the image has one of that name.
    struct Target {
        DirEnt dir{};
        DirEnt ent{};
        bool bExists = false;
        int64_t nMadePos = -1;  // a delta's result: where it lies in the scratch file
    };
    std::vector<Target> targets;
    // The files deltas make, made before anything is written.
    std::unique_ptr<ScratchFile> pScratch;
};

bool CUmdTool::ApplyPatch(CZOLT_xFile& patchFile, int& nMayBeDamaged) {
    nMayBeDamaged = 0;
    m_strError.clear();
    if (RefuseWrites()) return false;
    PatchReader reader{patchFile, {}, {}, nullptr};
    if (!CheckPatchHead(reader) || !CheckPatchBlocks(reader) || !CheckPatchTargets(reader)) return false;
    if (!CheckOldCrcs(reader) || !MakeDeltaFiles(reader)) return false;
    // All files of the patch land as one operation: a failure rolls every one of them back.
    // Many small files are planned ahead, so the journal is flushed once, not once a file.
    const bool bPlanAhead = PlansAhead(reader.plan.blocks.size(), reader.plan.uDataTotal);
    if (AsOneOperation([&] { return WritePatchBlocks(reader); }, bPlanAhead)) return true;
    nMayBeDamaged = m_pIso->m_bRollbackFailed ? 1 : 0;
    return false;
}

// The header, and whether the patch was made for this game.
bool CUmdTool::CheckPatchHead(PatchReader& reader) {
    const IsoFilePackHead& head = reader.plan.head;
    if (!ReadPatchHead(reader.patchFile, reader.plan.head, m_strError)) return false;
    uint8_t pvd[2048];
    if (!GetHead(pvd)) {
        m_strError = "GetHead Error";
        return false;
    }
    // Only the system identifier and the application-use field (the game) must match: the
    // rest of the descriptor, such as the volume size, changes as files are patched.
    if (memcmp(pvd + kSystemId, head.m_IsoHead + kSystemId, kSystemIdLen) != 0 ||
        memcmp(pvd + kAppUse, head.m_IsoHead + kAppUse, kAppUseLen) != 0) {
        m_strError = ZT("此补丁不适用于本ISO");
        return false;
    }
    return true;
}

// The one pass over the patch file's block headers; every later pass works from the plan.
bool CUmdTool::CheckPatchBlocks(PatchReader& reader) {
    return ReadPatchBlocks(reader.patchFile, reader.plan, m_strError);
}

// Every block must be writable into this image: its folder exists, its name is one the image
// takes, no folder has that name and the content is not too large for a file of the image.
bool CUmdTool::CheckPatchTargets(PatchReader& reader) {
    if (reader.plan.head.Size() > kHeadSize && !IsWritable()) {
        m_strError = ZT("ISO是只读打开的，不能打补丁");
        return false;
    }
    reader.targets.assign(reader.plan.blocks.size(), {});
    for (size_t i = 0; i < reader.plan.blocks.size(); ++i) {
        const PlannedBlock& block = reader.plan.blocks[i];
        PatchReader::Target& target = reader.targets[i];
        if (!FindDir(block.strDir, target.dir)) {
            m_strError = Format(ZT("目录(%s)不存在"), block.strDir.c_str());
            return false;
        }
        if (!IsValidName(block.strName)) {
            m_strError = block.strName + ZT("\r\n文件名只能用 字母 数字 点 下划线");
            return false;
        }
        // The lookup every write makes: a name several files may mean is refused, not guessed.
        const int32_t nAt = m_pIso->FindFile(target.dir, block.strName.c_str(), &target.ent);
        if (nAt == CZOLT_ISO_Base::kAmbiguous) {
            m_strError = block.ShownPath() + "\r\n" + GetImageError();
            return false;
        }
        target.bExists = nAt >= 0;
        if (block.bDelta && !target.bExists) {
            m_strError = block.ShownPath() + ZT("\r\n本ISO没有这个文件,补丁只带有它与原版的差异");
            return false;
        }
        if (target.bExists && target.ent.IsDir()) {
            m_strError = block.ShownPath() + ZT("\r\n不能写目录");
            return false;
        }
        if (block.uFileSize > 0x7FFFFFFFu) {
            m_strError = block.ShownPath() + ZT("\r\n文件大小错误");
            return false;
        }
    }
    return true;
}

// Original-content pass: each file the patch replaces must still hold what it was made from
// (where the patch recorded it), and each file a delta applies to exactly what it was made from.
bool CUmdTool::CheckOldCrcs(PatchReader& reader) {
    const bool bRecorded = (reader.plan.head.Flags() & kFlagOldCrc) != 0;
    std::vector<uint8_t> buf(kChunk);
    for (size_t i = 0; i < reader.plan.blocks.size(); ++i) {
        const PlannedBlock& block = reader.plan.blocks[i];
        const PatchReader::Target& target = reader.targets[i];
        if (!bRecorded && !block.bDelta) continue;
        if (block.bDelta && target.ent.Size() != block.uOldSize) {
            m_strError = Format(ZT("文件(%s)与补丁所针对的原版不同,补丁只带有它的差异\r\n当前:%u字节\r\n原来:%u字节"),
                                block.ShownPath().c_str(), unsigned(target.ent.Size()), unsigned(block.uOldSize));
            return false;
        }
        if (!target.bExists) {
            if (block.uOldCrc != 0) {
                m_strError = "blockInfo.m_uOldFileCrc32 != 0";
                return false;
            }
            continue;  // a file the patch adds
        }
        _m_CRC32 crc;
        uint32_t uCrc = 0;
        for (uint32_t uOffset = 0, uSize = target.ent.Size(); uOffset < uSize;) {
            const uint32_t uLen = std::min(uSize - uOffset, kChunk);
            if (!ReadFileChunk(*m_pIso, target.ent, uOffset, uLen, buf.data())) {
                m_strError = block.ShownPath() + ZT("\r\n读ISO文件出错\r\n") + GetImageError();
                return false;
            }
            uCrc = crc.Update(buf.data(), uLen);
            uOffset += uLen;
        }
        if (uCrc != block.uOldCrc && block.bDelta) {
            m_strError = Format(ZT("文件(%s)与补丁所针对的原版不同,补丁只带有它的差异\r\n当前:%08X\r\n原来:%08X"),
                                block.ShownPath().c_str(), unsigned(uCrc), unsigned(block.uOldCrc));
            return false;
        }
        if (uCrc != block.uOldCrc) {
            m_strError = Format(ZT("文件(%s/%s)的crc32校验失败\r\n当前:%08X\r\n原来:%08X"), block.strDir.c_str(),
                                block.strName.c_str(), unsigned(uCrc), unsigned(block.uOldCrc));
            return false;
        }
    }
    return true;
}

// Each delta applied to its original file into the scratch file, its result checked against the
// size and CRC-32 the patch records: all before the first write to the image.
bool CUmdTool::MakeDeltaFiles(PatchReader& reader) {
    int64_t nEnd = 0;
    for (size_t i = 0; i < reader.plan.blocks.size(); ++i) {
        const PlannedBlock& block = reader.plan.blocks[i];
        PatchReader::Target& target = reader.targets[i];
        if (!block.bDelta) continue;
        if (!reader.pScratch) {
            reader.pScratch = std::make_unique<ScratchFile>();
            if (!reader.pScratch->Open()) {
                m_strError = ZT("不能建立临时文件");
                return false;
            }
        }
        CZOLT_TempMapFile delta;
        if (!delta.Init(&reader.patchFile, block.DataPos(), block.uDataSize)) {
            m_strError = ZT("初始化临时文件错误");
            return false;
        }
        FileBytes original(*m_pIso, target.ent);
        FileSink made(reader.pScratch->File(), nEnd);
        PatchMisfit misfit;
        if (!ApplyVcdiff(delta, original, made, misfit)) {
            m_strError = block.ShownPath() + ZT("\r\n补丁中此文件的差异记录已损坏\r\n(") + misfit.strReason + ")";
            return false;
        }
        uint32_t uCrc = 0;
        if (made.Size() == block.uFileSize) {
            std::vector<uint8_t> buf(kChunk);
            _m_CRC32 crc;
            for (uint32_t uOff = 0; uOff < block.uFileSize;) {
                const uint32_t uLen = std::min(block.uFileSize - uOff, kChunk);
                if (!made.ReadBack(uOff, buf.data(), uLen)) {
                    m_strError = ZT("读临时文件出错");
                    return false;
                }
                uCrc = crc.Update(buf.data(), uLen);
                uOff += uLen;
            }
        }
        if (made.Size() != block.uFileSize || uCrc != block.uNewCrc) {
            m_strError = block.ShownPath() + ZT("\r\n补丁中此文件的差异记录已损坏(结果的大小或crc32不符)");
            return false;
        }
        target.nMadePos = nEnd;
        nEnd += int64_t(block.uFileSize);
    }
    return true;
}

// Writing pass: each file through a window onto its data in the patch, with its recorded time.
bool CUmdTool::WritePatchBlocks(PatchReader& reader) {
    // PutFile reports the bytes it copies against this total; a stop rolls the whole patch back.
    ProgressScope scope(*this, reader.plan.uDataTotal);
    for (size_t i = 0; i < reader.plan.blocks.size(); ++i) {
        const PlannedBlock& block = reader.plan.blocks[i];
        const int64_t nMadePos = reader.targets[i].nMadePos;
        CZOLT_TempMapFile window;
        const bool bWindow = nMadePos >= 0 ? window.Init(&reader.pScratch->File(), nMadePos, block.uFileSize)
                                           : window.Init(&reader.patchFile, block.DataPos(), block.uFileSize);
        if (!bWindow) {
            m_strError = ZT("初始化临时文件错误");
            return false;
        }
        if (!PutFile(window, block.ShownPath(), block.strName, block.strDir, 0, true, block.recordTime)) {
            if (!m_bStopped) m_strError = ZT("写补丁失败\r\n") + m_strError;
            return false;
        }
    }
    return true;
}
