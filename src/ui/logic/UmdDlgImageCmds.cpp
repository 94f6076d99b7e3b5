// The image commands: expand, apply a patch, create a patch.
#include <system_error>

#include "file/ZOLT_File.h"
#include "file/ZOLT_Lang.h"
#include "file/ZOLT_OutputFile.h"
#include "file/ZOLT_PathText.h"
#include "ui/logic/UiTexts.h"
#include "ui/logic/UmdDlg.h"
#include "ui/logic/UmdDlgBusy.h"

void CZOLT_UMDDlg::OnExpand() {
    if (!IsWritable()) return;
    CZOLT_ISO_Interface* pIso = m_tool.Image();
    const std::string strPrompt = ZOLT_Format(ZT("输入要扩容LBA数\r\n每个LBA的大小为%d字节"), pIso->m_nSectorSize);
    // Keeps the old total plus the added sectors within 2147483647, the largest signed 32-bit
    // value. With 800000 sectors the limit is 2146683647; at or above the maximum it is 0. The
    // limit also lets the count fit the int32_t cast below. Without a sector map the total is
    // taken as 0.
    const int64_t nTotal = pIso->m_pLbaMap ? pIso->m_pLbaMap->nTotal() : 0;
    const int64_t nMax = nTotal < 2147483647 ? 2147483647 - nTotal : 0;
    const std::optional<uint32_t> count = m_host.AskNumber(ZT("扩容ISO"), strPrompt, 0, uint32_t(nMax), ENumberKind::SectorCount);
    // Entering 0 ends the command just as cancelling does.
    if (!count || *count == 0) return;

    bool bOk;
    {
        CBusyScope busy(m_host, m_tool, ZT("正在扩容..."), false);
        bOk = m_tool.AddSectors(int32_t(*count));
    }
    Message(bOk ? std::string(ZT("扩容成功")) : m_tool.GetErrorText());
    RefreshSpace();
}

// After the undo, the folder shown is cut back one component at a time until FindDir() finds it:
// "/A/B" becomes "/A", then the empty root. This relies on a non-empty m_strIsoDir containing a
// slash, since resize() with npos would throw.
void CZOLT_UMDDlg::OnUndo() {
    if (!IsOpen()) return;
    if (!IsWritable()) {
        Message(ZT("没有写权限"));
        return;
    }
    const CZOLT_Journal::UndoInfo undo = m_tool.UndoState();
    if (!undo.bPresent) {
        Message(ZT("没有可撤销的操作"));
        return;
    }
    // A record can exist and still be unusable; strWhy then supplies the reason shown.
    if (!undo.bUsable) {
        Message(ZT("不能撤销: ") + undo.strWhy);
        return;
    }
    if (!m_host.AskYesNo(ZT("撤销上一次操作?\r\nISO将恢复到该操作之前的状态"), {})) return;
    bool bOk;
    {
        // Runs without Cancel, unlike the file writes.
        CBusyScope busy(m_host, m_tool, ZT("正在撤销..."), false);
        bOk = m_tool.Undo();
    }
    // The folder shown may be one the undone operation made.
    DirEnt dir;
    while (!m_strIsoDir.empty() && !m_tool.FindDir(m_strIsoDir, dir)) m_strIsoDir.resize(m_strIsoDir.rfind('/'));
    // The status line spoke of the operation undone: it now says what the undo did.
    m_strDone = bOk ? ZT(kUndoneStatus) : std::string();
    RefreshSpace();
    Message(bOk ? std::string(ZT("撤销成功")) : ZT("撤销失败\r\n") + m_tool.GetErrorText());
}

void CZOLT_UMDDlg::OnApplyPatch() {
    if (!IsWritable()) return;
    CZOLTFileDialog_Open& picker = KeptPicker(m_pPickPatch, ZT(kPatchFilter));
    if (picker.DoModal(m_host) != 1) return;
    ApplyPatchFile(picker.GetPathName());
}

// Decides by the file's first bytes, not its extension. A file that cannot be opened counts as no
// patch, so OpenStartFile() then tries it as an image.
bool CZOLT_UMDDlg::IsPatchFile(const std::filesystem::path& path) {
    CZOLT_File file;
    uint8_t head[16] = {};
    if (!file.OpenFile(path, 1, 3)) return false;
    // The real count is passed on, so a file shorter than 16 bytes is judged only by the bytes it
    // has.
    const uint32_t nHead = file.Read(head, sizeof head);
    return zolt::patch::SniffPatch(head, nHead) != zolt::patch::PatchKind::kUnknown;
}

void CZOLT_UMDDlg::OpenStartFile(const std::filesystem::path& path) {
    if (!IsPatchFile(path)) {
        (void)OpenImage(path, true);
        return;
    }
    // Started with a patch (opened from the file manager): the image it is for is asked for,
    // then the patch goes on as the apply-patch button takes it.
    CZOLTFileDialog_Open& picker = KeptPicker(m_pPickIso, kImageFilter);
    picker.m_strTitle = ZT("选择要打补丁的ISO: ") + ZOLT_PathText(path.filename());
    const int nPicked = picker.DoModal(m_host);
    // The picker is kept for the window's life, so this one-off title must not stay for its next
    // use.
    picker.m_strTitle.clear();
    if (nPicked != 1 || !OpenImage(picker.GetPathName(), true)) return;
    // Asking for write access does not ensure it, so the result is checked before patching.
    if (!IsWritable()) {
        Message(ZT("没有写权限"));
        return;
    }
    ApplyPatchFile(path);
}

void CZOLT_UMDDlg::ApplyPatchFile(const std::filesystem::path& patchPath) {
    CZOLT_File patch;
    if (!patch.OpenFile(patchPath, 1, 3)) {
        Message(ZT("打开文件失败"), ZOLT_PathText(patchPath));
        return;
    }
    uint8_t head[16] = {};
    const uint32_t nHead = patch.Read(head, sizeof head);
    // Image patches take their own path with their own question. Everything else, including an
    // unrecognised kind, goes on to the tool's ApplyPatch().
    if (zolt::patch::IsImagePatch(zolt::patch::SniffPatch(head, nHead))) {
        ApplyImagePatch(patch, patchPath);
        return;
    }
    // Reading the head moved the file position, so it goes back to the start before the patch is
    // read.
    if (!patch.Seek(0)) {
        Message(ZT("打开文件失败"), ZOLT_PathText(patchPath));
        return;
    }
    int nMayBeDamaged = 0;
    if (!ConfirmPlan([&] { return m_tool.ApplyPatch(patch, nMayBeDamaged); }, ZT("打补丁失败\r\n\r\n失败原因:\r\n")))
        return;
    // The dry run shares this variable and may have set it. It is reset so that the test below
    // speaks only of the real run.
    nMayBeDamaged = 0;
    bool bOk;
    {
        CBusyScope busy(m_host, m_tool, ZT("正在应用补丁..."), true);
        bOk = m_tool.ApplyPatch(patch, nMayBeDamaged);
    }
    patch.Close();
    // Copied before CloseImage() can affect the tool's error text.
    const std::string strReason = m_tool.GetErrorText();
    if (bOk) {
        Message(ZT("打补丁成功"));
        RefreshSpace();  // files may have moved or grown
    } else if (m_tool.StoppedUnchanged()) {
        m_strDone = ZT(kStoppedStatus);
        RefreshSpace();
    } else if (nMayBeDamaged) {
        // An image that may be damaged is closed before the message, so no further command works
        // on it.
        CloseImage();
        Message(ZOLT_Format(ZT("打补丁失败,ISO可能已损坏\r\n\r\n失败原因:\r\n%s"), strReason.c_str()));
    } else {
        Message(ZOLT_Format(ZT("打补丁失败\r\n\r\n失败原因:\r\n%s"), strReason.c_str()));
    }
}

// xdelta, BPS, UPS, IPS, PPF: the patch runs once to check it and tell what it changes, and
// again to write, after the user agreed.
void CZOLT_UMDDlg::ApplyImagePatch(CZOLT_xFile& patch, const std::filesystem::path& patchPath) {
    const std::string strName = ZOLT_PathText(patchPath.filename());
    CUmdTool::ImagePatchResult plan;
    int nMayBeDamaged = 0;
    bool bOk;
    {
        // The argument true makes this the checking run, which fills plan for the question below.
        CBusyScope busy(m_host, m_tool, ZT("正在检查补丁..."), false);
        bOk = m_tool.ApplyImagePatch(patch, strName, true, plan, nMayBeDamaged);
    }
    if (!bOk) {
        Message(ZT("打补丁失败\r\n\r\n失败原因:\r\n") + m_tool.GetErrorText());
        return;
    }
    std::string strQuestion = ZOLT_Format(ZT("%s 补丁将改写 %llu 个扇区"), zolt::patch::PatchKindName(plan.kind),
                                          (unsigned long long)plan.nChangedSectors);
    // Growth is given in whole units: from 2048000 to 2068480 bytes with a unit of 2048 is 20480 /
    // 2048 = 10 sectors. The comparison also keeps the subtraction from being made when the image
    // does not grow.
    if (plan.nNewBytes > plan.nOldBytes)
        strQuestion += ZOLT_Format(ZT(",ISO增大 %llu 个扇区"), (unsigned long long)((plan.nNewBytes - plan.nOldBytes) / plan.nUnit));
    // Lists at most 12 paths to keep the question short; a 13th or later path shows only as "...".
    for (size_t i = 0; i < plan.changedPaths.size() && i < 12; ++i) strQuestion += "\r\n" + plan.changedPaths[i];
    if (plan.changedPaths.size() > 12) strQuestion += "\r\n...";
    if (!m_host.AskYesNo(strQuestion + ZT("\r\n\r\n应用补丁?"), {})) return;
    {
        CBusyScope busy(m_host, m_tool, ZT("正在应用补丁..."), true);
        bOk = m_tool.ApplyImagePatch(patch, strName, false, plan, nMayBeDamaged);
    }
    // Tested before bOk, because a possibly damaged image must be closed and not browsed or
    // measured by the steps below.
    if (nMayBeDamaged) {
        CloseImage();
        Message(ZT("打补丁失败,ISO可能已损坏\r\n\r\n失败原因:\r\n") + m_tool.GetErrorText());
        return;
    }
    // The image was read again: the folder shown may be gone.
    DirEnt dir;
    while (!m_strIsoDir.empty() && !m_tool.FindDir(m_strIsoDir, dir)) m_strIsoDir.resize(m_strIsoDir.rfind('/'));
    RefreshSpace();
    if (bOk)
        Message(ZT("打补丁成功"));
    else if (m_tool.StoppedUnchanged())
        m_strDone = ZT(kStoppedStatus);
    else
        Message(ZT("打补丁失败\r\n\r\n失败原因:\r\n") + m_tool.GetErrorText());
}

// Compares the files themselves, so two spellings of one path match. The error_code overload does
// not throw; an empty path or a failed comparison, as for a patch file not created yet, counts as
// different.
static bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, ec) && !ec;
}

// Needs only an open image, not a writable one, since the output goes to a separate file.
void CZOLT_UMDDlg::OnCreatePatch() {
    if (!IsOpen()) return;
    CZOLTFileDialog_Open& pickOriginal = KeptPicker(m_pPickOriginal, ZT(kImageFilter));
    pickOriginal.m_strTitle = ZT("选择原版ISO...");
    if (pickOriginal.DoModal(m_host) != 1) return;
    const std::filesystem::path originalPath = pickOriginal.GetPathName();
    CZOLTFileDialog_Save& pickPatch = KeptPicker(m_pPickSavePatch, "*.zopk|*.zopk||", "zopk");
    pickPatch.m_strTitle = ZT("保存补丁为...");
    if (pickPatch.DoModal(m_host) != 1) return;
    const std::filesystem::path patchPath = pickPatch.GetPathName();
    // Yes and No both continue and only choose whether CRC32 is checked; Cancel ends the command.
    const EAnswer answer = m_host.AskYesNoCancel(ZT("制作补丁时，是否要检验原版文件的CRC32"), {});
    if (answer == EAnswer::Cancel) return;
    const bool bDeltas = m_host.AskYesNo(ZT(kDeltaQuestion), {});

    // A patch written over one of the two images would destroy it.
    if (SameFile(patchPath, m_imagePath) || SameFile(patchPath, originalPath)) {
        Message(ZT("补丁文件不能是ISO文件"), ZOLT_PathText(patchPath));
        return;
    }
    // The original gets a tool of its own, so the window's image stays open in m_tool for the
    // comparison.
    CUmdTool original;
    if (!original.Open(originalPath, false, 2)) {
        Message(ZT("打开ISO失败"), ZOLT_PathText(originalPath));
        return;
    }
    // The patch replaces an existing file only when complete: a failed or stopped creation
    // leaves the file the user agreed to overwrite as it was.
    CZOLT_OutputFile patch(patchPath);
    if (!patch.Open()) {
        Message(ZT("打开文件失败"), ZOLT_PathText(patchPath));
        return;
    }
    bool bOk;
    bool bCancelled;
    {
        CBusyScope busy(m_host, m_tool, ZT("正在创建补丁..."), true);
        bOk = m_tool.CreatePatch(original, patch.File(), answer == EAnswer::Yes, bDeltas);
        // Copied out because busy ends with this block.
        bCancelled = busy.Cancelled();
    }
    // Commit() is tried only after a successful creation, and success is reported only once it has
    // worked too.
    if (bOk && patch.Commit()) {
        Message(ZT("成功创建补丁"), ZOLT_PathText(patchPath));
        return;
    }
    if (bCancelled) return;
    // If bOk is true here, the patch was created but Commit() failed, so the reason comes from the
    // output file and not from the tool.
    const std::string strReason = bOk ? patch.ErrorText() : m_tool.GetErrorText();
    Message(ZOLT_Format(ZT("创建补丁失败\r\n%s"), strReason.c_str()), ZOLT_PathText(patchPath));
}
