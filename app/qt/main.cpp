// The program's entry on Qt: the application titled "DORVIK SELTO", the main window and then
// the data module with the skin, and the message loop until the window is closed.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "app/Translation.h"
#include "app/qt/AnaForm.h"
#include "app/qt/Application.h"
#include "app/qt/DMUnit.h"
#include "app/qt/QtMainThread.h"
#include "platform/EndRequest.h"
#include "platform/Translation.h"
#include "serial/ComError.h"

namespace {

// Set on the main thread when the system asked the program to end.
bool g_endRequested = false;

// The window while the event loop runs. Qt ends the process with exit() from inside the loop
// when its display goes away (the X server ended); the program then ends as a close would,
// with 0, rather than leave its port's lock file behind.
TAnaForm* g_runningForm = nullptr;

void endWithoutDisplay() {
    if (TAnaForm* form = std::exchange(g_runningForm, nullptr)) {
        form->EndWithoutDisplay();
        std::fflush(nullptr);
        std::_Exit(0);
    }
}

// Qt aborts when it cannot reach its display: one line on standard error instead. Only the
// X platform is looked at; another one chosen by QT_QPA_PLATFORM speaks for itself.
class DisplayCheck {
public:
    DisplayCheck() {
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        if (platform && *platform && std::strncmp(platform, "xcb", 3) != 0) {
            return;
        }
        m_connection = xcb_connect(nullptr, nullptr);
        m_reached = xcb_connection_has_error(m_connection) == 0;
    }
    // Held until Qt has its own connection: an X server whose last client leaves resets
    // itself, and a connection made meanwhile fails (Xvfb without other clients does so).
    ~DisplayCheck() {
        if (m_connection) {
            xcb_disconnect(m_connection);
        }
    }
    DisplayCheck(const DisplayCheck&) = delete;
    DisplayCheck& operator=(const DisplayCheck&) = delete;
    bool reached() const { return m_reached; }

private:
    xcb_connection_t* m_connection = nullptr;
    bool m_reached = true;
};

}  // namespace

int main(int /*argc*/, char** argv) {
    // Asked to end (a log-out, a kill) from the first moment: as closing the window ends it,
    // once the block in hand has been forwarded; the port closes as the window goes. A
    // request taken up before the event loop runs (the start-up lets the queue run while
    // the port opens) is kept, and honoured before the loop would start.
    platform::watchEndRequests([] {
        g_endRequested = true;
        QCoreApplication::exit(0);
    });

    auto display = std::make_unique<DisplayCheck>();
    if (!display->reached()) {
        const char* name = std::getenv("DISPLAY");
        std::fprintf(stderr, "dorvik-selto: no display to show the window on (DISPLAY=%s)\n",
                     name ? name : "");
        return 1;
    }

    // The program takes no command-line option: Qt is given none of them to act on.
    int qtArgc = 1;
    TApplication application(qtArgc, argv);
    display.reset();
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
    InitTranslation(platform::i18n::programDirectory());
    InstallFrameworkTranslator();
    InitializeCPortModule();
    QtMainThreadBridge bridge;

    TAnaForm AnaForm;
    TDM DM;
    AnaForm.show();
    if (AnaForm.Refused() || g_endRequested) {
        return 0;
    }
    g_runningForm = &AnaForm;
    std::atexit(endWithoutDisplay);
    QApplication::exec();
    g_runningForm = nullptr;
    return 0;
}
