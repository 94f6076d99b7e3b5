#include "patch/ZOLT_ImageDiff.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "iso/ZOLT_IsoName.h"
#include "patch/ZOLT_PatchFormat.h"
#include "patch/ZOLT_PatchIo.h"

namespace zolt::patch {

namespace {

// Names are keyed lower-cased: the two images may spell a name in different case and still
// mean the same file. A version suffix (";1") is no part of the key: the two images may differ
// in storing one. std::string orders by unsigned bytes.
std::string LowerAscii(std::string_view name) {
    std::string s(ZOLT_NameWithoutVersion(name));
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string ShownPath(const std::string& strDirPath, const char* pName) { return strDirPath + "/" + pName; }

// Patch blocks hold one extent a file, and the image core writes none of several.
constexpr const char* kMultiExtentText = "此文件由多个区段组成(多区段文件),补丁不能比较或携带它";

// An entry of a listing with the record it came from.
struct Side {
    ListEntry entry;
    DirEnt ent;
};
using SideMap = std::map<std::string, Side>;

}  // namespace

std::string DiffItem::Path() const {
    const char* pName = entry.m_szName[0] ? entry.m_szName : oldEntry.m_szName;
    return pName[0] ? ShownPath(strDir, pName) : std::string("/");
}

// One folder of the modified image that the walk is inside of: its files wait until all the
// folders below it are done.
struct CZOLT_ImageDiff::Folder {
    std::string strPath;  // "" for the root
    DirEnt dir;
    DirEnt oldDir;
    SideMap files;               // of the modified image
    std::set<std::string> folders;  // keys of its sub-folders in the modified image
};

CZOLT_ImageDiff::CZOLT_ImageDiff(CUmdTool& modified, CUmdTool& original)
    : m_mod(modified), m_orig(original), m_newBuf(kChunk), m_oldBuf(kChunk) {}

bool CZOLT_ImageDiff::CheckPair() {
    if (!m_orig.IsImageOpen()) {
        m_mod.SetError("原ISO还没打开呢");
        return false;
    }
    if (!m_mod.IsImageOpen()) {
        m_mod.SetError("ISO还没打开呢");
        return false;
    }
    if (m_orig.Image()->m_nDiscKind != m_mod.Image()->m_nDiscKind) {
        m_mod.SetError("ISO类型不同");
        return false;
    }
    // The application-use field identifies the game.
    constexpr int kAppUse = 883, kAppUseLen = 512;
    uint8_t oldPvd[2048], newPvd[2048];
    if (!m_orig.GetHead(oldPvd) || !m_mod.GetHead(newPvd) ||
        memcmp(oldPvd + kAppUse, newPvd + kAppUse, kAppUseLen) != 0) {
        m_mod.SetError("两ISO是不同的游戏");
        return false;
    }
    return true;
}

bool CZOLT_ImageDiff::CountBytes(uint64_t& uTotal) {
    DirEnt root;
    if (!m_mod.FindDir("", root)) return false;
    return m_mod.WalkTree("", root, [&](const TreeEntry& t) {
        if (!t.entry.m_bDir) uTotal += t.entry.m_nSize;
        return WalkStep::kRecurse;
    }) == WalkResult::kDone;
}

bool CZOLT_ImageDiff::Report(uint64_t uDoneInFile) {
    if (uDoneInFile <= m_uCounted) return true;
    const uint64_t uStep = uDoneInFile - m_uCounted;
    m_uCounted = uDoneInFile;
    return m_mod.Tick(uStep);
}

bool CZOLT_ImageDiff::Run(const DiffSink& sink) {
    DirEnt root;
    if (!m_mod.FindDir("", root)) return false;
    std::vector<Folder> open;  // the folders the walk is inside of, the root first
    const Entered rootIn = Enter("", ListEntry{}, root, open, sink);
    if (rootIn != Entered::kYes) return rootIn == Entered::kSkipped;
    std::string strFailedDir;
    const WalkResult r = m_mod.WalkTree("", root, [&](const TreeEntry& t) {
        // Entries at depth d belong to open[d]: the folders deeper than that are complete.
        while (open.size() > size_t(t.nDepth) + 1) {
            if (!Finish(open.back(), sink)) return WalkStep::kStop;
            open.pop_back();
        }
        const std::string strKey = LowerAscii(t.entry.m_szName);
        if (t.pExtents) {
            m_mod.SetError(ShownPath(t.strDir, t.entry.m_szName) + "\r\n" + kMultiExtentText);
            return WalkStep::kStop;
        }
        if (!t.entry.m_bDir) {
            open.back().files[strKey] = Side{t.entry, t.ent};
            return WalkStep::kContinue;
        }
        open.back().folders.insert(strKey);
        switch (Enter(t.strDir, t.entry, t.ent, open, sink)) {
        case Entered::kYes: return WalkStep::kRecurse;
        case Entered::kSkipped: return WalkStep::kContinue;
        case Entered::kFailed: break;
        }
        return WalkStep::kStop;
    }, &strFailedDir);
    // Stopping on a read error must not pass for the end of the folder: files would go missing.
    if (r == WalkResult::kFailed) {
        m_mod.SetError(strFailedDir + "/\r\n读取ISO目录出错\r\n" + m_mod.GetImageError());
        return false;
    }
    if (r != WalkResult::kDone) return false;
    for (; !open.empty(); open.pop_back())
        if (!Finish(open.back(), sink)) return false;
    return true;
}

// A folder of the modified image, met before anything in it: compared only when the original
// has it too (a patch has no folders).
CZOLT_ImageDiff::Entered CZOLT_ImageDiff::Enter(const std::string& strDir, const ListEntry& entry,
                                                const DirEnt& ent, std::vector<Folder>& open,
                                                const DiffSink& sink) {
    const std::string strPath = open.empty() ? std::string() : ShownPath(strDir, entry.m_szName);
    DirEnt oldDir;
    if (!m_orig.FindDir(strPath, oldDir)) {
        const DiffItem item{DiffKind::kNewFolder, strDir, entry, ent, {}, {}};
        return sink(item) ? Entered::kSkipped : Entered::kFailed;
    }
    if (oldDir.Size() != ent.Size()) {
        DiffItem item{DiffKind::kGrownFolder, strDir, entry, ent, entry, oldDir};
        item.oldEntry.m_nSize = oldDir.Size();
        item.oldEntry.m_nLba = oldDir.Lba();
        if (!sink(item)) return Entered::kFailed;
    }
    open.push_back(Folder{strPath, ent, oldDir, {}, {}});
    return Entered::kYes;
}

bool CZOLT_ImageDiff::Finish(Folder& folder, const DiffSink& sink) {
    SideMap oldFiles, oldFolders;
    std::string strMultiExtent;
    const WalkResult r = m_orig.WalkTree(folder.strPath, folder.oldDir, [&](const TreeEntry& t) {
        if (t.pExtents) {
            strMultiExtent = ShownPath(t.strDir, t.entry.m_szName);
            return WalkStep::kStop;
        }
        (t.entry.m_bDir ? oldFolders : oldFiles)[LowerAscii(t.entry.m_szName)] = Side{t.entry, t.ent};
        return WalkStep::kContinue;
    });
    if (!strMultiExtent.empty()) {
        m_mod.SetError(strMultiExtent + "\r\n" + kMultiExtentText);
        return false;
    }
    if (r != WalkResult::kDone) {
        m_mod.SetError(folder.strPath + "/\r\n读取原ISO目录出错\r\n" + m_orig.GetImageError());
        return false;
    }
    auto deleted = [&](DiffKind kind, const Side& old) {
        return sink(DiffItem{kind, folder.strPath, {}, {}, old.entry, old.ent});
    };
    auto itOld = oldFiles.begin();
    for (const auto& [key, side] : folder.files) {
        for (; itOld != oldFiles.end() && itOld->first < key; ++itOld)
            if (!deleted(DiffKind::kDeleted, itOld->second)) return false;
        DiffItem item{DiffKind::kAdded, folder.strPath, side.entry, side.ent, {}, {}};
        if (itOld != oldFiles.end() && itOld->first == key) {
            item.kind = DiffKind::kChanged;
            item.oldEntry = itOld->second.entry;
            item.oldEnt = itOld->second.ent;
            ++itOld;
        }
        const bool bOk = CompareFile(item, sink);
        m_uCounted = 0;
        if (!bOk) return false;
    }
    for (; itOld != oldFiles.end(); ++itOld)
        if (!deleted(DiffKind::kDeleted, itOld->second)) return false;
    for (const auto& [key, old] : oldFolders)
        if (!folder.folders.contains(key) && !deleted(DiffKind::kDeletedFolder, old)) return false;
    return true;
}

// item is kAdded, or kChanged with both sides; the sink hears of it only when it differs.
bool CZOLT_ImageDiff::CompareFile(DiffItem& item, const DiffSink& sink) {
    const uint32_t uSize = item.ent.Size();
    bool bDiffers = item.kind == DiffKind::kAdded || uSize != item.oldEnt.Size();
    // Same size: compare by content, even where both records name the same sectors, since the
    // two images are different files.
    for (uint32_t uOffset = 0; !bDiffers && uOffset < uSize;) {
        const uint32_t uLen = std::min(uSize - uOffset, kChunk);
        if (!ReadFileChunk(*m_mod.Image(), item.ent, uOffset, uLen, NewBuffer())) {
            m_mod.SetError(ShownPath(item.strDir, item.entry.m_szName) + "\r\n读ISO文件出错\r\n" + m_mod.GetImageError());
            return false;
        }
        if (!ReadFileChunk(*m_orig.Image(), item.oldEnt, uOffset, uLen, OldBuffer())) {
            m_mod.SetError(ShownPath(item.strDir, item.oldEntry.m_szName) + "\r\n读原ISO文件出错\r\n" +
                           m_orig.GetImageError());
            return false;
        }
        bDiffers = memcmp(NewBuffer(), OldBuffer(), uLen) != 0;
        if (bDiffers) break;
        uOffset += uLen;
        if (!Report(uOffset)) {
            m_mod.SetError("已取消");
            return false;
        }
    }
    if (!bDiffers) return true;
    if (!sink(item)) return false;
    // A handler that did not read the file to its end leaves the rest to count.
    if (!Report(uSize)) {
        m_mod.SetError("已取消");
        return false;
    }
    return true;
}

}  // namespace zolt::patch
