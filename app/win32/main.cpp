// The program's entry on Windows: the shared entry sequence on the Win32 face.
#include <windows.h>

#include <memory>
#include <optional>

#include "app/ProgramEntry.h"
#include "app/win32/AnaForm.h"
#include "app/win32/Application.h"
#include "app/win32/DMUnit.h"

namespace {

class Win32Face : public TProgramFace {
public:
    void CreateApplication(const char* title) override {
        m_application.emplace();
        m_application->SetTitle(title);
    }
    bool CreateAndShowWindows() override {
        m_form = std::make_unique<TAnaForm>();
        m_dm = std::make_unique<TDM>();
        return m_form->Show();
    }
    void RunLoop() override { m_application->Run(); }
    // A session's end reaches the window itself; this is a console's Ctrl+C.
    void EndLoop() override { ::PostQuitMessage(0); }
    void DestroyWindows() override {
        m_dm.reset();
        m_form.reset();
    }
    // A window that cannot be built (a control the system would not create) is told as any
    // failure is, in the central handling's box, and the program ends with 1 rather than
    // running without it.
    int WindowsFailed(std::exception_ptr error) override {
        TApplication::HandleException(error);
        return 1;
    }

private:
    std::optional<TApplication> m_application;
    std::unique_ptr<TAnaForm> m_form;
    std::unique_ptr<TDM> m_dm;
};

}  // namespace

int main() {
    Win32Face face;
    return RunProgram(face);
}
