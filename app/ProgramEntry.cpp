#include "app/ProgramEntry.h"

#include "app/AnaUnit.h"
#include "app/Translation.h"
#include "platform/EndRequest.h"
#include "platform/Translation.h"
#include "serial/ComError.h"

namespace {

TProgramFace* g_face = nullptr;
// Set on the main thread when the system asked the program to end.
bool g_endRequested = false;

}  // namespace

int RunProgram(TProgramFace& face) {
    // Asked to end (a log-out, a kill, Ctrl+C) from the first moment: as closing the window
    // ends it, once the block in hand has been forwarded; the port closes as the window
    // goes. A request taken up before the loop runs (the start-up lets the queue run while
    // the port opens) is kept, and honoured before the loop would start.
    g_face = &face;
    platform::watchEndRequests([] {
        g_endRequested = true;
        g_face->EndLoop();
    });
    if (!face.CanShowWindows()) {
        return 1;
    }
    face.CreateApplication(kApplicationTitle);
    InitTranslation(platform::i18n::programDirectory());
    face.TranslateToolkit();
    InitializeCPortModule();

    try {
        const bool shown = face.CreateAndShowWindows();
        if (shown && !g_endRequested) {
            face.RunLoop();
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        face.DestroyWindows();
        return face.WindowsFailed(error);
    }
    face.DestroyWindows();
    return 0;
}
