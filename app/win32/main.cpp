// The program's entry on Windows: the application titled "DORVIK SELTO", the main window and
// then the data module with the skin, and the message loop until the window is closed.
#include <windows.h>

#include <exception>

#include "app/Translation.h"
#include "app/win32/AnaForm.h"
#include "app/win32/Application.h"
#include "app/win32/DMUnit.h"
#include "platform/EndRequest.h"
#include "platform/Translation.h"
#include "serial/ComError.h"

namespace {

// Set on the main thread when the system asked the program to end.
bool g_endRequested = false;

}  // namespace

int main() {
    // Asked to end from a console: as closing the window ends it, once the block in hand
    // has been forwarded. A session's end reaches the window itself. A request taken up
    // before the message loop runs (the start-up lets the queue run while the port opens)
    // is kept, and honoured before the loop would start.
    platform::watchEndRequests([] {
        g_endRequested = true;
        ::PostQuitMessage(0);
    });

    TApplication Application;
    Application.SetTitle(kApplicationTitle);
    InitTranslation(platform::i18n::programDirectory());
    InitializeCPortModule();

    // A window that cannot be built (a control the system would not create) is told as any
    // failure is, in the central handling's box, and the program ends with 1 rather than
    // running without it.
    try {
        TAnaForm AnaForm;
        TDM DM;
        if (!AnaForm.Show() || g_endRequested) {
            return 0;
        }
        Application.Run();
    } catch (...) {
        TApplication::HandleException(std::current_exception());
        return 1;
    }
    return 0;
}
