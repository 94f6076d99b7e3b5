// Replacing one image file's content, and writing a disk file at an offset inside it.
#include <cerrno>
#include <system_error>

#include "file/ZOLT_File.h"
#include "file/ZOLT_Lang.h"
#include "file/ZOLT_PathText.h"
#include "tool/UmdTool.h"

bool CUmdTool::OpenSource(const std::filesystem::path& diskPath, CZOLT_File& src,
                          const std::filesystem::file_status* pStatus) {
    // What is missing or cannot be looked at fails to open, with that text.
    std::error_code ec;
    const std::filesystem::file_status st = pStatus ? *pStatus : std::filesystem::status(diskPath, ec);
    if (std::filesystem::exists(st) && !std::filesystem::is_regular_file(st)) {
        m_strError = ZOLT_PathText(diskPath) + ZT("\r\n不是普通文件,不能写入ISO");
        m_nErrno = std::filesystem::is_directory(st) ? EISDIR : EINVAL;
        return false;
    }
    if (src.OpenFile(diskPath, 1, 3)) return true;
    m_strError = ZOLT_PathText(diskPath) + ZT("\r\n打开文件失败");
    m_nErrno = src.LastOpenErrno();
    return false;
}

bool CUmdTool::ReplaceFile(const std::string& strIsoDir, const std::string& strName,
                           const std::filesystem::path& diskPath) {
    CZOLT_File src;
    if (!OpenSource(diskPath, src)) return false;
    const bool ok = PutFile(src, ZOLT_PathText(diskPath), strName, strIsoDir, 0, true, nullptr);
    src.Close();
    return ok;
}

bool CUmdTool::ImportToOffset(const std::string& strIsoDir, const std::string& strName, uint32_t uOffset,
                              const std::filesystem::path& diskPath) {
    DirEnt ent;
    if (!FindEntry(strIsoDir, strName, ent)) return false;
    if (ent.IsDir()) {
        m_strError = strIsoDir + strName + ZT("\r\n不能写文件夹");
        return false;
    }
    CZOLT_File src;
    if (!OpenSource(diskPath, src)) return false;
    const bool ok = PutFile(src, ZOLT_PathText(diskPath), strName, strIsoDir, uOffset, false, nullptr);
    src.Close();
    return ok;
}
