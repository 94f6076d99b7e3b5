#include "patch/ZOLT_ImageDiff.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "file/ZOLT_Lang.h"
#include "iso/ZOLT_IsoName.h"
#include "patch/ZOLT_PatchFormat.h"
#include "patch/ZOLT_PatchIo.h"

namespace zolt::patch {

namespace {

// Names are keyed lower-cased: the two images may spell a name in different case and still
// mean the same file. A version suffix (";1") is no part of the key: the two images may differ
// in storing one. std::string orders by unsigned bytes.
std::string LowerAscii(std::string_view name) { return ZOLT_FoldName(name); }

std::string ShownPath(const std::string& strDirPath, const char* pName) { return strDirPath + "/" + pName; }

// Patch blocks hold one extent a file, and the image core writes none of several.
constexpr const char* kMultiExtentText = ZT_NOOP("此文件由多个区段组成(多区段文件),补丁不能比较或携带它");

// An entry of a listing with the record it came from.
struct Side {
    ListEntry entry;
    DirEnt ent;
};
using SideMap = std::map<std::string, Side>;
// Files by key, each key's files in folder order: one folder may hold names that differ only in
// case or version.
using FileMap = std::map<std::string, std::vector<Side>>;

// Which original file each modified file of one key pairs with (-1: none). A lone pair is one
// file whatever its spelling; else the same stored name, then the lookup's rule among the rest,
// so that a patch block names the record it was made from.
std::vector<int> PairFiles(const std::vector<Side>& mods, const std::vector<Side>& olds) {
    std::vector<int> pairOf(mods.size(), -1);
    if (mods.size() == 1 && olds.size() == 1) {
        pairOf[0] = 0;
        return pairOf;
    }
    std::vector<bool> taken(olds.size(), false);
    auto pair = [&](size_t i, size_t j) {
        pairOf[i] = int(j);
        taken[j] = true;
    };
    for (size_t i = 0; i < mods.size(); ++i)
        for (size_t j = 0; j < olds.size() && pairOf[i] < 0; ++j)
            if (!taken[j] && std::strcmp(mods[i].entry.m_szName, olds[j].entry.m_szName) == 0) pair(i, j);
    for (size_t i = 0; i < mods.size(); ++i) {
        if (pairOf[i] >= 0) continue;
        ZOLT_NameMatch match(mods[i].entry.m_szName);
        for (size_t j = 0; j < olds.size(); ++j)
            if (!taken[j]) match.Offer(olds[j].entry.m_szName, int32_t(j));
        int32_t nAt = -1;
        if (match.Pick(nAt) == ZOLT_NameMatch::Result::kFound) pair(i, size_t(nAt));
    }
    return pairOf;
}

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
    FileMap files;               // of the modified image
    std::set<std::string> folders;  // keys of its sub-folders in the modified image
};

CZOLT_ImageDiff::CZOLT_ImageDiff(CUmdTool& modified, CUmdTool& original)
    : m_mod(modified), m_orig(original), m_newBuf(kReadPiece), m_oldBuf(kReadPiece) {}

bool CZOLT_ImageDiff::CheckPair() {
    if (!m_orig.IsImageOpen()) {
        m_mod.SetError(ZT("原ISO还没打开呢"));
        return false;
    }
    if (!m_mod.IsImageOpen()) {
        m_mod.SetError(ZT("ISO还没打开呢"));
        return false;
    }
    if (m_orig.Image()->m_nDiscKind != m_mod.Image()->m_nDiscKind) {
        m_mod.SetError(ZT("ISO类型不同"));
        return false;
    }
    // The application-use field identifies the game.
    constexpr int kAppUse = 883, kAppUseLen = 512;
    uint8_t oldPvd[2048], newPvd[2048];
    if (!m_orig.GetHead(oldPvd) || !m_mod.GetHead(newPvd) ||
        memcmp(oldPvd + kAppUse, newPvd + kAppUse, kAppUseLen) != 0) {
        m_mod.SetError(ZT("两ISO是不同的游戏"));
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
    return RunFolder(open, sink);
}

// The innermost open folder: its sub-folders by key (and name), each whole, then its files.
// Folder depth is bounded when the image is opened.
bool CZOLT_ImageDiff::RunFolder(std::vector<Folder>& open, const DiffSink& sink) {
    std::map<std::pair<std::string, std::string>, Side> subs;
    const size_t nAt = open.size() - 1;
    const WalkResult r = m_mod.WalkTree(open[nAt].strPath, open[nAt].dir, [&](const TreeEntry& t) {
        const std::string strKey = LowerAscii(t.entry.m_szName);
        if (t.pExtents) {
            m_mod.SetError(ShownPath(t.strDir, t.entry.m_szName) + "\r\n" + ZT(kMultiExtentText));
            return WalkStep::kStop;
        }
        if (!t.entry.m_bDir) {
            open[nAt].files[strKey].push_back(Side{t.entry, t.ent});
        } else {
            open[nAt].folders.insert(strKey);
            subs.try_emplace({strKey, t.entry.m_szName}, Side{t.entry, t.ent});
        }
        return WalkStep::kContinue;
    });
    // Stopping on a read error must not pass for the end of the folder: files would go missing.
    if (r == WalkResult::kFailed) {
        m_mod.SetError(open[nAt].strPath + ZT("/\r\n读取ISO目录出错\r\n") + m_mod.GetImageError());
        return false;
    }
    if (r != WalkResult::kDone) return false;
    for (const auto& [key, sub] : subs) {
        switch (Enter(open[nAt].strPath, sub.entry, sub.ent, open, sink)) {
        case Entered::kYes:
            if (!RunFolder(open, sink)) return false;
            open.pop_back();
            break;
        case Entered::kSkipped: break;
        case Entered::kFailed: return false;
        }
    }
    for (auto& [key, sides] : open[nAt].files)
        std::stable_sort(sides.begin(), sides.end(), [](const Side& a, const Side& b) {
            return std::strcmp(a.entry.m_szName, b.entry.m_szName) < 0;
        });
    return Finish(open[nAt], sink);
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
    FileMap oldFiles;
    SideMap oldFolders;
    std::string strMultiExtent;
    const WalkResult r = m_orig.WalkTree(folder.strPath, folder.oldDir, [&](const TreeEntry& t) {
        if (t.pExtents) {
            strMultiExtent = ShownPath(t.strDir, t.entry.m_szName);
            return WalkStep::kStop;
        }
        const std::string strKey = LowerAscii(t.entry.m_szName);
        if (t.entry.m_bDir)
            oldFolders[strKey] = Side{t.entry, t.ent};
        else
            oldFiles[strKey].push_back(Side{t.entry, t.ent});
        return WalkStep::kContinue;
    });
    if (!strMultiExtent.empty()) {
        m_mod.SetError(strMultiExtent + "\r\n" + ZT(kMultiExtentText));
        return false;
    }
    if (r != WalkResult::kDone) {
        m_mod.SetError(folder.strPath + ZT("/\r\n读取原ISO目录出错\r\n") + m_orig.GetImageError());
        return false;
    }
    auto deleted = [&](DiffKind kind, const Side& old) {
        return sink(DiffItem{kind, folder.strPath, {}, {}, old.entry, old.ent});
    };
    auto deletedAll = [&](const std::vector<Side>& olds, const std::vector<bool>& paired) {
        for (size_t j = 0; j < olds.size(); ++j)
            if (!paired[j] && !deleted(DiffKind::kDeleted, olds[j])) return false;
        return true;
    };
    const std::vector<Side> none;
    auto itOld = oldFiles.begin();
    for (const auto& [key, sides] : folder.files) {
        for (; itOld != oldFiles.end() && itOld->first < key; ++itOld)
            if (!deletedAll(itOld->second, std::vector<bool>(itOld->second.size(), false))) return false;
        const bool bBoth = itOld != oldFiles.end() && itOld->first == key;
        const std::vector<Side>& olds = bBoth ? (itOld++)->second : none;
        const std::vector<int> pairOf = PairFiles(sides, olds);
        std::vector<bool> paired(olds.size(), false);
        for (size_t i = 0; i < sides.size(); ++i) {
            DiffItem item{DiffKind::kAdded, folder.strPath, sides[i].entry, sides[i].ent, {}, {}};
            if (pairOf[i] >= 0) {
                const Side& old = olds[size_t(pairOf[i])];
                paired[size_t(pairOf[i])] = true;
                item.kind = DiffKind::kChanged;
                item.oldEntry = old.entry;
                item.oldEnt = old.ent;
            }
            const bool bOk = CompareFile(item, sink);
            m_uCounted = 0;
            if (!bOk) return false;
        }
        if (!deletedAll(olds, paired)) return false;
    }
    for (; itOld != oldFiles.end(); ++itOld)
        if (!deletedAll(itOld->second, std::vector<bool>(itOld->second.size(), false))) return false;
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
        const uint32_t uLen = std::min(uSize - uOffset, kReadPiece);
        if (!ReadFileChunk(*m_mod.Image(), item.ent, uOffset, uLen, NewBuffer())) {
            m_mod.SetError(ShownPath(item.strDir, item.entry.m_szName) + ZT("\r\n读ISO文件出错\r\n") + m_mod.GetImageError());
            return false;
        }
        if (!ReadFileChunk(*m_orig.Image(), item.oldEnt, uOffset, uLen, OldBuffer())) {
            m_mod.SetError(ShownPath(item.strDir, item.oldEntry.m_szName) + ZT("\r\n读原ISO文件出错\r\n") +
                           m_orig.GetImageError());
            return false;
        }
        bDiffers = memcmp(NewBuffer(), OldBuffer(), uLen) != 0;
        if (bDiffers) break;
        uOffset += uLen;
        if (!Report(uOffset)) {
            m_mod.SetError(ZT("已取消"));
            return false;
        }
    }
    // A game may read a file by its first sector: one with content that moved differs too.
    if (!bDiffers && uSize > 0 && item.kind == DiffKind::kChanged && item.ent.Lba() != item.oldEnt.Lba()) {
        item.kind = DiffKind::kMoved;
        bDiffers = true;
    }
    if (!bDiffers) return true;
    if (!sink(item)) return false;
    // A handler that did not read the file to its end leaves the rest to count.
    if (!Report(uSize)) {
        m_mod.SetError(ZT("已取消"));
        return false;
    }
    return true;
}

}  // namespace zolt::patch
