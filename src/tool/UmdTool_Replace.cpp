// Replacing one image file's content, and writing a disk file at an offset inside it.
#include "file/ZOLT_File.h"
#include "tool/UmdTool.h"

bool CUmdTool::ReplaceFile(const std::string& strIsoDir, const std::string& strName,
                           const std::filesystem::path& diskPath) {
    CZOLT_File src;
    if (!src.OpenFile(diskPath, 1, 3)) {
        m_strError = diskPath.string() + "\r\n打开文件失败";
        return false;
    }
    const bool ok = PutFile(src, diskPath.string(), strName, strIsoDir, 0, true, nullptr);
    src.Close();
    return ok;
}

bool CUmdTool::ImportToOffset(const std::string& strIsoDir, const std::string& strName, uint32_t uOffset,
                              const std::filesystem::path& diskPath) {
    DirEnt ent;
    if (!FindEntry(strIsoDir, strName, ent)) return false;
    if (ent.IsDir()) {
        m_strError = strIsoDir + strName + "\r\n不能写文件夹";
        return false;
    }
    CZOLT_File src;
    if (!src.OpenFile(diskPath, 1, 3)) {
        m_strError = diskPath.string() + "\r\n打开文件失败";
        return false;
    }
    const bool ok = PutFile(src, diskPath.string(), strName, strIsoDir, uOffset, false, nullptr);
    src.Close();
    return ok;
}
