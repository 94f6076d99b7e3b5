// Whole-image patches (xdelta, BPS, UPS, IPS, PPF) applied to the open image: the patch is run
// completely against the image's bytes into a staged copy of the sectors it changes, every
// check its format carries is made, and only then are those sectors written, as one operation
// (journal, undo). A patch that does not fit changes nothing and is explained in file terms.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>

#include "file/ZOLT_File.h"
#include "file/ZOLT_Lang.h"
#include "file/ZOLT_PathText.h"
#include "patch/ZOLT_PatchStage.h"
#include "tool/UmdTool.h"
#include "tool/ZOLT_GameInfo.h"

using namespace zolt::patch;

namespace {

std::string Format(const char* pFormat, auto... args) {
    const int n = std::snprintf(nullptr, 0, pFormat, args...);
    std::string s(size_t(std::max(n, 0)), '\0');
    std::snprintf(s.data(), s.size() + 1, pFormat, args...);
    return s;
}

// "ULJM05047" from "ULJM-05047", "ULJM_05047 (v1.01).xdelta", ...; empty when none.
std::string DiscIdIn(const std::string& strText) {
    static const std::regex id("([A-Z]{4})[-_ ]?([0-9]{5})");
    std::smatch m;
    return std::regex_search(strText, m, id) ? m[1].str() + m[2].str() : std::string();
}

// A file's path without its version (";1"), as every reader shows it; a folder's with a "/".
std::string ShownPath(const TreeEntry& t) {
    if (t.entry.m_bDir) return t.Path() + "/";
    const std::string strName = CUmdTool::DiskNameOf(t.entry);
    return t.strDir + "/" + strName;
}

}  // namespace

bool CUmdTool::ApplyImagePatch(CZOLT_xFile& patchFile, const std::string& strPatchName, bool bDryRun,
                               ImagePatchResult& result, int& nMayBeDamaged) {
    nMayBeDamaged = 0;
    m_strError.clear();
    result = {};
    if (!IsImageOpen()) return false;
    // The one kind of image whose sectors this program never writes.
    if (m_pIso->Store() && m_pIso->Store()->Kind() == StoreKind::kDax) {
        m_strError = m_pIso->WriteRefusal();
        return false;
    }
    if (!bDryRun && !IsWritable()) {
        m_strError = ZT("ISO是只读打开的，不能打补丁");
        return false;
    }
    uint8_t head[16] = {};
    const uint32_t nHead = patchFile.Seek(0) ? patchFile.Read(head, sizeof head) : 0;
    result.kind = SniffPatch(head, nHead);
    if (result.kind == PatchKind::kUnknown || result.kind == PatchKind::kZopk) {
        m_strError = ZT("不认识的补丁格式(可用: zopk, xdelta/VCDIFF, BPS, UPS, IPS, PPF)");
        return false;
    }
    ImageView view(*m_pIso);
    ScratchFile scratch;
    if (!scratch.Open()) {
        m_strError = ZT("不能建立临时文件");
        return false;
    }
    StagedTarget stage(view, scratch.File());
    PatchMisfit misfit;
    if (!::zolt::patch::ApplyImagePatch(result.kind, patchFile, view, stage, misfit)) {
        // What the patch says of itself may name the game or the original's size.
        PatchInfo info;
        std::string strIgnored;
        if (!ReadPatchInfo(patchFile, info, strIgnored)) info = {};
        if (!misfit.bSourceSizeKnown && info.bSourceSizeKnown) {
            misfit.bSourceSizeKnown = true;
            misfit.nSourceSize = info.nSourceSize;
        }
        m_strError = ExplainMisfit(misfit, view, strPatchName + " " + info.strMeta, result.kind);
        return false;
    }
    if (!stage.Finish()) {
        m_strError = ZT("读ISO出错\r\n") + GetImageError();
        return false;
    }
    result.nUnit = view.Unit();
    result.nOldBytes = view.Size();
    result.nNewBytes = stage.Size();
    result.changedRuns = stage.ChangedRuns();
    result.nChangedSectors = stage.ChangedCount();
    if (stage.Size() % view.Unit() != 0) {
        m_strError = Format(ZT("补丁做出的映像为 %llu 字节,不是整数个扇区(每扇区 %u 字节)"),
                            (unsigned long long)stage.Size(), unsigned(view.Unit()));
        return false;
    }
    if (stage.Size() < view.Size()) {
        m_strError = Format(ZT("补丁会把映像缩小 %llu 字节;本程序不缩小映像"),
                            (unsigned long long)(view.Size() - stage.Size()));
        return false;
    }
    if (bDryRun) {
        // What the changed sectors hold is told before a write; the write itself needs no walk.
        result.changedPaths = PathsAtSectors(result.changedRuns, 64);
        return true;
    }
    if (result.changedRuns.empty()) return true;
    if (AsOneOperation([&] { return WriteStaged(stage, view, result.changedRuns); })) return ReopenAfterPatch();
    nMayBeDamaged = m_pIso->m_bRollbackFailed ? 1 : 0;
    return false;
}

// The staged sectors into the image: growth first, then each changed run, as the patch made it.
bool CUmdTool::WriteStaged(StagedTarget& stage, ImageView& view,
                           const std::vector<std::pair<uint64_t, uint64_t>>& runs) {
    const uint64_t nNewSectors = stage.Size() / view.Unit();
    if (nNewSectors > uint64_t(INT32_MAX)) {
        m_strError = ZT("补丁做出的映像太大");
        return false;
    }
    if (nNewSectors > view.Sectors() && !m_pIso->GrowSectors(int64_t(nNewSectors))) {
        m_strError = ZT("扩容失败\r\n") + GetImageError();
        return false;
    }
    std::vector<std::pair<int32_t, uint32_t>> protect;
    for (const auto& [nFirst, nCount] : runs) protect.emplace_back(int32_t(nFirst), uint32_t(nCount));
    (void)m_pIso->ProtectAhead(protect);
    ProgressScope scope(*this, stage.ChangedCount() * view.Unit());
    constexpr uint32_t kRunPiece = 64;
    std::vector<uint8_t> buf(size_t(kRunPiece) * view.Unit());
    for (const auto& [nFirst, nCount] : runs) {
        for (uint64_t nDone = 0; nDone < nCount;) {
            const uint32_t n = uint32_t(std::min<uint64_t>(kRunPiece, nCount - nDone));
            for (uint32_t i = 0; i < n; ++i)
                if (!stage.ReadUnit(nFirst + nDone + i, buf.data() + size_t(i) * view.Unit())) {
                    m_strError = ZT("读临时文件出错");
                    return false;
                }
            const int32_t nLba = int32_t(nFirst + nDone);
            bool bOk = true;
            if (view.IsRawView()) {
                for (uint32_t i = 0; i < n && bOk; ++i)
                    bOk = m_pIso->WriteRawAsMade(nLba + int32_t(i), buf.data() + size_t(i) * view.Unit());
            } else {
                bOk = m_pIso->WriteSectors(buf.data(), nLba, n);
            }
            if (!bOk) {
                m_strError = ZT("写ISO出错\r\n") + GetImageError();
                return false;
            }
            if (!Tick(uint64_t(n) * view.Unit())) {
                m_strError = ZT(kStoppedText);
                return false;
            }
            nDone += n;
        }
    }
    return true;
}

// What the image's tree says about the written image: it is read again from the image.
bool CUmdTool::ReopenAfterPatch() {
    const std::filesystem::path path = m_openPath;
    const int nKind = m_nOpenKind;
    if (Open(path, true, nKind)) return true;
    m_strError = ZT("补丁已写入,但重新打开ISO失败\r\n") + m_strError;
    return false;
}

// Image paths of the files and folders that hold any of the sectors (first, count), in tree
// order, at most nCap of them; volume structures outside every file are named as such.
std::vector<std::string> CUmdTool::PathsAtSectors(const std::vector<std::pair<uint64_t, uint64_t>>& runs,
                                                  size_t nCap) {
    std::vector<std::string> paths;
    if (runs.empty()) return paths;
    auto meets = [&](uint64_t nLba, uint64_t nSectors) {
        if (nSectors == 0) nSectors = 1;
        auto it = std::upper_bound(runs.begin(), runs.end(), std::make_pair(nLba + nSectors, uint64_t(0)));
        return it != runs.begin() && std::prev(it)->first + std::prev(it)->second > nLba;
    };
    DirEnt root{};
    if (FindDir("", root)) {
        if (meets(root.Lba(), CZOLT_ISO_Base::ExtentSectors(root))) paths.push_back("/");
        (void)WalkTree("", root, [&](const TreeEntry& t) {
            const uint64_t nSectors = CZOLT_ISO_Base::ExtentSectors(t.ent);
            if (meets(t.ent.Lba(), nSectors)) {
                if (paths.size() < nCap) paths.push_back(ShownPath(t));
            }
            return t.entry.m_bDir ? WalkStep::kRecurse : WalkStep::kContinue;
        });
    }
    // Sectors before the first folder: system area, descriptors, path tables.
    if (runs.front().first < root.Lba() && paths.size() < nCap)
        paths.insert(paths.begin(), Format(ZT("(卷结构, 扇区 %llu)"), (unsigned long long)runs.front().first));
    return paths;
}

// A refusal in file terms: which files of the image differ from what the patch was made for,
// and the causes that can be told (size of a folder, another disc).
std::string CUmdTool::ExplainMisfit(const PatchMisfit& misfit, ImageView& view, const std::string& strPatchName,
                                    PatchKind kind) {
    std::string strText = std::string(PatchKindName(kind)) + ZT(" 补丁不适用于本ISO");
    if (!misfit.bImageDiffers) return strText + ": " + misfit.strReason;
    std::vector<std::pair<uint64_t, uint64_t>> sectors;
    for (const auto& [nOff, nLen] : misfit.ranges) {
        const uint64_t nFirst = nOff / view.Unit();
        const uint64_t nEnd = (nOff + std::max<uint64_t>(nLen, 1) + view.Unit() - 1) / view.Unit();
        if (!sectors.empty() && sectors.back().first + sectors.back().second >= nFirst)
            sectors.back().second = std::max(sectors.back().first + sectors.back().second, nEnd) - sectors.back().first;
        else
            sectors.emplace_back(nFirst, nEnd - nFirst);
    }
    const std::vector<std::string> paths = PathsAtSectors(sectors, 20);
    for (const std::string& strPath : paths)
        strText += "\r\n" + strPath.substr(strPath[0] == '/' ? 1 : 0) + ZT(" 与补丁所针对的原版不同");
    // Bytes that no file holds (padding, bytes behind the volume) are named by their sectors.
    if (paths.empty() && !sectors.empty())
        strText += Format(ZT("\r\n扇区 %llu-%llu 与补丁所针对的原版不同(不属于任何文件)"),
                          (unsigned long long)sectors.front().first,
                          (unsigned long long)(sectors.back().first + sectors.back().second - 1));
    if (misfit.bSourceSizeKnown && misfit.nSourceSize != view.Size()) strText += "\r\n" + SizeCause(misfit, view);
    const GameIdentity game = ZOLT_ReadGameIdentity(*this, false);
    std::string strImageId = DiscIdIn(game.strDiscId);
    if (strImageId.empty() && game.sfoState == GameFileState::Ok) strImageId = DiscIdIn(game.sfo.Text("DISC_ID"));
    const std::string strPatchId = DiscIdIn(strPatchName);
    if (!strImageId.empty() && !strPatchId.empty() && strImageId != strPatchId)
        strText += ZT("\r\n补丁的文件名或说明写的是 ") + strPatchId + ZT(",本ISO是 ") + strImageId + ZT(": 可能是另一个版本或地区的游戏");
    return strText + "\r\n(" + misfit.strReason + ")";
}

// The image is larger or smaller than the patch's original: by the size of a folder?
std::string CUmdTool::SizeCause(const PatchMisfit& misfit, ImageView& view) {
    const bool bLarger = view.Size() > misfit.nSourceSize;
    const uint64_t nDiff = bLarger ? view.Size() - misfit.nSourceSize : misfit.nSourceSize - view.Size();
    std::string strText = Format(bLarger ? ZT("本ISO比补丁所针对的原版大 %llu 字节") : ZT("本ISO比补丁所针对的原版小 %llu 字节"),
                                 (unsigned long long)nDiff);
    // Folder sizes in whole sectors of the files below them, found in one walk.
    std::map<std::string, uint64_t> folderBytes;
    DirEnt root{};
    if (FindDir("", root)) {
        (void)WalkTree("", root, [&](const TreeEntry& t) {
            if (t.entry.m_bDir) return WalkStep::kRecurse;
            const uint64_t nBytes = uint64_t(CZOLT_ISO_Base::ExtentSectors(t.ent)) * view.Unit();
            for (std::string strDir = t.strDir; !strDir.empty(); strDir.resize(strDir.rfind('/')))
                folderBytes[strDir] += nBytes;
            return WalkStep::kContinue;
        });
    }
    // The folder closest in size (the deepest of equals: a parent holds its folders' bytes too),
    // give or take its own sectors and the padding between files.
    const uint64_t nSlack = 64ull * view.Unit();
    const std::string* pBest = nullptr;
    uint64_t nBestOff = 0;
    for (const auto& [strDir, nBytes] : folderBytes) {
        const uint64_t nOff = nBytes > nDiff ? nBytes - nDiff : nDiff - nBytes;
        if (bLarger && nOff <= nSlack && (!pBest || nOff <= nBestOff)) {
            pBest = &strDir;
            nBestOff = nOff;
        }
    }
    if (pBest) return strText + ZT(",正好是 ") + pBest->substr(1) + ZT(" 的大小: 补丁所针对的原版没有这个文件夹");
    if (!bLarger && folderBytes.find("/PSP_GAME/SYSDIR/UPDATE") == folderBytes.end())
        return strText + ZT(": 补丁所针对的原版可能带有本ISO没有的文件夹,如 PSP_GAME/SYSDIR/UPDATE");
    return strText;
}
