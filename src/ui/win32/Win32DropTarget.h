#pragma once
// The list's OLE drop target: while files are dragged over the list the hint shows, and the
// cursor already says whether the image takes them (a read-only image refuses them there,
// not after the drop).
#include <windows.h>

#include <ole2.h>
#include <shellapi.h>

#include <filesystem>
#include <functional>
#include <vector>

struct DropTargetEvents {
    std::function<bool()> fnAccepts;       // whether the image takes files now
    std::function<void(bool)> fnShowHint;  // the hint shown (true) or hidden
    // The files dropped; the import should run after Drop returns, so the program they came
    // from is not held while it asks and works.
    std::function<void(const std::vector<std::filesystem::path>&)> fnDrop;
};

class CWin32DropTarget final : public IDropTarget {
public:
    explicit CWin32DropTarget(DropTargetEvents events) : m_events(std::move(events)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&m_nRefs)); }
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* pData, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* pData, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;

    // The files of a shell drop, any path length.
    static std::vector<std::filesystem::path> PathsOf(HDROP hDrop);

private:
    ~CWin32DropTarget() = default;  // through Release only
    static std::vector<std::filesystem::path> FilesOf(IDataObject* pData);
    DWORD Effect() const;

    LONG m_nRefs = 1;
    bool m_bFiles = false;  // the drag in progress carries files
    DropTargetEvents m_events;
};
