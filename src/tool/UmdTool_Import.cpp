// Import of disk files and folders into the image, and the one file-writing step that
// import, replace, import at an offset and patch application share.
#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "file/ZOLT_File.h"
#include "file/ZOLT_Lang.h"
#include "file/ZOLT_PathText.h"
#include "file/ZOLT_ProgressFile.h"
#include "iso/ZOLT_IsoName.h"
#include "tool/UmdTool.h"

namespace fs = std::filesystem;

namespace {

// Position of the last separator, or npos when there is none. A path whose only separator is
// its first character ("/etc") names a folder or file at the top of the disk: it is taken too.
size_t LastSeparator(const std::string& s) {
    for (size_t i = s.size(); i-- > 0;)
        if (ZOLT_IsPathSeparator(s[i])) return i;
    return std::string::npos;
}

using DiskTreeSize = CUmdTool::DiskTreeSize;

// A file of a known size whose bytes are never read: what a plan of places imports.
class CSizeOnlyFile : public CZOLT_xFile {
public:
    explicit CSizeOnlyFile(int64_t nSize) : m_nSize(nSize) {}
    uint32_t Read(void*, uint32_t) override { return 0; }
    uint32_t Write(const void*, uint32_t) override { return 0; }
    void Close() override {}
    int64_t GetFileSize() override { return m_nSize; }
    bool SetFileLength(int64_t) override { return false; }
    int64_t Tell() override { return 0; }
    bool Seek(int64_t) override { return false; }
    uint32_t GetCRC32() override { return 0; }
    bool IsOpen() override { return true; }
    bool CanRead() override { return false; }
    bool CanWrite() override { return false; }

private:
    int64_t m_nSize;
};

// pSizes, when given, takes each file's size by its path: the plan of a folder import needs
// them again and need not ask the system a second time.
DiskTreeSize DiskTreeStats(const fs::path& p, std::unordered_map<std::string, uint64_t>* pSizes = nullptr) {
    std::error_code ec;
    if (!fs::is_directory(p, ec)) {
        const auto n = fs::file_size(p, ec);
        return {ec ? 0 : n, 1};
    }
    DiskTreeSize size;
    for (fs::recursive_directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) {
            std::error_code ecSize;
            const uint64_t n = it->file_size(ecSize);
            if (ecSize) continue;
            size.nBytes += n;
            ++size.nFiles;
            if (pSizes) pSizes->emplace(ZOLT_PathText(it->path()), n);
        }
    }
    return size;
}

}  // namespace

bool CUmdTool::Import(const fs::path& diskPath, const std::string& strIsoDir) {
    if (RefuseWrites()) return false;
    const std::string strPath = ZOLT_PathText(diskPath);
    const size_t nSep = LastSeparator(strPath);
    if (nSep == std::string::npos) return false;
    const std::string strName = strPath.substr(nSep + 1);
    // One walk of the disk tree, for the progress total and a folder's plan alike; an import
    // inside another was counted by the outer one.
    const bool bOutermost = m_nProgDepth == 0;
    const DiskTreeSize size = bOutermost ? DiskTreeStats(diskPath, &m_ListedSizes) : DiskTreeSize{};
    // Kept for this import only: the files may change before the next.
    struct Forget {
        std::unordered_map<std::string, uint64_t>& sizes;
        bool bOn;
        ~Forget() {
            if (bOn) sizes.clear();
        }
    } forget{m_ListedSizes, bOutermost};
    ProgressScope scope(*this, size.nBytes);
    std::error_code ec;
    const fs::file_status st = fs::status(diskPath, ec);
    const bool bMissing = ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
    if (bMissing || (!ec && !fs::exists(st))) {
        m_strError = strPath + ZT("\r\n文件不存在");
        m_nErrno = ENOENT;
        return false;
    }
    if (ec) {
        // There may well be something there (a path too long, a folder that may not be read).
        m_strError = strPath + ZT("\r\n读取文件信息失败\r\n") + ec.message();
        m_nErrno = ec.default_error_condition().value();
        return false;
    }
    if (fs::is_directory(st)) return ImportDirSized(diskPath, strIsoDir, bOutermost ? &size : nullptr);
    CZOLT_File src;
    if (!OpenSource(diskPath, src, &st)) return false;
    const bool ok = PutFile(src, strPath, strName, strIsoDir, 0, true, nullptr);
    src.Close();
    return ok;
}

// A folder import is one operation: it lands whole or not at all.
bool CUmdTool::ImportDir(const fs::path& diskDir, const std::string& strIsoParentDir) {
    return ImportDirSized(diskDir, strIsoParentDir, nullptr);
}

bool CUmdTool::ImportDirSized(const fs::path& diskDir, const std::string& strIsoParentDir, const DiskTreeSize* pSize) {
    if (RefuseWrites()) return false;
    bool bPlanAhead = false;
    if (!m_pIso->InOperation() && !m_pIso->IsDryRun()) {
        const DiskTreeSize size = pSize ? *pSize : DiskTreeStats(diskDir);
        bPlanAhead = PlansAhead(size.nFiles, size.nBytes);
    }
    return AsOneOperation([&] { return ImportDirTree(diskDir, strIsoParentDir); }, bPlanAhead);
}

bool CUmdTool::ImportDirTree(const fs::path& diskDir, const std::string& strIsoParentDir) {
    std::string strDir = ZOLT_PathText(diskDir);
    while (!strDir.empty() && ZOLT_IsPathSeparator(strDir.back())) strDir.pop_back();
    const size_t nSep = LastSeparator(strDir);
    if (nSep == std::string::npos) {
        m_strError = ZOLT_PathText(diskDir) + ZT("\r\n目录路径错误");
        return false;
    }
    const std::string strName = strDir.substr(nSep + 1);
    // A folder that cannot be listed fails the import with the system's reason, before the
    // image folder is made: an import with files silently missing would look complete.
    std::error_code ec;
    fs::directory_iterator it(ZOLT_PathFromText(strDir), ec);
    auto listFailed = [&] {
        m_strError = strDir + ZT("\r\n读取文件夹失败\r\n") + ec.message();
        m_nErrno = ec.default_error_condition().value();
        return false;
    };
    if (ec) return listFailed();
    // The whole listing first, then the writes in the order a patch between the images before
    // and after would make them (sub-folders first, then files, each by ZOLT_FoldName and then
    // by name), so that both place every file on the same sectors.
    struct Item {
        bool bFile;
        std::string strKey;
        std::string strName;
        bool bPlain = false;  // a regular file, no link: the listing already says what it is
        bool operator<(const Item& o) const {
            return std::tie(bFile, strKey, strName) < std::tie(o.bFile, o.strKey, o.strName);
        }
    };
    std::vector<Item> items;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        // A link to a folder is not followed: one that leads back up the tree would nest copies
        // without end. Links to files are imported as the file they lead to.
        std::error_code ecKind;
        const bool bDir = it->is_directory(ecKind);
        if (it->is_symlink(ecKind) && bDir) continue;
        const std::string strEntry = ZOLT_PathText(it->path().filename());
        // From the listing's own record of the kind: no status call.
        const bool bPlain = !bDir && !it->is_symlink(ecKind) && it->is_regular_file(ecKind);
        items.push_back({!bDir, ZOLT_FoldName(strEntry), strEntry, bPlain});
    }
    if (ec) return listFailed();
    std::sort(items.begin(), items.end());
    if (!MakeDir(strIsoParentDir, strName)) return false;
    const std::string strTarget = strIsoParentDir + "/" + strName;
    for (const Item& item : items) {
        const fs::path path = ZOLT_PathFromText(strDir) / ZOLT_PathFromText(item.strName);
        if (!(item.bPlain ? ImportListedFile(path, strTarget) : Import(path, strTarget))) return false;
    }
    return true;
}

// A file the folder's listing showed as a regular file is not asked for its status again, and a
// plan of places only needs its size. Should anything fail, Import takes over and says why.
bool CUmdTool::ImportListedFile(const fs::path& diskPath, const std::string& strIsoDir) {
    // Outermost, Import counts the file's bytes for the progress.
    if (m_nProgDepth == 0 || RefuseWrites()) return Import(diskPath, strIsoDir);
    const std::string strPath = ZOLT_PathText(diskPath);
    const std::string strName = strPath.substr(LastSeparator(strPath) + 1);
    ProgressScope scope(*this, 0);  // as Import's, so that PutFile sits as deep
    std::error_code ec;
    if (m_pIso->PlacesOnly()) {
        const auto it = m_ListedSizes.find(strPath);
        const uintmax_t nSize = it != m_ListedSizes.end() ? it->second : fs::file_size(diskPath, ec);
        if (ec) return Import(diskPath, strIsoDir);
        CSizeOnlyFile src{int64_t(nSize)};
        return PutFile(src, strPath, strName, strIsoDir, 0, true, nullptr);
    }
    CZOLT_File src;
    if (!src.OpenFile(diskPath, 1, 3)) return Import(diskPath, strIsoDir);
    const bool ok = PutFile(src, strPath, strName, strIsoDir, 0, true, nullptr);
    src.Close();
    return ok;
}

bool CUmdTool::ImportAll(const std::vector<fs::path>& diskPaths, const std::string& strIsoDir) {
    if (RefuseWrites()) return false;
    DiskTreeSize total;
    for (const fs::path& path : diskPaths) {
        const DiskTreeSize size = DiskTreeStats(path);
        total.nBytes += size.nBytes;
        total.nFiles += size.nFiles;
    }
    ProgressScope scope(*this, m_nProgDepth == 0 ? total.nBytes : 0);
    // Several small items are planned ahead like the files of one folder (not when inside
    // another operation: PlanWrites knows).
    return AsOneOperation([&] {
        for (const fs::path& path : diskPaths)
            if (!Import(path, strIsoDir)) return false;
        return true;
    }, PlansAhead(total.nFiles, total.nBytes));
}

bool CUmdTool::MakeDir(const std::string& strIsoParentDir, const std::string& strName) {
    if (!m_pIso || RefuseWrites()) return false;
    if (!IsValidName(strName)) {
        m_strError = strName + ZT("\r\n目录名只能用 字母 数字 点 下划线");
        return false;
    }
    DirEnt parent;
    if (!FindDir(strIsoParentDir, parent)) {
        m_strError = strIsoParentDir + ZT("\r\nISO路径错误?");
        return false;
    }
    if (!m_pIso->CreateDir(parent, strName.c_str())) {
        m_strError = strName + ZT("\r\n创建目录失败\r\n") + m_pIso->m_strLastError;
        return false;
    }
    NoteWrites(strIsoParentDir);
    return true;
}

bool CUmdTool::PutFile(CZOLT_xFile& src, const std::string& strSrcPath, const std::string& strName,
                       const std::string& strIsoDir, uint32_t uOffset, bool bNewFile, const uint8_t* pRecordTime) {
    if (!m_pIso || RefuseWrites()) return false;
    if (!IsValidName(strName)) {
        m_strError = strName + ZT("\r\n文件名只能用 字母 数字 点 下划线");
        return false;
    }
    DirEnt dir;
    if (!FindDir(strIsoDir, dir)) {
        m_strError = strIsoDir + ZT("\r\nISO路径错误?\r\n") + m_pIso->m_strLastError;
        return false;
    }
    const int64_t nSize = src.GetFileSize();
    if (nSize < 0 || nSize > INT32_MAX) {
        m_strError = strSrcPath + ZT("\r\n文件大小错误");
        return false;
    }
    ProgressScope scope(*this, uint64_t(nSize));
    // A stop ends the source early: the write fails and its operation is rolled back whole.
    CZOLT_ProgressFile counted(src, [this](uint32_t n) { return Tick(n); });
    if (m_pIso->WriteFile(dir, strName.c_str(), &counted, nSize, uOffset, pRecordTime, bNewFile, false)) {
        NoteWrites(strIsoDir);
        return true;
    }
    if (StoppedUnchanged()) {
        m_strError = ZT(kStoppedText);
        if (!m_pIso->m_strRollbackNote.empty()) m_strError += "\r\n" + m_pIso->m_strRollbackNote;
        return false;
    }
    m_strError = strSrcPath + ZT("\r\n写文件到ISO出错\r\n") + m_pIso->m_strLastError;
    return false;
}
