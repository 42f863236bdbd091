// The program's entry, the same steps on every face: end requests watched from the first
// moment, the application titled "DORVIK SELTO", the catalogues, the component's messages,
// the main window and then the data module with the skin, and the loop until the window is
// closed. A face supplies each step's toolkit part.
#pragma once

#include <exception>

class TProgramFace {
public:
    virtual ~TProgramFace() = default;
    // Whether there is anywhere to show the window; when not, says why on standard error.
    virtual bool CanShowWindows() { return true; }
    // The application object with its main-thread hand-over, titled `title`.
    virtual void CreateApplication(const char* title) = 0;
    // Once the catalogues are read: the toolkit's own texts through them.
    virtual void TranslateToolkit() {}
    // The main window, then the data module; shows the window (its start-up work first).
    // False when the start-up refused to show it (another copy runs).
    virtual bool CreateAndShowWindows() = 0;
    // Runs the loop until the window is closed or the loop is asked to end.
    virtual void RunLoop() = 0;
    // Asked to end, on the main thread: the loop ends as a close would end it.
    virtual void EndLoop() = 0;
    // The windows go, the port with them.
    virtual void DestroyWindows() = 0;
    // A failure while the windows are made or shown: told as the face tells failures;
    // returns the exit code.
    virtual int WindowsFailed(std::exception_ptr error) = 0;
};

// Runs the program on `face`; returns the exit code (0 for a close, an end request or a
// refused second copy, 1 when it cannot show its window).
int RunProgram(TProgramFace& face);
