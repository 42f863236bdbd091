// The program's entry on Qt: the application titled "DORVIK SELTO", the main window and then
// the data module with the skin, and the message loop until the window is closed.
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

    // The program takes no command-line option: Qt is given none of them to act on.
    int qtArgc = 1;
    TApplication application(qtArgc, argv);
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
    QApplication::exec();
    return 0;
}
