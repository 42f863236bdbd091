/*
 * Keeps one process-wide message filter and sends every dispatch through it, so the message loop
 * and ProcessMessages share the same key preview.
 */
#include "app/win32/MessagePump.h"

namespace win32 {

namespace {

MessageFilter& filter() {
    static MessageFilter f;
    return f;
}

}  // namespace

void SetMessageFilter(MessageFilter f) {
    filter() = std::move(f);
}

void DispatchOne(MSG& msg) {
    if (filter() && filter()(msg)) {
        return;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
}

bool ProcessMessages() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // Posting WM_QUIT again lets the outer GetMessageW loop see it too and end.
        if (msg.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        DispatchOne(msg);
    }
    return true;
}

}  // namespace win32
