// Plans of writes: what each write did (or, in a dry run, would do), with image paths.
#include <algorithm>
#include <utility>

#include "file/ZOLT_Lang.h"
#include "tool/UmdTool.h"

namespace {

// "/A/B" however the folder was typed ("A/B", "/A//B/"); "" for the root.
std::string CleanDir(const std::string& strIsoDir) {
    std::string strDir;
    for (size_t i = 0; i < strIsoDir.size();) {
        const size_t j = std::min(strIsoDir.find('/', i), strIsoDir.size());
        // Empty pieces between slashes add nothing: "/A//B/" gives "/A", then "/B", and the last
        // "/" leaves no trace.
        if (j > i) strDir.append(1, '/').append(strIsoDir, i, j - i);
        i = j + 1;
    }
    return strDir;
}

}  // namespace

// Moves the image core's pending events into the tool's log. They carry bare names, so strIsoDir
// must be the folder just written to.
void CUmdTool::NoteWrites(const std::string& strIsoDir) {
    if (!m_pIso) return;
    const std::string strDir = CleanDir(strIsoDir);
    for (const CZOLT_ISO_Base::WriteEvent& ev : m_pIso->m_WriteLog) {
        const bool bFolderGrowth = ev.kind == CZOLT_ISO_Base::WriteEvent::Kind::kFolderGrowth;
        std::string strPath = bFolderGrowth ? strDir : strDir + "/" + ev.strName;
        // Growth of the root folder itself, where CleanDir gave "".
        if (strPath.empty()) strPath.assign(1, '/');
        m_WriteLog.push_back({std::move(strPath), ev});
    }
    // Emptied so that the next call does not log these events again under another folder.
    m_pIso->m_WriteLog.clear();
}

std::vector<CUmdTool::PlanLine> CUmdTool::TakeWriteLog() { return std::exchange(m_WriteLog, {}); }

// True means the trial took place; whether fn succeeded is in plan.bOk. Log lines not yet taken by
// TakeWriteLog are dropped.
bool CUmdTool::DryRun(const std::function<bool()>& fn, WritePlan& plan) {
    plan = {};
    if (!m_pIso || !m_pIso->IsOpen() || !m_pIso->CanWriteImage()) {
        m_strError = ZT("ISO没有以可写方式打开");
        return false;
    }
    m_WriteLog.clear();
    m_pIso->m_WriteLog.clear();
    const int64_t nBefore = m_pIso->m_pLbaMap ? m_pIso->m_pLbaMap->nTotal() : 0;
    m_pIso->BeginDryRun();
    plan.bOk = fn();
    if (!plan.bOk) plan.strError = m_strError;
    plan.lines = TakeWriteLog();
    // Read before EndDryRun, while the trial's state still stands.
    plan.spaceAfter = GetSpace();
    plan.nGrowBy = int64_t(plan.spaceAfter.nTotal) - nBefore;
    if (plan.bOk && m_pIso->Store()->Compressed() && m_pIso->DryStoredWay(plan.stored))
        plan.strStore = m_pIso->Store()->Name();
    m_pIso->EndDryRun();
    m_pIso->m_WriteLog.clear();
    return true;
}
