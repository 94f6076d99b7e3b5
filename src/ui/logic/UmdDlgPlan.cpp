// The plan shown before a write: the operation runs first as a dry run, so the question says
// where every write will land before anything is written.
#include "file/ZOLT_Lang.h"
#include "ui/logic/UmdDlg.h"
#include "ui/logic/UmdDlgBusy.h"
#include "ui/logic/WritePlanText.h"

bool CZOLT_UMDDlg::ConfirmPlan(const std::function<bool()>& fnWrite, const std::string& strFailHead) {
    CUmdTool::WritePlan plan;
    bool bRan, bStopped;
    {
        // The dry run reads every source (a large drop takes a while): it may be stopped.
        CBusyScope busy(m_host, m_tool, ZT("正在计算写入位置..."), true);
        m_tool.SetError("");
        bRan = m_tool.DryRun(fnWrite, plan);
        bStopped = busy.Cancelled();
    }
    if (bStopped) {
        m_strDone = kStoppedStatus;
        RefreshList();
        return false;
    }
    if (!bRan) {
        Message(m_tool.GetErrorText());
        return false;
    }
    if (!plan.bOk) {
        const std::string strReason = plan.strError.empty() ? m_tool.GetImageError() : plan.strError;
        Message(strFailHead + strReason);
        return false;
    }
    return m_host.AskYesNo(ZOLT_PlanQuestion(plan), ZT("写入位置"));
}
