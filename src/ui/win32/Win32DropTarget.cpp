/*
 * Takes files dragged in over OLE and hands their paths to the callbacks in m_events. DragEnter
 * notes whether the drag carries files, DragOver answers again at each move, and DragLeave or Drop
 * ends it and clears m_bFiles. The object starts with one reference, its maker's, and deletes
 * itself when the last is released.
 */
#include "ui/win32/Win32DropTarget.h"


HRESULT CWin32DropTarget::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDropTarget) {
        *ppv = static_cast<IDropTarget*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CWin32DropTarget::Release() {
    // The count is kept in a local, as the member is gone after the delete.
    const LONG n = InterlockedDecrement(&m_nRefs);
    if (n == 0) delete this;
    return ULONG(n);
}

std::vector<std::filesystem::path> CWin32DropTarget::PathsOf(HDROP hDrop) {
    std::vector<std::filesystem::path> paths;
    const UINT nCount = DragQueryFileW(hDrop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < nCount; ++i) {
        // The first call gives the length without its terminator, hence the one added.
        std::wstring path(size_t(DragQueryFileW(hDrop, i, nullptr, 0)) + 1, L'\0');
        path.resize(DragQueryFileW(hDrop, i, path.data(), UINT(path.size())));
        if (!path.empty()) paths.emplace_back(path);
    }
    return paths;
}

std::vector<std::filesystem::path> CWin32DropTarget::FilesOf(IDataObject* pData) {
    FORMATETC fmt = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (!pData || FAILED(pData->GetData(&fmt, &medium))) return {};
    std::vector<std::filesystem::path> paths;
    if (auto hDrop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
        paths = PathsOf(hDrop);
        GlobalUnlock(medium.hGlobal);
    }
    ReleaseStgMedium(&medium);
    return paths;
}

DWORD CWin32DropTarget::Effect() const {
    // The callback is asked each time, so the cursor follows a change in the middle of a drag.
    return m_bFiles && m_events.fnAccepts && m_events.fnAccepts() ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

HRESULT CWin32DropTarget::DragEnter(IDataObject* pData, DWORD, POINTL, DWORD* pdwEffect) {
    FORMATETC fmt = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    m_bFiles = pData && pData->QueryGetData(&fmt) == S_OK;
    // The hint shows for any drag of files, also when it says why they are refused.
    if (m_bFiles && m_events.fnShowHint) m_events.fnShowHint(true);
    if (pdwEffect) *pdwEffect = Effect();
    return S_OK;
}

HRESULT CWin32DropTarget::DragOver(DWORD, POINTL, DWORD* pdwEffect) {
    if (pdwEffect) *pdwEffect = Effect();
    return S_OK;
}

HRESULT CWin32DropTarget::DragLeave() {
    if (m_bFiles && m_events.fnShowHint) m_events.fnShowHint(false);
    m_bFiles = false;
    return S_OK;
}

HRESULT CWin32DropTarget::Drop(IDataObject* pData, DWORD, POINTL, DWORD* pdwEffect) {
    // Must be read before DragLeave clears m_bFiles; afterwards it would be DROPEFFECT_NONE and
    // the files would be ignored.
    const DWORD dwEffect = Effect();
    (void)DragLeave();
    if (pdwEffect) *pdwEffect = dwEffect;
    if (dwEffect != DROPEFFECT_NONE && m_events.fnDrop) {
        const std::vector<std::filesystem::path> paths = FilesOf(pData);
        if (!paths.empty()) m_events.fnDrop(paths);
    }
    return S_OK;
}
