#pragma once
// What the window logic shows through a view: the title, the enabled controls, the path
// line, the list's rows and selection, the status box, the drop hint, the game panel and the
// sector bar. The Qt view and the Win32 view implement it; tests implement it with a
// scripted one. No toolkit type appears here.
#include <cstddef>
#include <string>
#include <vector>

struct GamePanelData;
struct ImageLayout;

// The controls whose state follows the image.
enum class EControl { Open, ApplyPatch, CreatePatch, Expand, About, Up, List };

// One row of the list: the entry's name as on disc (bytes), its kind and its column texts.
struct ListRow {
    std::string strName;
    bool bDir = false;
    std::string strLba;   // empty for a folder
    std::string strSize;  // empty for a folder
};

class IWindowView {
public:
    virtual ~IWindowView() = default;

    virtual void SetTitle(const std::string& strTitle) = 0;
    virtual void EnableControl(EControl control, bool bEnabled) = 0;
    // The current image folder, and the image file's path for its tooltip.
    virtual void SetPathText(const std::string& strText, const std::string& strToolTip) = 0;
    // Lines end in "\r\n".
    virtual void SetStatusText(const std::string& strText) = 0;
    // Replaces the rows; the rows at the indexes of selected are selected, nCurrent (or none
    // with -1) has the focus and is scrolled into view.
    virtual void SetRows(const std::vector<ListRow>& rows, const std::vector<size_t>& selected, int nCurrent) = 0;
    // Indexes of the selected rows, in list order.
    virtual std::vector<size_t> SelectedRows() const = 0;
    // The row with the focus, or -1.
    virtual int CurrentRow() const = 0;
    // Whether dropped files are taken now, and the line shown while they are dragged.
    virtual void SetDropTarget(bool bAccepts, const std::string& strHint) = 0;
    // Null hides the panel.
    virtual void ShowGame(const GamePanelData* pData) = 0;
    // Null hides the bar; strWhy says why there is no layout when the image is open.
    virtual void ShowSectorBar(bool bShown, const ImageLayout* pLayout, const std::string& strWhy) = 0;
    // The image paths whose extents the bar highlights.
    virtual void SetSectorHighlight(const std::vector<std::string>& paths) = 0;
    // Whether the view can decode the game's PNG icon (the logic names a damaged icon).
    virtual bool CanDecodeIcon(const std::vector<unsigned char>& png) = 0;
};
