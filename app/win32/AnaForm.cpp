/*
 * Builds and runs the program's main window from a stored layout. The window has a tab control
 * over pages: the first page paints a stretched background picture, two labels and the lamps, and
 * the second holds a splitter with two rich-edit screens and an owner-drawn button. The
 * constructor registers the window classes once, then build creates the window and controls and
 * loads the lamps; destroy undoes this on failure or in the destructor. The form's own windows
 * reach handle through windowProc, which keeps the form pointer in GWLP_USERDATA. Subclassed
 * controls reach handleSubclassed through subclassProc, which keeps it in window properties. Both
 * catch exceptions, since none may cross the system's callback. Resources holds what is read from
 * the layout once, while skin colours are fetched again on each paint.
 */
#include "app/win32/AnaForm.h"

#include <commctrl.h>
#include <ole2.h>
#include <olectl.h>
#include <richedit.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/BackgroundFit.h"
#include "app/StoredLayout.h"
#include "app/win32/Application.h"
#include "app/win32/DMUnit.h"
#include "app/win32/MessagePump.h"
#include "app/win32/WideText.h"
#include "runtime/ApplicationHooks.h"
#include "runtime/Exception.h"
#include "serial/win32/DibPicture.h"

namespace {

// Timer id shared by StartReopenTimer, StopReopenTimer and the WM_TIMER case in handle, which only
// acts on this id and the main window.
constexpr UINT_PTR kReopenTimer = 1;

// The four class names are registered in the constructor with the same windowProc; only the form
// class gets the program's icons.
const wchar_t* const kFormClass = L"TAnaForm";
const wchar_t* const kPageClass = L"TTabSheet";
const wchar_t* const kSplitterClass = L"TRzSplitter";
const wchar_t* const kPaneClass = L"TRzPane";

// Stored colours are 0xRRGGBB while COLORREF keeps red in its low byte, so the bytes are split and
// put back in that order: 0x336699 becomes RGB(0x33, 0x66, 0x99).
COLORREF colorRef(std::uint32_t rgb) {
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// The top-left corner of a widget's stored geometry, where paintPage starts its label text.
POINT placeOf(const TStoredWidget& widget) {
    const TStoredRect r = widget.Geometry();
    return {r.Left, r.Top};
}

// Stored geometry is left, top, width and height, while RECT wants right and bottom: left 10 with
// width 80 gives right 90.
RECT boundsOf(const TStoredWidget& widget) {
    const TStoredRect r = widget.Geometry();
    return {r.Left, r.Top, r.Left + r.Width, r.Top + r.Height};
}

// A widget's font: its own family and pixel height where stored, else the window's.
struct StoredFont {
    std::wstring face;
    // A positive pixel height; pixelFont negates it so that CreateFontW matches the character
    // height rather than the cell height.
    int pixels;
};

// Each of the two values falls back to the form's own separately, so a widget that stores only a
// size still takes the form's family.
StoredFont fontOf(const TStoredWidget& widget) {
    const TStoredWidget& form = AnaFormLayout();
    return {win32::FromUtf8(widget.Text("font.family", form.Text("font.family"))),
            widget.Number("fontPixelSize", form.Number("fontPixelSize"))};
}

// The caller owns the returned font; Resources deletes the two it makes in its destructor. The
// Turkish character set is asked for so that the face's glyphs for those letters are picked.
HFONT pixelFont(const StoredFont& font) {
    return ::CreateFontW(-font.pixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, TURKISH_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                         DEFAULT_PITCH | FF_DONTCARE, font.face.c_str());
}

// Null when the resource is missing or fails to load, and size is 0 when it is not found. The
// pointer refers to the module's own image, so nothing is freed by the callers.
const void* resourceData(const wchar_t* name, const wchar_t* type, DWORD* size) {
    HMODULE module = ::GetModuleHandleW(nullptr);
    HRSRC found = ::FindResourceW(module, name, type);
    HGLOBAL loaded = found ? ::LoadResource(module, found) : nullptr;
    *size = found ? ::SizeofResource(module, found) : 0;
    return loaded ? ::LockResource(loaded) : nullptr;
}

// The JPEG background through the system's picture decoder.
HBITMAP loadJpegResource(const std::string& name) {
    DWORD size = 0;
    const void* data =
        resourceData(win32::FromUtf8(name).c_str(), MAKEINTRESOURCEW(10), &size);  // RT_RCDATA
    if (!data) {
        return nullptr;
    }
    // OleLoadPicture reads from a stream, so the resource bytes are copied into movable global
    // memory. Because CreateStreamOnHGlobal gets TRUE, the stream frees that memory on its final
    // Release, and only the failure path frees it by hand.
    HGLOBAL copy = ::GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(::GlobalLock(copy), data, size);
    ::GlobalUnlock(copy);
    IStream* stream = nullptr;
    if (FAILED(::CreateStreamOnHGlobal(copy, TRUE, &stream))) {
        ::GlobalFree(copy);
        return nullptr;
    }
    IPicture* picture = nullptr;
    HBITMAP bitmap = nullptr;
    // The picture object owns the bitmap its handle names and is released just below, so a
    // DIB-section copy is made that outlives it. A failure at any step leaves bitmap null.
    if (SUCCEEDED(::OleLoadPicture(stream, static_cast<LONG>(size), FALSE, IID_IPicture,
                                   reinterpret_cast<void**>(&picture)))) {
        OLE_HANDLE handle = 0;
        if (SUCCEEDED(picture->get_Handle(&handle))) {
            bitmap = static_cast<HBITMAP>(
                ::CopyImage(reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(handle)), IMAGE_BITMAP,
                            0, 0, LR_CREATEDIBSECTION));
        }
        picture->Release();
    }
    stream->Release();
    return bitmap;
}

// Null when no bitmap of that name exists; otherwise the caller owns the DIB section and must
// delete it.
HBITMAP loadBitmapResource(const std::string& name) {
    return static_cast<HBITMAP>(::LoadImageW(::GetModuleHandleW(nullptr),
                                             win32::FromUtf8(name).c_str(), IMAGE_BITMAP, 0, 0,
                                             LR_CREATEDIBSECTION));
}

// GetKeyState sets its sign bit when a key is down, so each test is a plain negative check on the
// thread's key state at the current message.
TShiftState currentShiftState() {
    TShiftState shift;
    if (::GetKeyState(VK_SHIFT) < 0) {
        shift.Include(ssShift);
    }
    if (::GetKeyState(VK_MENU) < 0) {
        shift.Include(ssAlt);
    }
    if (::GetKeyState(VK_CONTROL) < 0) {
        shift.Include(ssCtrl);
    }
    return shift;
}

// Adds a new last paragraph; the insertion point is left at the start of the empty line
// below it. The screens are editable: what a user typed on that empty line stays a line of
// its own.
void appendLine(HWND control, const std::wstring& text) {
    // Length in UTF-16 units (code page 1200), made precise so that it lines up with the character
    // positions EM_GETTEXTRANGE and EM_SETSEL use.
    GETTEXTLENGTHEX length{GTL_NUMCHARS | GTL_PRECISE, 1200};
    const auto end = static_cast<LONG>(
        ::SendMessageW(control, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0));
    // Holds the control's final character and its terminator; it stays zero when the control is
    // empty, so no separator is added then.
    wchar_t last[2] = {};
    if (end > 0) {
        TEXTRANGEW range{{end - 1, end}, last};
        ::SendMessageW(control, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range));
    }
    ::SendMessageW(control, EM_SETSEL, static_cast<WPARAM>(-1), -1);
    // A carriage return goes first only when the text does not already end in one. "abc" plus "x"
    // gives "abc\rx\r", "abc\r" plus "x" gives "abc\rx\r", and an empty control gets just "x\r".
    const std::wstring line = (end > 0 && last[0] != L'\r' ? L"\r" : L"") + text + L"\r";
    ::SendMessageW(control, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
}

// The format is set both on all current text and as the default, so text appended or typed later
// gets the same face, size and colour.
void setScreenFormat(HWND control, COLORREF background, COLORREF text, const StoredFont& font) {
    ::SendMessageW(control, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(background));
    // The rich edit sizes its text in points, which grow with the DPI the process sees (XP-style
    // scaling at 120 dpi); the layout's fonts are pixel heights, so the twips come from the
    // pixels an inch of the control's own device context.
    HDC dc = ::GetDC(control);
    // Without a device context the count stays 0, and the twip conversion below falls back to 96
    // dpi.
    const int pixelsPerInch = dc ? ::GetDeviceCaps(dc, LOGPIXELSY) : 0;
    if (dc) {
        ::ReleaseDC(control, dc);
    }
    CHARFORMAT2W format{};
    format.cbSize = sizeof format;
    format.dwMask = CFM_COLOR | CFM_FACE | CFM_SIZE | CFM_CHARSET;
    format.crTextColor = text;
    // Twips are 1/1440 of an inch, so 16 pixels at 120 dpi gives 16 * 1440 / 120 = 192 twips,
    // which that control draws 16 pixels tall again.
    format.yHeight = ::MulDiv(font.pixels, 1440, pixelsPerInch > 0 ? pixelsPerInch : 96);
    format.bCharSet = TURKISH_CHARSET;
    // lstrcpynW cuts a longer face name to LF_FACESIZE characters, terminator included.
    lstrcpynW(format.szFaceName, font.face.c_str(), LF_FACESIZE);
    ::SendMessageW(control, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&format));
    ::SendMessageW(control, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
}

// The program's icon at the size of two system metrics, each size an image drawn for it.
// Shared: the system keeps it for the life of the process, as the window class needs it.
HICON programIcon(int widthMetric, int heightMetric) {
    return static_cast<HICON>(::LoadImageW(TApplication::Instance(), L"MAINICON", IMAGE_ICON,
                                           ::GetSystemMetrics(widthMetric),
                                           ::GetSystemMetrics(heightMetric), LR_SHARED));
}

// CS_HREDRAW and CS_VREDRAW repaint the whole window on every resize, which the pages need because
// their background is stretched to the client size.
void registerClass(const wchar_t* name, WNDPROC proc, bool withIcons) {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.style = CS_HREDRAW | CS_VREDRAW;
    cls.lpfnWndProc = proc;
    cls.hInstance = TApplication::Instance();
    cls.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    // Both sizes, so that the title bar and the taskbar never get the large one squeezed.
    cls.hIcon = withIcons ? programIcon(SM_CXICON, SM_CYICON) : nullptr;
    cls.hIconSm = withIcons ? programIcon(SM_CXSMICON, SM_CYSMICON) : nullptr;
    cls.lpszClassName = name;
    ::RegisterClassExW(&cls);
}

// The error code is written in decimal: an error 5 when creating the window gives "Cannot create
// the program's window (error 5)".
Exception creationFailure(const std::string& what, DWORD error) {
    return Exception("Cannot create " + what + " (error " + std::to_string(error) + ")");
}

}  // namespace

// The window as its stored layout has it, and what it draws with, made once.
struct TAnaForm::Resources {
    // Members start in declaration order, so form is bound before the lookups below use it. These
    // are references into the stored layout, so that layout has to outlive the form.
    const TStoredWidget& form = AnaFormLayout();
    const TStoredWidget& background = form.Widget("Image1");
    const TStoredWidget& lbl1 = form.Widget("lbl1");
    const TStoredWidget& lbl2 = form.Widget("lbl2");
    const TStoredWidget& splitter = form.Widget("rzspltr1");
    const TStoredWidget& host = form.Widget("HostEkrani");
    const TStoredWidget& info = form.Widget("BilgiEkrani");
    const TStoredWidget& button = form.Widget("RzBitBtn1");
    // The window's stored outer size, used both when it is created and when Show centres it.
    const int width = form.Number("geometry.width");
    const int height = form.Number("geometry.height");
    // Thickness in pixels of the bar between the two panes. Both layoutSplitter and the drag code
    // leave this much room below the upper pane.
    const int splitterBar = splitter.Number("handleWidth");
    // The size of the button's picture. drawButton copies exactly this much from the bitmap's
    // top-left corner and centres it on the button.
    const SIZE iconSize{button.Number("iconSize.width"), button.Number("iconSize.height")};
    // Filled by the constructor in stored order, so entry i is the caption of tab i and of page i.
    std::vector<std::wstring> pageCaptions;
    // The button's look: face and frame, under the mouse, pushed.
    const COLORREF buttonFace = colorRef(button.StyleColour("QToolButton", "background-color", 0));
    const COLORREF buttonFrame = colorRef(button.StyleColour("QToolButton", "border", 0));
    const COLORREF buttonHotFace =
        colorRef(button.StyleColour("QToolButton:hover", "background-color", 0));
    const COLORREF buttonHotFrame =
        colorRef(button.StyleColour("QToolButton:hover", "border-color", 0));
    const COLORREF buttonPushedFace =
        colorRef(button.StyleColour("QToolButton:pressed", "background-color", 0));
    // The labels' and the host screen's own colours, whatever the skin.
    const COLORREF lbl1Colour = colorRef(lbl1.StyleColour("", "color", 0));
    const COLORREF lbl2Colour = colorRef(lbl2.StyleColour("", "color", 0));
    const std::wstring lbl2Text = win32::FromUtf8(lbl2.Text("text"));
    const COLORREF hostBackground = colorRef(host.StyleColour("QTextEdit", "background-color", 0));
    const COLORREF hostText = colorRef(host.StyleColour("QTextEdit", "color", 0xFFFFFF));

    // Both fonts live as long as the form. The first is sent to every control with WM_SETFONT, and
    // destroy removes those windows before this object is deleted.
    HFONT font = pixelFont(fontOf(form));
    HFONT lbl2Font = pixelFont(fontOf(lbl2));
    // The page's background at the size it is shown (see shownBackground), never the
    // picture's own 1600 x 1200.
    HBITMAP shown = nullptr;
    // The size shown was made for; shownBackground reuses shown only while the requested size
    // matches it.
    SIZE shownSize{0, 0};
    // The button's normal and disabled pictures, as DIB sections so that AlphaBlend in drawButton
    // can use their alpha. Either may be null, and then drawButton draws only the face.
    HBITMAP document = loadBitmapResource(StoredPictureName(button.Text("icon.normaloff")));
    HBITMAP documentDisabled =
        loadBitmapResource(StoredPictureName(button.Text("icon.disabledoff")));

    // at() throws std::out_of_range for a page without a title, and that ends the form's
    // construction.
    Resources() {
        for (const TStoredWidget& page : form.Widget("RzPageControl1").Children) {
            pageCaptions.push_back(win32::FromUtf8(page.Attributes.at("title")));
        }
    }
    // Only the objects actually made are deleted; shown stays null until the first page has been
    // painted.
    ~Resources() {
        for (HGDIOBJ object : {static_cast<HGDIOBJ>(font), static_cast<HGDIOBJ>(lbl2Font),
                               static_cast<HGDIOBJ>(shown), static_cast<HGDIOBJ>(document),
                               static_cast<HGDIOBJ>(documentDisabled)}) {
            if (object) {
                ::DeleteObject(object);
            }
        }
    }
};

// m_res is read by the next two initialisers, so it has to come before them in the class's member
// order.
TAnaForm::TAnaForm()
    : m_res(std::make_unique<Resources>()),
      m_lbl1(win32::FromUtf8(m_res->lbl1.Text("text"))),
      m_upperHeight(m_res->splitter.Number("upperPaneHeight")) {
    // A function-local static: the lambda runs once per process, on the first form built, and C++
    // makes that first run thread-safe.
    static const bool registered = [] {
        registerClass(kFormClass, windowProc, true);
        registerClass(kPageClass, windowProc, false);
        registerClass(kSplitterClass, windowProc, false);
        registerClass(kPaneClass, windowProc, false);
        return true;
    }();
    (void)registered;
    try {
        build();
    } catch (...) {
        // No destructor runs for a form whose construction failed: the port, the lamps and the
        // window go here, while this face's overrides that the port's release calls exist.
        destroy();
        throw;
    }
    // While the window lives, the face's pump (its key preview with it) is what a component
    // runs to process pending messages at once.
    win32::SetMessageFilter([this](MSG& msg) { return previewKey(msg); });
    SetApplicationMessageProcessor([] { win32::ProcessMessages(); });
}

// Both hooks are cleared before teardown, so nothing outside calls back into this form while its
// window and port go.
TAnaForm::~TAnaForm() {
    win32::SetMessageFilter(nullptr);
    SetApplicationMessageProcessor(nullptr);
    destroy();
}

// The port is released while the window still exists, then the lamps go. GWLP_USERDATA is cleared
// before DestroyWindow, so that the messages sent during destruction reach DefWindowProcW instead
// of handle. A second call finds m_window null and only repeats the first two steps.
void TAnaForm::destroy() {
    ReleasePort();
    m_lamps.clear();
    if (m_window) {
        ::SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        ::DestroyWindow(m_window);
        m_window = nullptr;
    }
}

void TAnaForm::build() {
    const Resources& res = *m_res;
    // Passing this as the creation parameter lets windowProc store the form pointer at
    // WM_NCCREATE, before any other message of the window is handled.
    m_window = ::CreateWindowExW(
        WS_EX_CONTROLPARENT, kFormClass, win32::FromUtf8(res.form.Text("windowTitle")).c_str(),
        WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT, res.width, res.height,
        nullptr, nullptr, TApplication::Instance(), this);
    if (!m_window) {
        throw creationFailure("the program's window", ::GetLastError());
    }
    ::SendMessageW(m_window, WM_SETFONT, reinterpret_cast<WPARAM>(m_res->font), FALSE);
    createControls();
    // The lamps are restored as stored while they load: the kind first, so that their own
    // pictures are kept, bound to the port.
    for (const TStoredWidget* stored : res.form.WidgetsOfClass("TComLed")) {
        // at() throws if a stored lamp has no entry, but createControls makes one for each name
        // from the same list.
        TComLed& led = *m_lamps.at(stored->Name);
        const RECT bounds = boundsOf(*stored);
        led.SetLoading(true);
        led.SetBounds(bounds.left, bounds.top, bounds.right - bounds.left,
                      bounds.bottom - bounds.top);
        led.SetKind(LedKindFromName(stored->Text("Kind")));
        led.SetLedSignal(LedSignalFromName(stored->Text("LedSignal")));
        led.SetGlyphOn(
            win32::PictureFromResource(StoredPictureName(stored->Text("GlyphOn")).c_str()));
        led.SetGlyphOff(
            win32::PictureFromResource(StoredPictureName(stored->Text("GlyphOff")).c_str()));
        // Only the literal value "ComPort" binds a lamp to the form's port; any other value leaves
        // it unbound.
        if (stored->Text("ComPort") == "ComPort") {
            led.SetComPort(ComPort());
        }
        led.SetLoading(false);
    }
    // Called once, after every lamp has been restored and taken out of loading.
    FinishLoading();
}

HWND TAnaForm::createChild(const wchar_t* cls, DWORD style, HWND parent, int x, int y, int w,
                           int h) {
    // For the form's own classes this creation parameter becomes the window's form pointer. The
    // system classes (tab, rich edit, button) use their own procedures and do not store it.
    HWND child = ::CreateWindowExW(0, cls, L"", WS_CHILD | WS_CLIPSIBLINGS | style, x, y, w, h,
                                   parent, nullptr, TApplication::Instance(), this);
    // A window missing a control (the common controls or the rich edit not loaded) is not
    // shown: the failure reaches the user as the program's error.
    if (!child) {
        const DWORD error = ::GetLastError();  // before anything else can change it
        throw creationFailure("the window's control " + win32::ToUtf8(cls), error);
    }
    ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(m_res->font), FALSE);
    return child;
}

// Two window properties hold the form and the control's previous procedure, which
// SetWindowLongPtrW returns. subclassProc and handleSubclassed read both back, and every message
// ends in that previous procedure.
void TAnaForm::subclass(HWND control) {
    ::SetPropW(control, L"TAnaForm", this);
    ::SetPropW(control, L"TAnaForm.proc",
               reinterpret_cast<HANDLE>(::SetWindowLongPtrW(
                   control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(subclassProc))));
}

void TAnaForm::createControls() {
    // Every control starts at 10 x 10; layout gives the real sizes once all of them exist. The
    // tabs themselves are painted by paintTabs from the subclassed WM_PAINT.
    m_tabs = createChild(WC_TABCONTROLW, WS_VISIBLE | WS_TABSTOP | TCS_OWNERDRAWFIXED, m_window, 0,
                         0, 10, 10);
    for (std::size_t i = 0; i < m_res->pageCaptions.size(); ++i) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = m_res->pageCaptions[i].data();
        ::SendMessageW(m_tabs, TCM_INSERTITEMW, static_cast<WPARAM>(i),
                       reinterpret_cast<LPARAM>(&item));
    }
    ::SendMessageW(m_tabs, TCM_SETITEMSIZE, 0, MAKELPARAM(0, TSkinController::Colours().TabHeight));
    subclass(m_tabs);
    for (HWND& page : m_pages) {
        // Pages are children of the main window, not of the tab control, and are raised above it
        // so they cover its display area. They start hidden until SelectPage shows one.
        page = createChild(kPageClass, WS_CLIPCHILDREN, m_window, 0, 0, 10, 10);
        ::SetWindowPos(page, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
    for (const TStoredWidget* stored : m_res->form.WidgetsOfClass("TComLed")) {
        // Each lamp is made on the first page under its stored name. Because the map is ordered,
        // paintPage draws the lamps in name order.
        m_lamps[stored->Name] = std::make_unique<TComLed>(m_pages[0]);
    }

    // The splitter fills the second page. Its two panes get their real places from layoutSplitter
    // when the splitter's WM_SIZE arrives.
    m_splitter =
        createChild(kSplitterClass, WS_VISIBLE | WS_CLIPCHILDREN, m_pages[1], 0, 0, 10, 10);
    m_upper = createChild(kPaneClass, WS_VISIBLE | WS_CLIPCHILDREN, m_splitter, 0, 0, 10, 10);
    m_lower = createChild(kPaneClass, WS_VISIBLE | WS_CLIPCHILDREN, m_splitter, 0, 0, 10, 10);
    // ES_DISABLENOSCROLL keeps both scroll bars present, greyed out, while the text fits.
    const DWORD screen = WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE |
                         ES_WANTRETURN | ES_NOHIDESEL | ES_DISABLENOSCROLL;
    // The rich edit class has to be registered already (its library loaded); if not, createChild
    // throws with the class name.
    m_host = createChild(L"RichEdit20W", screen, m_upper, 0, 0, 10, 10);
    const RECT button = boundsOf(m_res->button);
    // The button sits at its stored place in the upper pane. It is raised so that the host screen,
    // which fills the same pane, does not cover it.
    m_button = createChild(L"BUTTON", WS_VISIBLE | BS_OWNERDRAW, m_upper, button.left, button.top,
                           button.right - button.left, button.bottom - button.top);
    ::SetWindowPos(m_button, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    m_info = createChild(L"RichEdit20W", screen, m_lower, 0, 0, 10, 10);
    // The text limit is 64 MiB characters, far above the rich edit's default.
    for (HWND edit : {m_host, m_info}) {
        ::SendMessageW(edit, EM_SETTARGETDEVICE, 0, 0);  // wrap at the control's width
        ::SendMessageW(edit, EM_EXLIMITTEXT, 0, 64 * 1024 * 1024);
    }
    // Only the host screen and the button are subclassed besides the tabs; the info screen keeps
    // its own procedure alone.
    subclass(m_host);
    subclass(m_button);
    applyScreenColours();
    layout();
    SelectPage(0);
}

// Runs at creation, on WM_THEMECHANGED and whenever the info screen is enabled or disabled, since
// the info screen's background follows both the skin and that state.
void TAnaForm::applyScreenColours() {
    const TSkinColours skin = TSkinController::Colours();
    // The host screen keeps its stored colours whatever the skin; the info screen takes the
    // skin's.
    const TStoredWidget& host = m_res->host;
    setScreenFormat(m_host, m_res->hostBackground, m_res->hostText, fontOf(host));
    const bool enabled = ::IsWindowEnabled(m_info) != FALSE;
    // A disabled info screen takes the skin's face colour as its background instead of the base
    // colour.
    setScreenFormat(m_info, enabled ? skin.Base : skin.Face, skin.BaseText, fontOf(m_res->info));
}

// The tab control fills the client area, and TCM_ADJUSTRECT with FALSE shrinks that rectangle to
// the display area below the tabs. Every page gets the same rectangle and the splitter fills a
// page, so the splitter's own WM_SIZE then runs layoutSplitter.
void TAnaForm::layout() {
    RECT client;
    ::GetClientRect(m_window, &client);
    ::MoveWindow(m_tabs, 0, 0, client.right, client.bottom, TRUE);
    RECT display = client;
    ::SendMessageW(m_tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
    for (HWND page : m_pages) {
        ::MoveWindow(page, display.left, display.top, display.right - display.left,
                     display.bottom - display.top, TRUE);
    }
    ::MoveWindow(m_splitter, 0, 0, display.right - display.left, display.bottom - display.top,
                 TRUE);
}

// With a splitter 400 high, a bar of 6 and a stored height of 250, the upper pane is 250 high and
// the lower starts at 256, 144 high. In a 100-high splitter the upper pane is clamped to 94 and
// the lower gets height 0. The host screen fills the upper pane and the info screen fills the
// lower.
void TAnaForm::layoutSplitter() {
    RECT area;
    ::GetClientRect(m_splitter, &area);
    // The upper pane keeps its height; the lower one takes the rest.
    const int upper = std::clamp(m_upperHeight, 0,
                                 std::max(0, static_cast<int>(area.bottom) - m_res->splitterBar));
    ::MoveWindow(m_upper, 0, 0, area.right, upper, TRUE);
    ::MoveWindow(m_lower, 0, upper + m_res->splitterBar, area.right,
                 std::max(0, static_cast<int>(area.bottom) - upper - m_res->splitterBar), TRUE);
    ::MoveWindow(m_host, 0, 0, area.right, upper, TRUE);
    RECT lower;
    ::GetClientRect(m_lower, &lower);
    ::MoveWindow(m_info, 0, 0, lower.right, lower.bottom, TRUE);
    ::InvalidateRect(m_splitter, nullptr, TRUE);
}

// Returns false without showing anything when BeforeShow refuses. The window is centred in the
// work area only on its first show; a later call keeps wherever it was moved.
bool TAnaForm::Show() {
    if (!BeforeShow()) {
        return false;
    }
    if (!m_shown) {
        m_shown = true;
        RECT work;
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        // With a work area 1920 wide starting at 0 and a stored width of 800, the left edge is
        // (1920 - 800) / 2 = 560.
        const int width = m_res->width;
        const int height = m_res->height;
        ::SetWindowPos(m_window, nullptr, work.left + (work.right - work.left - width) / 2,
                       work.top + (work.bottom - work.top - height) / 2, width, height,
                       SWP_NOZORDER);
    }
    ::ShowWindow(m_window, SW_SHOW);
    ::UpdateWindow(m_window);
    return true;
}

// Shows the page whose index matches and hides every other one, so an index matching no page
// leaves them all hidden. The tabs are repainted because paintTabs draws the selected tab itself.
void TAnaForm::SelectPage(int index) {
    ::SendMessageW(m_tabs, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    for (int i = 0; i < static_cast<int>(std::size(m_pages)); ++i) {
        ::ShowWindow(m_pages[i], i == index ? SW_SHOW : SW_HIDE);
    }
    ::InvalidateRect(m_tabs, nullptr, TRUE);
}

// TCM_GETCURSEL gives -1 when no tab is selected.
int TAnaForm::ActivePage() const {
    return static_cast<int>(::SendMessageW(m_tabs, TCM_GETCURSEL, 0, 0));
}

std::string TAnaForm::Lbl1Caption() const {
    return win32::ToUtf8(m_lbl1);
}

// Text arrives as code page 1254 bytes and is turned into UTF-16 before it is appended.
void TAnaForm::HostAppendLine(const std::string& Text) {
    appendLine(m_host, win32::FromCodePage1254(Text));
}

// After appending "a" and "b" the text is "a\rb\r", which the control counts as 3 lines, so 2
// comes back; a wrapped line counts as more than one.
int TAnaForm::HostShownLineCount() {
    // The control's own count of its shown (wrapped) lines, less the empty last one.
    return static_cast<int>(::SendMessageW(m_host, EM_GETLINECOUNT, 0, 0)) - 1;
}

void TAnaForm::HostClear() {
    ::SetWindowTextW(m_host, L"");
}

void TAnaForm::InfoAppendLine(const std::string& Text) {
    appendLine(m_info, win32::FromCodePage1254(Text));
}

// Counts the carriage returns that appendLine ends each line with, so wrapping does not change the
// result: "a\rb\r" gives 2.
int TAnaForm::InfoLineCount() {
    const std::wstring text = win32::RichEditText(m_info);
    return static_cast<int>(std::count(text.begin(), text.end(), L'\r'));
}

// Finds the end of the Count-th line. With "a\rb\rc\r" and Count 2 the range is 0..4, and "a\rb\r"
// is deleted. With more lines asked than exist the end becomes npos, and the range 0..-1 selects
// and deletes all. Count 0 deletes nothing.
void TAnaForm::InfoRemoveFirstLines(int Count) {
    const std::wstring text = win32::RichEditText(m_info);
    std::size_t end = 0;
    for (int i = 0; i < Count && end != std::wstring::npos; ++i) {
        end = text.find(L'\r', end);
        end = end == std::wstring::npos ? end : end + 1;
    }
    CHARRANGE range{0, end == std::wstring::npos ? -1 : static_cast<LONG>(end)};
    ::SendMessageW(m_info, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    ::SendMessageW(m_info, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
    ::SendMessageW(m_info, EM_SETSEL, static_cast<WPARAM>(-1), -1);
}

void TAnaForm::InfoClear() {
    ::SetWindowTextW(m_info, L"");
}

bool TAnaForm::InfoEnabled() {
    return ::IsWindowEnabled(m_info) != FALSE;
}

void TAnaForm::SetInfoEnabled(bool Enabled) {
    ::EnableWindow(m_info, Enabled);
    // The colours are set again because the info screen's background depends on whether it is
    // enabled.
    applyScreenColours();
}

void TAnaForm::ShowFirstPage() {
    SelectPage(0);
}

void TAnaForm::SetPortLabel(const std::string& Text) {
    // The new caption is drawn on the first page's next paint. The page is invalidated without
    // erasing, since paintPage covers every pixel anyway.
    m_lbl1 = win32::FromCodePage1254(Text);
    ::InvalidateRect(m_pages[0], nullptr, FALSE);
}

std::string TAnaForm::ApplicationTitle() {
    const TApplication* application = TApplication::Current();
    // Without a current application object the built-in title is used.
    return application ? application->Title() : std::string(kApplicationTitle);
}

// Setting the same id again replaces the running timer, so a repeated call restarts the interval;
// each tick becomes a call to ReopenTimerTick.
void TAnaForm::StartReopenTimer(int IntervalMs) {
    ::SetTimer(m_window, kReopenTimer, static_cast<UINT>(IntervalMs), nullptr);
}

void TAnaForm::StopReopenTimer() {
    ::KillTimer(m_window, kReopenTimer);
}

void TAnaForm::ShowRefusal(const std::string& Text, const std::string& Caption) {
    // The wide call shows the Turkish letters right whatever the system's code page. No owner:
    // the window is never shown. A second copy started at log-in has no foreground of its
    // own, so the box takes the foreground and stays above other programs' windows.
    ::MessageBoxW(nullptr, win32::FromCodePage1254(Text).c_str(),
                  win32::FromCodePage1254(Caption).c_str(), MB_OK | MB_SETFOREGROUND | MB_TOPMOST);
}

bool TAnaForm::previewKey(MSG& msg) {
    // Key preview: the window sees each key press before the focused control; nothing is
    // consumed.
    if ((msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) &&
        (msg.hwnd == m_window || ::IsChild(m_window, msg.hwnd))) {
        // Key presses to the window or any control nested inside it count, such as a rich edit
        // inside a pane of the splitter on a page. Exceptions from the handler are reported and do
        // not stop the pump.
        std::uint16_t key = static_cast<std::uint16_t>(msg.wParam);
        try {
            FormKeyDown(this, key, currentShiftState());
        } catch (...) {
            ApplicationHandleException(std::current_exception());
        }
    }
    return false;
}

LRESULT CALLBACK TAnaForm::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    // Messages that come before WM_NCCREATE, and every message after destroy clears the pointer,
    // find no form and go straight to DefWindowProcW.
    auto* form = reinterpret_cast<TAnaForm*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!form) {
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    // Exceptions cannot cross the system's callback, so they are reported here and the message
    // gets 0.
    try {
        return form->handle(window, message, wParam, lParam);
    } catch (...) {
        ApplicationHandleException(std::current_exception());
        return 0;
    }
}

LRESULT CALLBACK TAnaForm::subclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The form pointer is the property that subclass set when it replaced this control's
    // procedure.
    auto* form = static_cast<TAnaForm*>(::GetPropW(window, L"TAnaForm"));
    try {
        return form->handleSubclassed(window, message, wParam, lParam);
    } catch (...) {
        ApplicationHandleException(std::current_exception());
        return 0;
    }
}

LRESULT TAnaForm::handleSubclassed(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto original = reinterpret_cast<WNDPROC>(::GetPropW(window, L"TAnaForm.proc"));
    // The tab control's own erasing and painting are replaced by paintTabs; all its other messages
    // still reach its own procedure.
    if (window == m_tabs) {
        if (message == WM_ERASEBKGND) {
            return 1;
        }
        if (message == WM_PAINT) {
            PAINTSTRUCT ps;
            HDC dc = ::BeginPaint(window, &ps);
            paintTabs(window, dc);
            ::EndPaint(window, &ps);
            return 0;
        }
    } else if (window == m_host && message == WM_KEYDOWN) {
        // The host's key handler runs first, and the key still reaches the rich edit afterwards.
        std::uint16_t key = static_cast<std::uint16_t>(wParam);
        HostEkraniKeyDown(this, key, currentShiftState());
    } else if (window == m_button) {
        // Hot tracking: the first move over the button asks for WM_MOUSELEAVE and redraws it hot.
        // m_buttonHot keeps the tracking from being asked for again until the mouse has left.
        if (message == WM_MOUSEMOVE && !m_buttonHot) {
            m_buttonHot = true;
            TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window, 0};
            ::TrackMouseEvent(&track);
            ::InvalidateRect(window, nullptr, FALSE);
        } else if (message == WM_MOUSELEAVE) {
            m_buttonHot = false;
            ::InvalidateRect(window, nullptr, FALSE);
        }
    }
    // The control's previous procedure handles every message that has not returned above.
    return ::CallWindowProcW(original, window, message, wParam, lParam);
}

// The form window, its pages, the splitter and its panes all use this procedure, so many cases
// first check which window the message is for.
LRESULT TAnaForm::handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const TSkinColours skin = TSkinController::Colours();
    switch (message) {
        case WM_SIZE:
            // The m_tabs check matters because the main window gets WM_SIZE while it is still
            // being created, before any control exists.
            if (window == m_window && m_tabs) {
                layout();
            } else if (window == m_splitter) {
                layoutSplitter();
            }
            return 0;
        // Erasing is skipped because paintPage fills the whole client area off screen, and a
        // separate erase would flicker.
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = ::BeginPaint(window, &ps);
            paintPage(window, dc);
            ::EndPaint(window, &ps);
            return 0;
        }
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            // A click on a tab changes the selection; SelectPage then shows the matching page.
            if (header->hwndFrom == m_tabs && header->code == TCN_SELCHANGE) {
                SelectPage(ActivePage());
            }
            return 0;
        }
        case WM_COMMAND:
            // BN_CLICKED from the owner-drawn button is the only command acted on.
            if (reinterpret_cast<HWND>(lParam) == m_button && HIWORD(wParam) == BN_CLICKED) {
                RzBitBtn1Click(this);
            }
            return 0;
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (item->hwndItem == m_button) {
                drawButton(*item);
            }
            // TRUE is returned for every owner-drawn item, though only the button is drawn.
            return TRUE;
        }
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
            ::SetBkColor(reinterpret_cast<HDC>(wParam), skin.Window);
            ::SetTextColor(reinterpret_cast<HDC>(wParam), skin.Text);
            // Static and button controls on these windows are drawn on the skin's window colour
            // with its text colour.
            return reinterpret_cast<LRESULT>(TSkinController::Brush(skin.Window));
        case WM_SETCURSOR:
            if (window == m_splitter) {
                ::SetCursor(::LoadCursorW(nullptr, MAKEINTRESOURCEW(32645)));  // IDC_SIZENS
                return TRUE;
            }
            break;
        case WM_LBUTTONDOWN:
            if (window == m_splitter) {
                // The panes cover the splitter except for the bar, so a press here lands on the
                // bar. The offset is kept from the bar's top: a press at y 260 with an upper
                // height of 250 stores 10.
                m_dragOffset = static_cast<short>(HIWORD(lParam)) - m_upperHeight;
                ::SetCapture(window);
                return 0;
            }
            break;
        case WM_MOUSEMOVE:
            // A non-negative offset together with the capture marks a drag in progress.
            if (window == m_splitter && m_dragOffset >= 0 && ::GetCapture() == window) {
                RECT area;
                ::GetClientRect(window, &area);
                // The bar follows the mouse while keeping the press offset: with an offset of 10 a
                // move to y 300 makes the upper height 290, clamped so the bar stays inside the
                // splitter.
                m_upperHeight =
                    std::clamp(static_cast<short>(HIWORD(lParam)) - m_dragOffset, 0,
                               std::max(0, static_cast<int>(area.bottom) - m_res->splitterBar));
                layoutSplitter();
                return 0;
            }
            break;
        // Losing the capture also ends a drag. ReleaseCapture is called only on the button
        // release, since on a capture change the capture is already gone.
        case WM_LBUTTONUP:
        case WM_CAPTURECHANGED:
            if (window == m_splitter) {
                m_dragOffset = -1;
                if (message == WM_LBUTTONUP) {
                    ::ReleaseCapture();
                }
                return 0;
            }
            break;
        case WM_THEMECHANGED:
            if (window == m_window) {
                // A theme change may change the skin colours, so the screens are formatted again
                // and every window is repainted.
                applyScreenColours();
                ::RedrawWindow(m_window, nullptr, nullptr,
                               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
            }
            break;
        case WM_TIMER:
            if (window == m_window && wParam == kReopenTimer) {
                ReopenTimerTick();
                return 0;
            }
            break;
        // The form never holds up the end of a session.
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            if (window == m_window && wParam) {
                // The session ends, and the process with it once this returns: closed here as
                // the window's close would close it (a block still queued is forwarded),
                // and ended with 0.
                ::ShowWindow(m_window, SW_HIDE);
                ReleasePort();
                ::ExitProcess(0);
            }
            return 0;
        case WM_CLOSE:
            if (window == m_window) {
                // The loop ends; the window and its port go when the form is destroyed.
                ::ShowWindow(m_window, SW_HIDE);
                ::PostQuitMessage(0);
                return 0;
            }
            break;
        default:
            break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// Paints the tabs fully: the background, a frame one pixel outside the display area, and each tab.
// An inactive tab is lowered by InactiveTabDrop, and the active one gets an accent bar
// ActiveTabBar high along its top.
void TAnaForm::paintTabs(HWND window, HDC dc) {
    const TSkinColours skin = TSkinController::Colours();
    RECT client;
    ::GetClientRect(window, &client);
    ::FillRect(dc, &client, TSkinController::Brush(skin.Window));
    RECT display = client;
    ::SendMessageW(window, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
    RECT border{display.left - 1, display.top - 1, display.right + 1, display.bottom + 1};
    ::FrameRect(dc, &border, TSkinController::Brush(skin.Frame));
    const int active = ActivePage();
    HGDIOBJ oldFont = ::SelectObject(dc, m_res->font);
    ::SetBkMode(dc, TRANSPARENT);
    for (std::size_t i = 0; i < m_res->pageCaptions.size(); ++i) {
        RECT tab;
        ::SendMessageW(window, TCM_GETITEMRECT, static_cast<WPARAM>(i),
                       reinterpret_cast<LPARAM>(&tab));
        if (static_cast<int>(i) != active) {
            tab.top += skin.InactiveTabDrop;
        }
        ::FillRect(
            dc, &tab,
            TSkinController::Brush(static_cast<int>(i) == active ? skin.ActiveTab : skin.Face));
        ::FrameRect(dc, &tab, TSkinController::Brush(skin.Frame));
        if (static_cast<int>(i) == active) {
            RECT bar{tab.left, tab.top, tab.right, tab.top + skin.ActiveTabBar};
            ::FillRect(dc, &bar, TSkinController::Brush(skin.Accent));
        }
        ::SetTextColor(dc, skin.Text);
        ::DrawTextW(dc, m_res->pageCaptions[i].c_str(), -1, &tab,
                    DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    ::SelectObject(dc, oldFont);
}

// The stretched background is cached by size, so painting at an unchanged size reuses it and a
// resize rebuilds it. BackgroundSourceFor chooses from the shown size and the stored copy's size.
// None draws no picture, ShownCopy stretches that copy, and Picture decodes the JPEG instead.
HBITMAP TAnaForm::shownBackground(HDC like, int width, int height) {
    Resources& res = *m_res;
    if (res.shown && res.shownSize.cx == width && res.shownSize.cy == height) {
        return res.shown;
    }
    // Stretched once for this size, from the picture the fitting rule names, decoded for the
    // purpose and let go.
    if (res.shown) {
        ::DeleteObject(res.shown);
        res.shown = nullptr;
    }
    BITMAP info{};
    HBITMAP copy = loadBitmapResource(StoredPictureName(res.background.Text("ShownPicture")));
    if (copy) {
        ::GetObjectW(copy, sizeof info, &info);
    }
    HBITMAP full = nullptr;
    switch (
        BackgroundSourceFor({width, height}, {copy ? info.bmWidth : 0, copy ? info.bmHeight : 0})) {
        case TBackgroundSource::None:
            break;
        case TBackgroundSource::ShownCopy:
            // std::exchange takes the copy over, so it is not deleted just below and is deleted as
            // full after stretching.
            full = std::exchange(copy, nullptr);
            break;
        case TBackgroundSource::Picture:
            full = loadJpegResource(StoredPictureName(res.background.Text("Picture")));
            break;
    }
    if (copy) {
        ::DeleteObject(copy);
    }
    if (!full) {
        return nullptr;
    }
    ::GetObjectW(full, sizeof info, &info);
    // like is the memory context holding paintPage's canvas, so the fitted bitmap matches that
    // canvas's format.
    HBITMAP fitted = ::CreateCompatibleBitmap(like, width, height);
    HDC from = ::CreateCompatibleDC(like);
    HDC to = ::CreateCompatibleDC(like);
    HGDIOBJ oldFrom = ::SelectObject(from, full);
    // HALFTONE stretching needs the brush origin set after the mode is chosen, which the next two
    // calls do in that order.
    HGDIOBJ oldTo = ::SelectObject(to, fitted);
    ::SetStretchBltMode(to, HALFTONE);
    ::SetBrushOrgEx(to, 0, 0, nullptr);
    ::StretchBlt(to, 0, 0, width, height, from, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    ::SelectObject(from, oldFrom);
    ::SelectObject(to, oldTo);
    ::DeleteDC(from);
    ::DeleteDC(to);
    ::DeleteObject(full);
    // Resources now owns the fitted bitmap; the next size change or its destructor deletes it.
    res.shown = fitted;
    res.shownSize = SIZE{width, height};
    return fitted;
}

void TAnaForm::paintPage(HWND window, HDC target) {
    const TSkinColours skin = TSkinController::Colours();
    RECT client;
    ::GetClientRect(window, &client);
    // Drawn off the screen first, so the picture and what lies on it never flicker.
    HDC dc = ::CreateCompatibleDC(target);
    // Everything is drawn into a bitmap at least 1 x 1, so a window with an empty client area
    // still gets a valid canvas.
    HBITMAP canvas = ::CreateCompatibleBitmap(target, std::max<LONG>(1, client.right),
                                              std::max<LONG>(1, client.bottom));
    HGDIOBJ oldCanvas = ::SelectObject(dc, canvas);
    ::FillRect(dc, &client, TSkinController::Brush(skin.Window));
    // On the first page the picture goes down first, then the labels, then the lamps, so the text
    // and lamps lie on top of the picture.
    if (window == m_pages[0]) {
        if (HBITMAP background = shownBackground(dc, client.right, client.bottom)) {
            HDC picture = ::CreateCompatibleDC(dc);
            HGDIOBJ old = ::SelectObject(picture, background);
            ::BitBlt(dc, 0, 0, client.right, client.bottom, picture, 0, 0, SRCCOPY);
            ::SelectObject(picture, old);
            ::DeleteDC(picture);
        }
        ::SetBkMode(dc, TRANSPARENT);
        const Resources& res = *m_res;
        HGDIOBJ oldFont = ::SelectObject(dc, res.font);
        const POINT lbl1 = placeOf(res.lbl1);
        ::SetTextColor(dc, res.lbl1Colour);
        ::TextOutW(dc, lbl1.x, lbl1.y, m_lbl1.c_str(), static_cast<int>(m_lbl1.size()));
        ::SelectObject(dc, res.lbl2Font);
        // The second label is drawn with its own font and its text as stored; only the first
        // label's text can change at run time.
        const POINT lbl2 = placeOf(res.lbl2);
        ::SetTextColor(dc, res.lbl2Colour);
        ::TextOutW(dc, lbl2.x, lbl2.y, res.lbl2Text.c_str(), static_cast<int>(res.lbl2Text.size()));
        ::SelectObject(dc, oldFont);
        // Each lamp paints itself onto the off-screen canvas, in name order.
        for (const auto& [name, lamp] : m_lamps) {
            lamp->Paint(dc);
        }
    } else if (window == m_splitter) {
        // Only the bar between the panes is painted; the panes cover the rest of the splitter.
        RECT bar{0, m_upperHeight, client.right, m_upperHeight + m_res->splitterBar};
        ::FillRect(dc, &bar, TSkinController::Brush(skin.Face));
    }
    ::BitBlt(target, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
    ::SelectObject(dc, oldCanvas);
    ::DeleteObject(canvas);
    ::DeleteDC(dc);
}

// The face colour prefers pushed over hot over normal, while the frame follows only the hot state.
// When the matching picture is missing, the button shows just its face and frame.
void TAnaForm::drawButton(const DRAWITEMSTRUCT& item) {
    const bool pushed = (item.itemState & ODS_SELECTED) != 0;
    const bool disabled = (item.itemState & ODS_DISABLED) != 0;
    RECT r = item.rcItem;
    const Resources& res = *m_res;
    const COLORREF face = pushed        ? res.buttonPushedFace
                          : m_buttonHot ? res.buttonHotFace
                                        : res.buttonFace;
    ::FillRect(item.hDC, &r, TSkinController::Brush(face));
    ::FrameRect(item.hDC, &r,
                TSkinController::Brush(m_buttonHot ? res.buttonHotFrame : res.buttonFrame));
    HBITMAP picture = disabled ? m_res->documentDisabled : m_res->document;
    if (!picture) {
        return;
    }
    HDC source = ::CreateCompatibleDC(item.hDC);
    HGDIOBJ old = ::SelectObject(source, picture);
    const SIZE icon = res.iconSize;
    // The picture is centred: a 40 x 30 button with a 24 x 24 picture places it 8 pixels in and 3
    // pixels down.
    const int x = r.left + (r.right - r.left - icon.cx) / 2;
    const int y = r.top + (r.bottom - r.top - icon.cy) / 2;
    // AC_SRC_ALPHA blends with the bitmap's own alpha channel, which AlphaBlend takes as
    // premultiplied.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ::AlphaBlend(item.hDC, x, y, icon.cx, icon.cy, source, 0, 0, icon.cx, icon.cy, blend);
    ::SelectObject(source, old);
    ::DeleteDC(source);
}
