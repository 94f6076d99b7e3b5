#include "ui/logic/UmdDlg.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "file/ZOLT_Lang.h"
#include "file/ZOLT_PathText.h"
#include "tool/ZOLT_GameInfo.h"
#include "tool/ZOLT_ImageLayout.h"
#include "tool/ZOLT_MessageText.h"
#include "ui/logic/AboutInfo.h"
#include "ui/logic/GamePanelData.h"
#include "ui/logic/UiTexts.h"
#include "ui/logic/UmdDlgBusy.h"

CZOLT_UMDDlg::CZOLT_UMDDlg(IDialogHost& host, IWindowView& view, std::filesystem::path programDir)
    : m_host(host), m_view(view), m_programDir(std::move(programDir)) {}

CZOLT_UMDDlg::~CZOLT_UMDDlg() = default;

void CZOLT_UMDDlg::Init() {
    ShowNoImage();
    RefreshList();
    RefreshImageViews();
}

void CZOLT_UMDDlg::SetImageControls(bool bOpen, bool bWritable, const char* pModeSuffix) {
    m_view.EnableControl(EControl::List, bOpen);
    m_view.EnableControl(EControl::Up, bOpen);
    m_view.EnableControl(EControl::Expand, bWritable);
    m_view.EnableControl(EControl::ApplyPatch, bWritable);
    m_view.EnableControl(EControl::CreatePatch, bOpen);
    m_view.EnableControl(EControl::Open, true);
    m_view.EnableControl(EControl::About, true);
    // The open image by name in the title, its full path on the path line's tooltip.
    std::string strTitle = ZOLT_WindowTitle(pModeSuffix);
    if (pModeSuffix && !m_imagePath.empty()) {
        strTitle += " - " + ZOLT_PathText(m_imagePath.filename());
    }
    m_view.SetTitle(strTitle);
    UpdateDropTarget();
}

void CZOLT_UMDDlg::UpdateDropTarget() {
    if (!IsWritable()) {
        m_view.SetDropTarget(false, ZT("只读模式,不能导入"));
        return;
    }
    m_view.SetDropTarget(true, ZT("导入到 ") + (m_strIsoDir.empty() ? std::string("/") : m_strIsoDir));
}

void CZOLT_UMDDlg::ShowNoImage() { SetImageControls(false, false, nullptr); }
void CZOLT_UMDDlg::ShowReadOnly() { SetImageControls(true, false, ZT(ui_text::kReadOnlyMode)); }
void CZOLT_UMDDlg::ShowWritable() { SetImageControls(true, true, ZT(ui_text::kWriteMode)); }

void CZOLT_UMDDlg::Message(const std::string& strText, const std::string& strCaption) {
    // The core's source file and line mean nothing to the user (ZOLT_DEBUG keeps them).
    m_host.Message(ZOLT_ForUser(strText), strCaption);
}

void CZOLT_UMDDlg::OnClose() { CloseImage(); }

void CZOLT_UMDDlg::UpdateSpaceFigures() {
    const SpaceStat stat = m_tool.GetSpace();
    m_nMaxFreeBlock = stat.nLargestRun;
    m_nFreeLbaCount = stat.nFree;
    m_nFreeBlockCount = stat.nFreeRuns;
}

std::vector<size_t> CZOLT_UMDDlg::SelectedRows() const {
    std::vector<size_t> rows;
    for (size_t i : m_view.SelectedRows())
        if (i < m_rows.size()) rows.push_back(i);
    return rows;
}

void CZOLT_UMDDlg::RefreshList() {
    // Rows selected before stay selected when the same folder is listed again; after UP the
    // folder just left is selected.
    std::set<std::string> selected;
    std::optional<std::string> current;
    if (m_strListedDir == m_strIsoDir) {
        for (size_t i : SelectedRows()) selected.insert(m_rows[i].strName);
        const int nCurrent = m_view.CurrentRow();
        if (nCurrent >= 0 && size_t(nCurrent) < m_rows.size()) current = m_rows[size_t(nCurrent)].strName;
    }
    if (!m_strSelectAfter.empty()) {
        selected = {m_strSelectAfter};
        current = m_strSelectAfter;
        m_strSelectAfter.clear();
    }
    if (m_strListedDir != m_strIsoDir) m_strDone.clear();  // it spoke of another folder
    m_rows.clear();
    m_strListedDir = m_strIsoDir;
    std::string strLog;
    ListHandle* pHandle = IsOpen() ? m_tool.OpenList(m_strIsoDir) : nullptr;
    if (pHandle) {
        int nDirs = 0;
        int nFiles = 0;
        ListEntry entry{};
        while (m_tool.NextEntry(pHandle, entry)) {
            ListRow row;
            const size_t nLen = std::min<size_t>(entry.m_nNameLen, sizeof entry.m_szName);
            row.strName.assign(entry.m_szName, strnlen(entry.m_szName, nLen));
            row.bDir = entry.m_bDir;
            if (!entry.m_bDir) {
                row.strLba = std::to_string(entry.m_nLba);
                row.strSize = std::to_string(entry.m_nSize);
            }
            ++(entry.m_bDir ? nDirs : nFiles);
            m_rows.push_back(std::move(row));
        }
        const bool bListError = pHandle->m_bError;
        m_tool.CloseList(pHandle);
        strLog = ZOLT_Format(ZT("文件夹 %d , 文件 %d"), nDirs, nFiles);
        strLog +=
            ZOLT_Format(ZT("\r\nLBA总数: %u , 空闲LBA总数: %u \r\n空闲的LBA block数为: %u , 最大的空闲LBA block为: %u"),
                        m_tool.GetSpace().nTotal, m_nFreeLbaCount, m_nFreeBlockCount, m_nMaxFreeBlock);
        // A listing cut short by a damaged folder must not pass for the whole folder.
        if (bListError) strLog += ZT("\r\n读取目录出错:\r\n") + ZOLT_ForUser(m_tool.GetImageError());
        if (!m_strDone.empty()) strLog += "\r\n" + m_strDone;
        m_view.SetPathText(m_strIsoDir, ZOLT_PathText(m_imagePath));
    } else if (!IsOpen()) {
        m_view.SetPathText({}, {});
    }
    std::vector<size_t> reselect;
    int nCurrent = -1;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (selected.count(m_rows[i].strName)) reselect.push_back(i);
        if (current && *current == m_rows[i].strName) nCurrent = int(i);
    }
    m_view.SetRows(m_rows, reselect, nCurrent);
    m_view.SetStatusText(strLog);
    UpdateDropTarget();
    UpdateBarHighlight();
}

void CZOLT_UMDDlg::RefreshSpace() {
    UpdateSpaceFigures();
    RefreshList();
    RefreshImageViews();
}

void CZOLT_UMDDlg::RefreshImageViews() {
    if (!IsOpen()) {
        m_view.ShowGame(nullptr);
        m_view.ShowSectorBar(false, nullptr, {});
        return;
    }
    const GamePanelData game = ZOLT_MakeGamePanel(
        ZOLT_ReadGameIdentity(m_tool, true), [this](const std::vector<uint8_t>& png) { return m_view.CanDecodeIcon(png); });
    m_view.ShowGame(&game);
    ImageLayout layout;
    std::string strWhy;
    if (ZOLT_ReadImageLayout(m_tool, layout, strWhy)) {
        m_view.ShowSectorBar(true, &layout, {});
    } else {
        // One line: the reason's own line breaks become blanks.
        std::string strLine;
        for (char c : ZOLT_UnixLineEnds(strWhy)) {
            if (c == '\n') c = ' ';
            if (!(c == ' ' && (strLine.empty() || strLine.back() == ' '))) strLine += c;
        }
        while (!strLine.empty() && strLine.back() == ' ') strLine.pop_back();
        m_view.ShowSectorBar(true, nullptr, ZT("读取扇区分布失败: ") + strLine);
    }
    UpdateBarHighlight();
}

void CZOLT_UMDDlg::UpdateBarHighlight() {
    std::vector<std::string> paths;
    for (size_t i : SelectedRows()) paths.push_back(JoinIsoDir(m_rows[i].strName));
    m_view.SetSectorHighlight(paths);
}

void CZOLT_UMDDlg::OnSelectionChanged() { UpdateBarHighlight(); }

void CZOLT_UMDDlg::CloseImage() {
    m_strDone.clear();
    ShowNoImage();
    m_tool.Close();
    m_imagePath.clear();
    m_strIsoDir.clear();
    RefreshList();
    RefreshImageViews();
}

// The image open so far stays, list and all, until the new one has opened.
bool CZOLT_UMDDlg::OpenImage(const std::filesystem::path& path, bool bCanWrite) {
    bool bOk;
    {
        CBusyScope busy(m_host, m_tool, ZT("正在打开ISO..."), false);
        bOk = m_tool.OpenKeeping(path, bCanWrite, 2);
    }
    if (!bOk) {
        Message(m_tool.GetErrorText());
        // Reopening the image that was open closed it first.
        if (!m_tool.IsImageOpen() && !m_imagePath.empty()) CloseImage();
        return false;
    }
    m_strDone.clear();
    m_imagePath = path;
    m_strIsoDir.clear();
    RefreshSpace();
    if (IsWritable())
        ShowWritable();
    else
        ShowReadOnly();
    // An operation cut short last time (a crash, a power cut) was rolled back by the open.
    const std::string strRecovered = m_tool.RecoveryNote();
    if (!strRecovered.empty()) Message(strRecovered);
    return true;
}

void CZOLT_UMDDlg::OnOpen() {
    CZOLTFileDialog_Open& picker = KeptPicker(m_pPickIso, ZT(kImageFilter));
    if (picker.DoModal(m_host) != 1) return;
    (void)OpenImage(picker.GetPathName(), true);
}

std::string CZOLT_UMDDlg::JoinIsoDir(const std::string& strName) const {
    std::string strPath = m_strIsoDir;
    if (strPath.empty() || strPath.back() != '/') strPath += '/';
    return strPath + strName;
}

void CZOLT_UMDDlg::OnItemActivated(size_t nRow) {
    if (nRow >= m_rows.size() || !m_rows[nRow].bDir) return;
    m_strIsoDir = JoinIsoDir(m_rows[nRow].strName);
    RefreshList();
}

void CZOLT_UMDDlg::OnUp() {
    const size_t nSlash = m_strIsoDir.rfind('/');
    if (nSlash != std::string::npos) {
        m_strSelectAfter = m_strIsoDir.substr(nSlash + 1);
        m_strIsoDir.resize(nSlash);
    }
    RefreshList();
}

void CZOLT_UMDDlg::OnUpKey() {
    if (IsOpen()) OnUp();
}

void CZOLT_UMDDlg::OnDropFiles(const std::vector<std::filesystem::path>& paths) {
    if (!IsOpen() || paths.empty()) return;
    if (!IsWritable()) {
        Message(ZT("没有写权限"));
        return;
    }
    const auto fnImport = [&] { return m_tool.ImportAll(paths, m_strIsoDir); };
    if (!ConfirmPlan(fnImport)) return;
    RunFileWrite(ZT("正在导入..."), fnImport,
                 ZOLT_Format(ZT("已导入 %zu 项到 %s"), paths.size(), m_strIsoDir.empty() ? "/" : m_strIsoDir.c_str()));
}

MenuModel CZOLT_UMDDlg::ContextMenu(size_t nSelected) const {
    const std::string strReadOnly = IsWritable() ? std::string() : ZT("ISO以只读模式打开,不能写入");
    // Import goes into the folder shown, whatever is selected.
    const std::vector<MenuItem> imports = {{},
                                           {ZT("导入文件..."), kCmdImportFile, strReadOnly.empty(), strReadOnly},
                                           {ZT("导入文件夹..."), kCmdImportFolder, strReadOnly.empty(), strReadOnly}};
    MenuModel menu;
    if (nSelected != 1) {
        menu = {ZT("多文件"),
                {{ZT("导出文件"), kCmdExport, true, {}},
                 {ZT("替换文件"), kCmdReplaceMulti, false, {}},
                 {ZT("导入文件到偏移"), kCmdOffsetMulti, false, {}}}};
        menu.items.insert(menu.items.end(), imports.begin(), imports.end());
        return menu;
    }
    // Greys the one-row commands that could only fail on the selected row, and says why.
    const std::vector<size_t> rows = SelectedRows();
    const bool bFolder = rows.size() == 1 && m_rows[rows.front()].bDir;
    std::string strWhy;
    if (!IsWritable())
        strWhy = ZT("ISO以只读模式打开,不能写入");
    else if (bFolder)
        strWhy = ZT("只能写入文件,不能写入文件夹");
    menu = {ZT("单文件"),
            {{ZT("导出文件"), kCmdExport, true, {}},
             {ZT("替换文件"), kCmdReplace, strWhy.empty(), strWhy},
             {ZT("导入文件到偏移"), kCmdImportToOffset, strWhy.empty(), strWhy}}};
    menu.items.insert(menu.items.end(), imports.begin(), imports.end());
    return menu;
}

void CZOLT_UMDDlg::OnContextMenu(ScreenPos pos) {
    const size_t nSelected = SelectedRows().size();
    if (nSelected == 0) return;
    const MenuModel menu = ContextMenu(nSelected);
    const int nChosen = m_host.ExecMenu(menu, pos);
    for (const MenuItem& item : menu.items)
        if (item.nId != 0 && item.nId == nChosen && item.bEnabled) OnCommand(nChosen);
}

void CZOLT_UMDDlg::OnCommand(int nId) {
    switch (nId) {
    case kCmdExport: OnExport(); break;
    case kCmdReplace: OnReplace(); break;
    case kCmdImportToOffset: OnImportToOffset(); break;
    case kCmdImportFile: OnImportFile(); break;
    case kCmdImportFolder: OnImportFolder(); break;
    default: break;
    }
}

void CZOLT_UMDDlg::OnAbout() { m_host.ShowAbout(ZOLT_MakeAboutInfo(m_programDir)); }
