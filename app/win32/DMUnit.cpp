#include "app/win32/DMUnit.h"

#include <cstdint>
#include <map>

#include "app/Skin.h"

namespace {

COLORREF colorRef(std::uint32_t rgb) {
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

const TSkin& ownerDrawnLook() {
    static const TSkin& black = *FindSkin("Black");
    return black;
}

// Without a skin: the system's colours in the same owner-drawn tabs, their frame and accent
// bar as the dark skin draws them.
TSkinColours systemColours() {
    const TSkin& look = ownerDrawnLook();
    return {::GetSysColor(COLOR_BTNFACE),
            ::GetSysColor(COLOR_BTNFACE),
            ::GetSysColor(COLOR_BTNTEXT),
            ::GetSysColor(COLOR_WINDOW),
            ::GetSysColor(COLOR_WINDOWTEXT),
            colorRef(look.Frame),
            colorRef(look.Accent),
            ::GetSysColor(COLOR_BTNFACE),
            look.TabHeight,
            look.ActiveTabBar,
            look.InactiveTabDrop};
}

TSkinColours coloursOf(const TSkin& skin) {
    return {colorRef(skin.Window), colorRef(skin.Face),   colorRef(skin.Text),
            colorRef(skin.Base),   colorRef(skin.Text),   colorRef(skin.Frame),
            colorRef(skin.Accent), colorRef(skin.Window), skin.TabHeight,
            skin.ActiveTabBar,     skin.InactiveTabDrop};
}

// The skin the controller turned on; null while none is.
const TSkin*& activeSkin() {
    static const TSkin* skin = nullptr;
    return skin;
}

BOOL CALLBACK repaint(HWND window, LPARAM) {
    ::RedrawWindow(window, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    // Controls that keep their own colours take the skin's now.
    ::SendMessageW(window, WM_THEMECHANGED, 0, 0);
    return TRUE;
}

}  // namespace

void TSkinController::SetSkinName(const std::string& name) {
    m_skinName = name;
    activeSkin() = FindSkin(name);
    ::EnumThreadWindows(::GetCurrentThreadId(), repaint, 0);
}

TSkinColours TSkinController::Colours() {
    return activeSkin() ? coloursOf(*activeSkin()) : systemColours();
}

HBRUSH TSkinController::Brush(COLORREF colour) {
    static std::map<COLORREF, HBRUSH> brushes;
    HBRUSH& brush = brushes[colour];
    if (!brush) {
        brush = ::CreateSolidBrush(colour);
    }
    return brush;
}

TDM::TDM() {
    m_skin.SetSkinName("Black");
}
