// The image commands: expand, apply a patch, create a patch.
#include <system_error>

#include "file/ZOLT_File.h"
#include "ui/UiTexts.h"
#include "ui/UmdDlg.h"
#include "ui/UmdDlgBusy.h"

void CZOLT_UMDDlg::OnExpand() {
    if (!IsWritable()) return;
    CZOLT_ISO_Interface* pIso = m_tool.Image();
    const std::string strPrompt = ZOLT_Format("输入要扩容LBA数\r\n每个LBA的大小为%d字节", pIso->m_nSectorSize);
    const int64_t nTotal = pIso->m_pLbaMap ? pIso->m_pLbaMap->nTotal() : 0;
    const int64_t nMax = nTotal < 2147483647 ? 2147483647 - nTotal : 0;
    const std::optional<uint32_t> count = m_host.AskNumber(this, "扩容ISO", strPrompt, 0, uint32_t(nMax));
    if (!count || *count == 0) return;

    bool bOk;
    {
        CBusyScope busy(m_host, this, m_tool, "正在扩容...", false);
        bOk = m_tool.AddSectors(int32_t(*count));
    }
    Message(bOk ? "扩容成功" : "扩容失败");
    RefreshSpace();
}

void CZOLT_UMDDlg::OnApplyPatch() {
    if (!IsWritable()) return;
    if (!m_pPickPatch) m_pPickPatch = std::make_unique<CZOLTFileDialog_Open>("*.zopk|*.zopk||");
    if (m_pPickPatch->DoModal(m_host, this) != 1) return;
    const std::filesystem::path patchPath = m_pPickPatch->GetPathName();
    CZOLT_File patch;
    if (!patch.OpenFile(patchPath, 1, 3)) {
        Message("打开文件失败", patchPath.string());
        return;
    }
    int nMayBeDamaged = 0;
    bool bOk;
    {
        CBusyScope busy(m_host, this, m_tool, "正在应用补丁...", false);
        bOk = m_tool.ApplyPatch(patch, nMayBeDamaged);
    }
    patch.Close();
    const std::string strReason = m_tool.GetErrorText();
    if (bOk) {
        Message("打补丁成功");
        RefreshSpace();  // files may have moved or grown
    } else if (nMayBeDamaged) {
        CloseImage();
        Message(ZOLT_Format("打补丁失败,ISO可能已损坏\r\n\r\n失败原因:\r\n%s", strReason.c_str()));
    } else {
        Message(ZOLT_Format("打补丁失败\r\n\r\n失败原因:\r\n%s", strReason.c_str()));
    }
}

static bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, ec) && !ec;
}

void CZOLT_UMDDlg::OnCreatePatch() {
    if (!IsOpen()) return;
    if (!m_pPickOriginal) m_pPickOriginal = std::make_unique<CZOLTFileDialog_Open>("*.iso|*.iso||");
    m_pPickOriginal->m_strTitle = "选择原版ISO...";
    if (m_pPickOriginal->DoModal(m_host, this) != 1) return;
    const std::filesystem::path originalPath = m_pPickOriginal->GetPathName();
    if (!m_pPickSavePatch) m_pPickSavePatch = std::make_unique<CZOLTFileDialog_Save>("*.zopk|*.zopk||", "zopk");
    m_pPickSavePatch->m_strTitle = "保存补丁为...";
    if (m_pPickSavePatch->DoModal(m_host, this) != 1) return;
    const std::filesystem::path patchPath = m_pPickSavePatch->GetPathName();
    const EAnswer answer = m_host.AskYesNoCancel(this, "制作补丁时，是否要检验原版文件的CRC32", {});
    if (answer == EAnswer::Cancel) return;

    // Creating the patch file empties it first: it must not be one of the two images.
    if (SameFile(patchPath, m_imagePath) || SameFile(patchPath, originalPath)) {
        Message("补丁文件不能是ISO文件", patchPath.string());
        return;
    }
    CUmdTool original;
    if (!original.Open(originalPath, false, 2)) {
        Message("打开ISO失败", originalPath.string());
        return;
    }
    CZOLT_File patch;
    if (!patch.OpenFile(patchPath, 4, 3)) {
        Message("打开文件失败", patchPath.string());
        return;
    }
    bool bOk;
    bool bCancelled;
    {
        CBusyScope busy(m_host, this, m_tool, "正在创建补丁...", true);
        bOk = m_tool.CreatePatch(original, patch, answer == EAnswer::Yes);
        bCancelled = busy.Cancelled();
    }
    patch.Close();
    if (bOk) {
        Message("成功创建补丁", patchPath.string());
        return;
    }
    // An unfinished patch has no valid header; keeping it would only invite applying it.
    std::error_code ec;
    std::filesystem::remove(patchPath, ec);
    if (!bCancelled) Message(ZOLT_Format("创建补丁失败\r\n%s", m_tool.GetErrorText().c_str()), patchPath.string());
}
