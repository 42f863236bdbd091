// TComThread: the monitoring thread of an open port. It waits on the device for the port's
// line events and hands each batch to the port's dispatch, as the port's SyncMethod says.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>

#include "platform/SerialApi.h"
#include "platform/Signal.h"
#include "serial/ComTypes.h"

class TCustomComPort;

// The record of the loop's event wait. The device writes the events and the status into it
// until the wait has completed, so it lives apart from the loop and, when a driver has not
// completed it by the loop's end, outlives the thread (the port keeps it past the close).
struct TComWaitRecord {
    platform::Overlapped Overlapped;
    std::uint32_t Mask = 0;
    TComWaitRecord();
    ~TComWaitRecord();
    TComWaitRecord(const TComWaitRecord&) = delete;
    TComWaitRecord& operator=(const TComWaitRecord&) = delete;
    bool Completed() const;
};

class TComThread {
public:
    // Prepares the thread for the port, sets the device's event mask (narrowed to the
    // events the driver accepts) and starts waiting.
    explicit TComThread(TCustomComPort* AComPort);
    // Asks the loop to end and waits for it, serving the main thread's hand-overs meanwhile.
    // A wait the loop left pending (its driver ended it neither for the mask change nor for
    // the cancellation) goes to the port, whose close of the device ends it.
    ~TComThread();
    TComThread(const TComThread&) = delete;
    TComThread& operator=(const TComThread&) = delete;

    TCustomComPort* OwnerPort() const { return m_ownerPort; }
    platform::SignalHandle StopSignal() const { return m_stopSignal; }
    TComEvents ReceivedEvents() const { return m_receivedEvents; }

    bool Finished() const { return m_finished.load(); }
    // The exception that ended the loop, if one did.
    std::exception_ptr FatalException() const;
    // The loop ended because the device failed (it went away).
    bool DeviceFailed() const { return m_deviceFailed.load(); }
    bool IsMonitorThread() const { return std::this_thread::get_id() == m_thread.get_id(); }
    // The events the device waits for: the port's, less those the driver refused.
    std::uint32_t EventMask() const { return m_eventMask; }

    // How long the loop's end waits for a wait it ended, before and after cancelling it.
    static constexpr std::uint32_t kWaitEndMs = 1000;
    // The pause before a wait after two that ended with no event (a driver that ends
    // waits so keeps doing it): the loop must not spin on it.
    static constexpr std::uint32_t kEmptyWaitPauseMs = 10;

private:
    void Execute();
    void runLoop();
    void dispatch();
    void stopAndWait();
    // Ends a wait still pending at the loop's end; false when the driver kept it.
    bool endPendingWait(TComWaitRecord& record, bool maskChanged);

    TCustomComPort* m_ownerPort;
    platform::SignalHandle m_stopSignal = platform::kNoSignal;
    platform::SignalHandle m_endedSignal = platform::kNoSignal;
    TComEvents m_receivedEvents;
    std::uint32_t m_eventMask = 0;
    int m_maskError = 0;  // why the driver took no event at all
    std::unique_ptr<TComWaitRecord> m_unfinishedWait;
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_deviceFailed{false};
    std::exception_ptr m_fatal;
    std::thread m_thread;
};
