/*
 * This is the Win32 form of the port lamp, which has no window of its own: it draws into the
 * parent's device context inside m_bounds and repaints by invalidating that rectangle of the
 * parent. Its ring timer is a thread timer whose callback receives only an id. A static map from
 * id to lamp therefore routes each tick to RingElapsed.
 */
#include "serial/win32/CPortCtl.h"

#include <map>

#include "runtime/ApplicationHooks.h"
#include "runtime/Component.h"
#include "serial/win32/DibPicture.h"

namespace {

// A thread timer's callback gets only its id: the lamp it belongs to is looked up.
std::map<UINT_PTR, TComLed*>& timers() {
    static std::map<UINT_PTR, TComLed*> map;
    return map;
}

}  // namespace

TComLed::TComLed(HWND parent) : m_parent(parent) {}

TComLed::~TComLed() {
    Unbind();
}

void TComLed::SetBounds(int left, int top, int width, int height) {
    // The old rectangle is invalidated before the move and the new one after, so the parent
    // repaints both where the lamp was and where it now is.
    Invalidate();
    m_bounds = RECT{left, top, left + width, top + height};
    Invalidate();
}

void TComLed::SetEnabled(bool enabled) {
    m_enabled = enabled;
    Invalidate();
}

void TComLed::Invalidate() {
    if (m_parent) {
        ::InvalidateRect(m_parent, &m_bounds, FALSE);
    }
}

void TComLed::ProcessMessages() {
    ApplicationProcessMessages();
}

void TComLed::StartRingTimer(int IntervalMs) {
    // Stopping first means a restart never leaves an earlier timer running or mapped.
    StopRingTimer();
    m_timer = ::SetTimer(nullptr, 0, static_cast<UINT>(IntervalMs), &TComLed::ringTimerProc);
    // SetTimer returns 0 on failure; such a lamp is not mapped and gets no ticks.
    if (m_timer) {
        timers()[m_timer] = this;
    }
}

void TComLed::StopRingTimer() {
    if (m_timer) {
        ::KillTimer(nullptr, m_timer);
        // Erased at once, so a tick already queued for this id finds nothing in ringTimerProc and
        // is ignored.
        timers().erase(m_timer);
        m_timer = 0;
    }
}

void CALLBACK TComLed::ringTimerProc(HWND, UINT, UINT_PTR id, DWORD) {
    const auto it = timers().find(id);
    if (it == timers().end()) {
        return;
    }
    try {
        it->second->RingElapsed();
    } catch (...) {
        ApplicationHandleException(std::current_exception());
    }
}

TLedPicture TComLed::LoadResourcePicture(const char* Name) {
    return win32::PictureFromResource(Name);
}

void TComLed::Paint(HDC dc) {
    const TPaintPlan plan = PlanPaint(m_bounds.left, m_bounds.top, m_bounds.right - m_bounds.left,
                                      m_bounds.bottom - m_bounds.top, m_enabled);
    if (!plan.Picture) {
        return;
    }
    // Nothing is drawn outside the control's place on the parent.
    const int saved = ::SaveDC(dc);
    ::IntersectClipRect(dc, m_bounds.left, m_bounds.top, m_bounds.right, m_bounds.bottom);
    win32::DrawTransparent(dc, plan.X, plan.Y, *plan.Picture);
    ::RestoreDC(dc, saved);
}
