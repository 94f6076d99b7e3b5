// The context menu's file commands: export, replace, import at an offset.
#include <algorithm>
#include <functional>
#include <optional>

#include "file/ZOLT_Lang.h"
#include "file/ZOLT_PathText.h"
#include "ui/logic/UiTexts.h"
#include "ui/logic/UmdDlg.h"
#include "ui/logic/UmdDlgBusy.h"

// Accepts only a name that stays one path component: "a/b", ".." and an empty name are refused.
// The explicit length 3 puts the NUL character in the searched set; without it the string would
// end after the backslash.
static bool IsSafeDiskName(const std::string& strName) {
    return !strName.empty() && strName != "." && strName != ".." &&
           strName.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// A folder picked, starting in the last one picked, which it becomes; false when cancelled.
bool CZOLT_UMDDlg::PickDir(const char* pTitle, std::filesystem::path& dir) {
    CZOLT_DirDlg dirDlg;
    dirDlg.m_strTitle = pTitle;
    dirDlg.m_startDir = m_lastPickDir;
    if (!dirDlg.BrowseForFolder(m_host, dir)) return false;
    m_lastPickDir = dir;
    return true;
}

void CZOLT_UMDDlg::OnExport() {
    std::filesystem::path outDir;
    if (!PickDir(ZT("输出路径..."), outDir)) return;
    // Disk names are appended to this text directly, so it must end with a separator before the
    // loop below uses it.
    m_strExportDir = ZOLT_PathText(outDir);
    if (!ZOLT_IsPathSeparator(m_strExportDir.back())) m_strExportDir += char(std::filesystem::path::preferred_separator);

    std::string strError;
    size_t nDone = 0;
    bool bStopped = false;
    {
        // The inner block ends the busy indication before a message is shown.
        CBusyScope busy(m_host, m_tool, ZT("正在导出..."), true);
        // Every disk name first: two selected files that would be one disk file stop the export
        // before anything is written.
        const std::vector<size_t> rows = SelectedRows();
        // entries[i] describes the row rows[i]. The first failure fills strError, and every loop
        // here tests it, so nothing is exported after a failed lookup.
        std::vector<ListEntry> entries(rows.size());
        CUmdTool::DiskNames diskNames;
        for (size_t i = 0; i < rows.size() && strError.empty(); ++i)
            if (!m_tool.GetEntryInfo(m_strIsoDir, m_rows[rows[i]].strName, entries[i])) strError = m_tool.GetErrorText();
        // The result can be dropped because a failure is picked up through strError in the next
        // loop's condition.
        if (strError.empty()) (void)CUmdTool::DiskNamesOf(m_strIsoDir, entries, diskNames, strError);
        for (size_t i = 0; i < rows.size() && strError.empty(); ++i) {
            const std::string strName = m_rows[rows[i]].strName;
            // A name read from the image becomes one component under the chosen folder.
            const std::string& strDiskName = diskNames[entries[i].m_szName];
            if (!IsSafeDiskName(strDiskName)) {
                // c_str() ends the shown name at its first NUL byte, should it contain one.
                strError = strName.c_str() + std::string(ZT("\r\n文件名不能用作磁盘文件名"));
                break;
            }
            const std::filesystem::path target = ZOLT_PathFromText(m_strExportDir + strDiskName);
            // A folder is exported by its full image path, a file by its folder and name.
            const bool bOk = entries[i].m_bDir ? m_tool.ExportDir(target, JoinIsoDir(strName))
                                               : m_tool.ExportFile(target, m_strIsoDir, strName);
            if (bOk) {
                ++nDone;
                continue;
            }
            // A stopped export leaves no message; the core never leaves a half-written file.
            bStopped = busy.Cancelled();
            // The first failure ends the loop, and items already exported stay on disk. Only a
            // real failure gets a message; a stop by the user stays silent.
            if (!bStopped) strError = m_tool.GetErrorText();
            break;
        }
    }
    if (!strError.empty()) Message(strError);
    // The count is shown only for a complete export: if the third of five items fails, nDone is 2
    // but the status line is cleared.
    m_strDone = strError.empty() && !bStopped ? ZOLT_Format(ZT("已导出 %zu 项到 %s"), nDone, m_strExportDir.c_str())
                                              : std::string();
    RefreshSpace();
}

// An empty result means the command must end. A read-only image has been reported by then, while
// an empty selection passes silently. The name is returned as a copy, so it does not depend on
// m_rows staying unchanged.
std::optional<std::string> CZOLT_UMDDlg::WritableSelection() {
    if (!IsWritable()) {
        Message(ZT("没有写权限"));
        return std::nullopt;
    }
    const std::vector<size_t> rows = SelectedRows();
    if (rows.empty()) return std::nullopt;
    return m_rows[rows.front()].strName;
}

// Ends in one of three ways: success puts strDone in the status line, a stop that left the image
// unchanged puts kStoppedStatus there without a message, and any other failure shows the tool's
// error and clears the line. The figures are refreshed in each case.
void CZOLT_UMDDlg::RunFileWrite(const char* pBusyText, const std::function<bool()>& fnWrite,
                                const std::string& strDone) {
    bool bOk;
    {
        CBusyScope busy(m_host, m_tool, pBusyText, true);
        bOk = fnWrite();
    }
    // A stop that the rollback undid is the user's choice, not a failure: it is only noted.
    const bool bStopped = !bOk && m_tool.StoppedUnchanged();
    if (!bOk && !bStopped) Message(m_tool.GetErrorText());
    m_strDone = bOk ? strDone : bStopped ? ZT(kStoppedStatus) : std::string();
    RefreshSpace();
}

void CZOLT_UMDDlg::OnReplace() {
    const std::optional<std::string> name = WritableSelection();
    if (!name) return;
    const std::string& strName = *name;
    CZOLTFileDialog_Open& picker = KeptPicker(m_pPickReplace, ZT(kAnyFileFilter));
    picker.m_strTitle = ZT("选择替换用的文件...");
    if (picker.DoModal(m_host) != 1) return;
    // Runs twice, first as the dry run in ConfirmPlan() and then as the real write, so both use
    // the same arguments. Capturing by reference works because both runs end before this method
    // returns.
    const auto fnReplace = [&] { return m_tool.ReplaceFile(m_strIsoDir, strName, picker.GetPathName()); };
    if (!ConfirmPlan(fnReplace)) return;
    RunFileWrite(ZT("正在替换文件..."), fnReplace, ZT("已替换 ") + JoinIsoDir(strName));
}

void CZOLT_UMDDlg::OnImportToOffset() {
    const std::optional<std::string> name = WritableSelection();
    if (!name) return;
    const std::string& strName = *name;
    // Looked up for its size, which limits the offset asked for below.
    ListEntry entry{};
    if (!m_tool.GetEntryInfo(m_strIsoDir, strName, entry)) {
        Message(m_tool.GetErrorText());
        return;
    }
    CZOLTFileDialog_Open& picker = KeptPicker(m_pPickOffset, ZT(kAnyFileFilter));
    picker.m_strTitle = ZT("选择要导入的文件...");
    if (picker.DoModal(m_host) != 1) return;
    // The limit is the file's size, cut to what 32 bits hold: 1000 for a 1000-byte file,
    // 4294967295 for one of 5 GiB. Without the min the cast would wrap to a much smaller limit.
    const std::optional<uint32_t> offset =
        m_host.AskNumber(ZT("相对于文件的偏移"), ZT("输入相对于文件的偏移"), m_nLastOffset,
                         uint32_t(std::min<uint64_t>(entry.m_nSize, UINT32_MAX)), ENumberKind::Offset);
    if (!offset) return;
    // Stored before the write because both the lambda and the status text read it. It also remains
    // the next suggested offset when the write fails.
    m_nLastOffset = *offset;
    RunFileWrite(
        ZT("正在导入到偏移..."),
        [&] { return m_tool.ImportToOffset(m_strIsoDir, strName, m_nLastOffset, picker.GetPathName()); },
        ZOLT_Format(ZT("已写入 %s (偏移 %u)"), JoinIsoDir(strName).c_str(), m_nLastOffset));
}

void CZOLT_UMDDlg::OnImportFile() {
    if (!IsOpen()) return;
    // IsWritable() is also false without an image, so that case is sorted out first and stays
    // silent.
    if (!IsWritable()) {
        Message(ZT("没有写权限"));
        return;
    }
    CZOLTFileDialog_Open& picker = KeptPicker(m_pPickImport, ZT(kAnyFileFilter));
    picker.m_strTitle = ZT("导入文件...");
    if (picker.DoModal(m_host) != 1) return;
    // Hands over a list of one path, so the import follows the same route as a drop.
    OnDropFiles({picker.GetPathName()});
}

void CZOLT_UMDDlg::OnImportFolder() {
    if (!IsOpen()) return;
    if (!IsWritable()) {
        Message(ZT("没有写权限"));
        return;
    }
    std::filesystem::path dir;
    // Also moves the shared start folder that the kept file pickers use.
    if (!PickDir(ZT("导入文件夹..."), dir)) return;
    OnDropFiles({dir});
}
