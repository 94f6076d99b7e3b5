/*
 * Keeps a progress callback installed in the tool while the object lives, so a caller wraps one
 * operation in a block.
 */
#pragma once
// A long operation of the window: the host's busy indication, fed by the tool's progress.
#include <memory>
#include <string>

#include "tool/UmdTool.h"
#include "ui/logic/DialogHost.h"

class CBusyScope {
public:
    CBusyScope(IDialogHost& host, CUmdTool& tool, const std::string& strLabel, bool bCancellable)
        : m_tool(tool), m_pBusy(host.BeginBusy(strLabel, bCancellable)) {
        // Without a busy object the callback answers true, so the operation keeps going.
        IBusy* pBusy = m_pBusy.get();
        m_tool.SetProgress(
            [pBusy](uint64_t nDone, uint64_t nTotal) { return pBusy ? pBusy->Update(nDone, nTotal) : true; });
    }
    // Clears the callback before m_pBusy, whose raw pointer it holds, is destroyed.
    ~CBusyScope() { m_tool.SetProgress({}); }
    CBusyScope(const CBusyScope&) = delete;
    CBusyScope& operator=(const CBusyScope&) = delete;

    bool Cancelled() const { return m_pBusy && m_pBusy->Cancelled(); }

private:
    CUmdTool& m_tool;
    std::unique_ptr<IBusy> m_pBusy;
};
