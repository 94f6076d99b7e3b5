// The tool object: opening, closing, space figures, growth and progress.
#include "tool/UmdTool.h"

#include <algorithm>
#include <utility>

#include "file/ZOLT_Lang.h"
#include "file/ZOLT_PathText.h"

CUmdTool::CUmdTool() = default;

CUmdTool::~CUmdTool() {
    Close();
    for (ListHandle* p : m_Lists) delete p;  // handles never ended by CloseList
}

// The path and kind of the last successful open are left as they were, so ImageFile() still
// answers after a close.
void CUmdTool::Close() {
    if (m_pIso) m_pIso->CloseFile();
    m_pIso.reset();
}

// Closing first means a failed open leaves no earlier image to fall back on, unlike a direct call
// to OpenKeeping.
bool CUmdTool::Open(const std::filesystem::path& path, bool bCanWrite, int nKind) {
    Close();
    return OpenKeeping(path, bCanWrite, nKind);
}

bool CUmdTool::OpenKeeping(const std::filesystem::path& path, bool bCanWrite, int nKind) {
    m_nErrno = 0;
    std::unique_ptr<CZOLT_ISO_Interface> pIso;
    // A kind other than 1 or 2 is refused before anything is closed, and the error text stays as
    // it was.
    if (nKind == 1)
        pIso = std::make_unique<CZOLT_PsxISO>();
    else if (nKind == 2)
        pIso = std::make_unique<CZOLT_UMD>();
    else
        return false;
    // The image open now holds its file: opening that file again goes through it closed.
    std::error_code ec;
    // The error_code overload keeps a path that does not exist from throwing: it compares as not
    // equivalent, and OpenFile then reports the failure. When it is the same file, the old image
    // is gone even if the new open fails.
    if (m_pIso && std::filesystem::equivalent(path, m_openPath, ec)) Close();
    if (!pIso->OpenFile(path, bCanWrite)) {
        m_strError = ZOLT_PathText(path) + "\r\n\r\n" + pIso->m_strLastError;
        m_nErrno = pIso->OpenErrno();
        // With no image open, the failed one stays to tell what it met (GetImageError).
        if (!m_pIso) m_pIso = std::move(pIso);
        return false;
    }
    Close();
    m_pIso = std::move(pIso);
    m_openPath = path;
    m_nOpenKind = nKind;
    return true;
}

SpaceStat CUmdTool::GetSpace() const {
    SpaceStat s;
    // An image object that failed to open can still be held here, so the map is tested as well as
    // the pointer.
    if (!m_pIso || !m_pIso->m_pLbaMap) return s;
    s.nTotal = uint32_t(m_pIso->m_pLbaMap->nTotal());
    m_pIso->m_pLbaMap->LbaStat(&s.nLargestRun, &s.nFree, &s.nFreeRuns);
    return s;
}

// True means refused, with the reason already in m_strError; an empty refusal text, or no image,
// leaves the error text untouched.
bool CUmdTool::RefuseWrites() {
    std::string strWhy = m_pIso ? m_pIso->WriteRefusal() : std::string();
    if (strWhy.empty()) return false;
    m_strError = std::move(strWhy);
    return true;
}

bool CUmdTool::AddSectors(int32_t nCount) {
    if (!m_pIso || !m_pIso->IsOpen() || RefuseWrites()) return false;
    if (!m_pIso->CanWriteImage()) {
        m_strError = ZT("没有写权限");
        return false;
    }
    const int64_t nTotal = m_pIso->m_pLbaMap ? m_pIso->m_pLbaMap->nTotal() : 0;
    // The sum is made in 64 bits so that it cannot wrap: 2147483000 sectors plus 1000 gives
    // 2147484000, above INT32_MAX (2147483647), and is refused. Zero passes.
    if (nCount < 0 || nTotal + nCount > INT32_MAX) {
        m_strError = std::to_string(nCount) + ZT("\r\n扩容失败");
        return false;
    }
    return AsOneOperation([&] {
        if (m_pIso->AddLbaCount(nCount)) return true;
        m_strError = ZT("扩容失败");
        if (!m_pIso->m_strLastError.empty()) m_strError += "\r\n\r\n" + m_pIso->m_strLastError;
        return false;
    });
}

// With bPlanAhead, fnBody can run twice, so it must give the same result from the same starting
// state and not use up what it captures.
bool CUmdTool::AsOneOperation(const std::function<bool()>& fnBody, bool bPlanAhead) {
    if (!m_pIso) return false;
    // Planning comes before the transaction because PlanWrites returns nothing once an operation
    // is running.
    const std::vector<std::pair<int32_t, uint32_t>> plan =
        bPlanAhead ? PlanWrites(fnBody) : std::vector<std::pair<int32_t, uint32_t>>();
    CZOLT_ISO_Raw::Txn txn(*m_pIso);
    // Should saving fail here, the first write that needs the sectors fails the same way, and
    // tells it.
    (void)m_pIso->ProtectAhead(plan);
    if (fnBody()) {
        if (txn.Commit()) return true;
        m_strError = m_pIso->m_strLastError;  // finishing failed and rolled back
        return false;
    }
    txn.Abort();
    // Appended, so the reason fnBody gave stays in front of the rollback's note.
    if (!m_pIso->m_strRollbackNote.empty()) m_strError += "\r\n" + m_pIso->m_strRollbackNote;
    return false;
}

std::vector<std::pair<int32_t, uint32_t>> CUmdTool::PlanWrites(const std::function<bool()>& fnBody) {
    // Only a whole operation is planned: not one inside another (already planned, or not worth
    // it), nor one of a dry run, nor one that cannot write.
    if (!m_pIso || m_pIso->IsDryRun() || m_pIso->InOperation() || !m_pIso->CanWriteImage()) return {};
    // Without a progress function Tick reports nothing and cannot newly raise the stop flag, so
    // the rehearsal is neither shown nor cancelled by the user.
    const ZOLT_ProgressFn fnProgress = std::exchange(m_fnProgress, nullptr);
    const uint64_t nProgDone = m_nProgDone, nProgTotal = m_nProgTotal;
    const bool bStopped = m_bStopped;
    // Both logs start empty for the rehearsal; putting the saved ones back afterwards discards
    // whatever it logged.
    std::vector<PlanLine> log = std::exchange(m_WriteLog, {});
    std::vector<CZOLT_ISO_Base::WriteEvent> events = std::exchange(m_pIso->m_WriteLog, {});
    const std::string strError = m_strError, strImageError = m_pIso->m_strLastError;
    const int nErrno = m_nErrno;
    const int nImageMsg = m_pIso->m_nLastMsg;
    m_pIso->BeginDryRun(true);
    std::vector<std::pair<int32_t, uint32_t>> runs;
    // A body that fails leaves runs empty; its error text is dropped below, and the real run is
    // left to report the failure.
    if (fnBody()) runs = m_pIso->DryWrittenRuns();
    m_pIso->EndDryRun();
    m_pIso->m_WriteLog = std::move(events);
    m_pIso->m_strLastError = strImageError;
    m_pIso->m_nLastMsg = nImageMsg;
    m_fnProgress = fnProgress;
    m_nProgDone = nProgDone;
    m_nProgTotal = nProgTotal;
    m_bStopped = bStopped;
    m_WriteLog = std::move(log);
    m_strError = strError;
    m_nErrno = nErrno;
    return runs;
}

bool CUmdTool::Undo() {
    if (!m_pIso || !m_pIso->IsOpen()) return false;
    if (!m_pIso->CanWriteImage()) {
        m_strError = RecoveryRefused() ? RecoveryNote() : ZT("没有写权限");
        return false;
    }
    if (m_pIso->UndoLast()) return true;
    m_strError = m_pIso->m_strLastError;
    return false;
}

CZOLT_Journal::UndoInfo CUmdTool::UndoState() const {
    return m_pIso && m_pIso->IsOpen() ? m_pIso->ProbeUndo() : CZOLT_Journal::UndoInfo{};
}

// Every text about what an open found beside the image.
std::string CUmdTool::RecoveryNote() const {
    if (!m_pIso) return {};
    std::string strFound;
    // The first three cases return whole sentences; the others only fill strFound, which the
    // shared text at the end wraps.
    switch (m_pIso->m_nRecovery) {
    case CZOLT_Journal::Recovery::kRolledBack: return ZT("发现被中断的操作,已把ISO恢复到该操作之前的状态");
    case CZOLT_Journal::Recovery::kFinished: return ZT("发现已写完但未收尾的操作,已收尾,ISO是该操作之后的状态");
    case CZOLT_Journal::Recovery::kNone: return {};
    case CZOLT_Journal::Recovery::kDamaged: strFound = ZT("其日志文件已损坏"); break;
    case CZOLT_Journal::Recovery::kOldJournal: strFound = ZT("其日志文件由旧版本写成,无法核对"); break;
    case CZOLT_Journal::Recovery::kForeign: strFound = ZT("其日志文件不属于这个ISO(大小或卷描述不符)"); break;
    }
    const std::string strJournal = m_pIso->m_pSide ? m_pIso->m_pSide->Name(ZOLT_Side::kJournal) : std::string();
    return ZT("发现被中断的操作,但") + strFound + ZT(",未做恢复;ISO可能只写了一半,已以只读方式打开。日志文件已保留: ") +
           strJournal;
}

bool CUmdTool::RecoveryRefused() const { return m_pIso && CZOLT_Journal::Refused(m_pIso->m_nRecovery); }

CUmdTool::ProgressScope::ProgressScope(CUmdTool& tool, uint64_t nTotal) : m_Tool(tool) {
    // Only the scope that raises the depth from 0 resets the counters; a nested scope's nTotal is
    // ignored.
    if (m_Tool.m_nProgDepth++ == 0) {
        m_Tool.m_nProgDone = 0;
        m_Tool.m_nProgTotal = nTotal;
        m_Tool.m_bStopped = false;
    }
}

// The counters and the stop flag outlive the scope, so Stopped() can be asked after the operation
// ends.
CUmdTool::ProgressScope::~ProgressScope() { --m_Tool.m_nProgDepth; }

bool CUmdTool::Tick(uint64_t nBytes) {
    m_nProgDone += nBytes;
    if (m_bStopped) return false;
    if (!m_fnProgress) return true;
    // The total reported is never below the bytes done: with a total of 100 and 90 done, Tick(20)
    // reports 110 of 110. Once set, the flag makes later ticks return false without calling the
    // function, until a new outermost scope clears it.
    m_bStopped = !m_fnProgress(m_nProgDone, std::max(m_nProgTotal, m_nProgDone));
    return !m_bStopped;
}
