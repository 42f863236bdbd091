// The program's entry on Qt: the shared entry sequence on the Qt face.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>

#include "app/ProgramEntry.h"
#include "app/qt/AnaForm.h"
#include "app/qt/Application.h"
#include "app/qt/DMUnit.h"
#include "app/qt/QtMainThread.h"

namespace {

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

// The Qt face of the entry sequence.
class QtFace : public TProgramFace {
public:
    explicit QtFace(char* program) : m_program(program) {}

    bool CanShowWindows() override {
        m_display = std::make_unique<DisplayCheck>();
        if (!m_display->reached()) {
            const char* name = std::getenv("DISPLAY");
            std::fprintf(stderr, "dorvik-selto: no display to show the window on (DISPLAY=%s)\n",
                         name ? name : "");
            return false;
        }
        return true;
    }
    void CreateApplication(const char* title) override {
        // The program takes no command-line option: Qt is given none of them to act on.
        m_application = std::make_unique<TApplication>(m_argc, &m_program);
        m_display.reset();
        QCoreApplication::setApplicationName(QString::fromLatin1(title));
        m_bridge = std::make_unique<QtMainThreadBridge>();
    }
    void TranslateToolkit() override { InstallFrameworkTranslator(); }
    bool CreateAndShowWindows() override {
        m_form = std::make_unique<TAnaForm>();
        m_dm = std::make_unique<TDM>();
        m_form->show();
        return !m_form->Refused();
    }
    void RunLoop() override {
        g_runningForm = m_form.get();
        static const bool registered = std::atexit(endWithoutDisplay) == 0;
        (void)registered;
        QApplication::exec();
        g_runningForm = nullptr;
    }
    void EndLoop() override { QCoreApplication::exit(0); }
    void DestroyWindows() override {
        m_dm.reset();
        m_form.reset();
    }
    // Not reached in practice: what Qt cannot build it aborts on itself.
    int WindowsFailed(std::exception_ptr error) override { std::rethrow_exception(error); }

private:
    int m_argc = 1;
    char* m_program;
    std::unique_ptr<DisplayCheck> m_display;
    std::unique_ptr<TApplication> m_application;
    std::unique_ptr<QtMainThreadBridge> m_bridge;
    std::unique_ptr<TAnaForm> m_form;
    std::unique_ptr<TDM> m_dm;
};

}  // namespace

int main(int /*argc*/, char** argv) {
    QtFace face(argv[0]);
    return RunProgram(face);
}
