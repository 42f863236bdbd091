// A lamp without a screen, for the component's tests on any rig: its behaviour is the shared
// one (binding, signals, ring timing as a flag); it draws nothing, and processing messages
// serves the main thread's queue.
#pragma once

#include "platform/MainThread.h"
#include "serial/ComLed.h"

class HeadlessLed : public TCustomComLed {
public:
    HeadlessLed() = default;
    ~HeadlessLed() override { Unbind(); }

protected:
    void Invalidate() override {}
    void ProcessMessages() override { platform::mainThreadQueue().drain(); }
    void StartRingTimer(int) override { m_ringTimer = true; }
    void StopRingTimer() override { m_ringTimer = false; }
    bool RingTimerActive() const override { return m_ringTimer; }
    TLedPicture LoadResourcePicture(const char*) override { return {}; }

private:
    bool m_ringTimer = false;
};
