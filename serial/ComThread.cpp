#include "serial/ComThread.h"

#include <future>

#include "platform/LastError.h"
#include "platform/MainThread.h"
#include "platform/MessageWindow.h"
#include "platform/ThreadPriority.h"
#include "runtime/ApplicationHooks.h"
#include "serial/ComPort.h"

TComWaitRecord::TComWaitRecord() {
    Overlapped.hEvent = platform::createSignal(true);
}

TComWaitRecord::~TComWaitRecord() {
    platform::releaseSignal(Overlapped.hEvent);
}

bool TComWaitRecord::Completed() const {
    return platform::waitForSignal(Overlapped.hEvent, 0) == platform::kWaitObject0;
}

namespace {

// Sets the mask, or, when the driver refuses it, the largest part of it the driver takes:
// some drivers refuse the events they do not support (and keep the mask they had), and a
// port must not be left waiting on nothing for that.
std::uint32_t setSupportedMask(platform::SerialApi& api, platform::DeviceHandle device,
                               std::uint32_t wanted, int& error) {
    if (api.setEventMask(device, wanted)) {
        return wanted;
    }
    error = platform::lastError();
    std::uint32_t accepted = 0;
    bool lastTaken = true;
    for (std::uint32_t bit = 1; bit != 0 && bit <= wanted; bit <<= 1) {
        if (!(wanted & bit)) {
            continue;
        }
        lastTaken = api.setEventMask(device, accepted | bit);
        if (lastTaken) {
            accepted |= bit;
        } else {
            error = platform::lastError();
        }
    }
    // A driver that reset the mask on the last refusal gets the accepted one again.
    if (!lastTaken && accepted != 0 && !api.setEventMask(device, accepted)) {
        error = platform::lastError();
        accepted = 0;
    }
    return accepted;
}

}  // namespace

TComThread::TComThread(TCustomComPort* AComPort) : m_ownerPort(AComPort) {
    // Created suspended: the body waits for the constructor to finish its preparation.
    std::promise<void> resume;
    std::shared_future<void> resumed = resume.get_future().share();
    m_endedSignal = platform::createSignal(false);
    m_stopSignal = platform::createSignal(false);
    if (m_endedSignal == platform::kNoSignal || m_stopSignal == platform::kNoSignal) {
        platform::releaseSignal(m_endedSignal);
        platform::releaseSignal(m_stopSignal);
        throw std::system_error(platform::lastError(), std::generic_category(),
                                "monitoring thread signals");
    }
    try {
        m_thread = std::thread([this, resumed] {
            resumed.wait();
            Execute();
        });
    } catch (...) {
        platform::releaseSignal(m_endedSignal);
        platform::releaseSignal(m_stopSignal);
        throw;
    }
    m_eventMask = setSupportedMask(m_ownerPort->Api(), m_ownerPort->DeviceHandle(),
                                   EventsToInt(m_ownerPort->Events()), m_maskError);
    resume.set_value();
}

TComThread::~TComThread() {
    stopAndWait();
    if (m_unfinishedWait) {
        m_ownerPort->m_unfinishedWait = std::move(m_unfinishedWait);
    }
    platform::releaseSignal(m_stopSignal);
    platform::releaseSignal(m_endedSignal);
}

std::exception_ptr TComThread::FatalException() const {
    return m_finished.load() ? m_fatal : nullptr;
}

void TComThread::stopAndWait() {
    // The stop signal is released only here, after the thread has ended, so a loop that
    // ended by itself never leaves the close a released signal to set.
    platform::setSignal(m_stopSignal);
    std::this_thread::yield();
    platform::MainThreadQueue& queue = platform::mainThreadQueue();
    if (queue.isMainThread()) {
        // Keep serving the hand-overs and sent messages the loop may be blocked in, so the
        // close cannot deadlock; wake at once for one, and at least every second otherwise.
        const platform::SignalHandle waits[2] = {m_endedSignal, queue.workSignal()};
        for (;;) {
            const std::uint32_t r = platform::waitForAnyServingMessages(waits, 1000);
            if (r == platform::kWaitObject0) {
                break;
            }
            // A queued call that fails must not end the close (nor, from a destructor,
            // the program): it goes where every stray failure goes.
            try {
                queue.drain();
            } catch (...) {
                ApplicationHandleException(std::current_exception());
            }
        }
    } else {
        platform::waitForSignal(m_endedSignal, platform::kInfinite);
    }
    m_thread.join();
}

void TComThread::Execute() {
    platform::setCurrentThreadPriority(static_cast<int>(m_ownerPort->ThreadPriority()));
    try {
        runLoop();
    } catch (...) {
        m_fatal = std::current_exception();
    }
    if (m_deviceFailed.load()) {
        m_ownerPort->monitorEndedByDeviceFailure(this);
    }
    m_finished.store(true);
    platform::setSignal(m_endedSignal);
}

void TComThread::runLoop() {
    platform::SerialApi& api = m_ownerPort->Api();
    const platform::DeviceHandle device = m_ownerPort->DeviceHandle();
    if (m_eventMask == 0) {
        // The driver took no event: a removed device is lost; any other waits for the close.
        if (platform::isDeviceRemovedError(m_maskError)) {
            m_deviceFailed.store(true);
        } else {
            platform::waitForSignal(m_stopSignal, platform::kInfinite);
        }
        return;
    }
    // One wait record and completion signal serve the thread's whole life.
    auto record = std::make_unique<TComWaitRecord>();
    if (record->Overlapped.hEvent == platform::kNoSignal) {
        return;
    }
    const platform::SignalHandle waits[2] = {m_stopSignal, record->Overlapped.hEvent};
    int emptyWaits = 0;
    bool armed = false;
    for (;;) {
        record->Mask = 0;
        if (!api.startEventWait(device, &record->Mask, &record->Overlapped) &&
            platform::lastError() != platform::kErrorIoPending) {
            // An arming that fails at once: the device is gone or unusable.
            m_deviceFailed.store(true);
            break;
        }
        armed = true;
        if (platform::waitForAny(waits, platform::kInfinite) != platform::kWaitObject0 + 1) {
            break;  // the stop request, which wins over a completed wait, or a failed wait
        }
        armed = false;
        std::uint32_t unused = 0;
        // A wait that failed (a removed device's, among others) is dropped: the next
        // arming tells whether the device is still there.
        if (!api.transferResult(device, &record->Overlapped, &unused, false)) {
            continue;
        }
        const TComEvents events = IntToEvents(record->Mask);
        if (events.Empty()) {
            // Nothing to hand over. A driver that ends waits so keeps doing it: pause.
            if (++emptyWaits > 1 && platform::waitForSignal(m_stopSignal, kEmptyWaitPauseMs) ==
                                        platform::kWaitObject0) {
                break;
            }
            continue;
        }
        emptyWaits = 0;
        m_receivedEvents = events;
        try {
            dispatch();
        } catch (const EComPort& e) {
            // A step's query refused because the device went: some drivers end the last
            // wait with the lines' drop or a line error rather than a failure.
            if (!platform::isDeviceRemovedError(e.SystemError())) {
                throw;
            }
            m_deviceFailed.store(true);
            break;
        }
    }
    // A mask of 0 also ends a wait still pending on our record.
    const bool maskChanged = api.setEventMask(device, 0);
    api.purge(device, platform::purge::TxClear | platform::purge::RxClear);
    if (armed && !record->Completed() && !endPendingWait(*record, maskChanged)) {
        m_unfinishedWait = std::move(record);
    }
}

bool TComThread::endPendingWait(TComWaitRecord& record, bool maskChanged) {
    const platform::SignalHandle signal = record.Overlapped.hEvent;
    if (maskChanged && platform::waitForSignal(signal, kWaitEndMs) == platform::kWaitObject0) {
        return true;
    }
    m_ownerPort->Api().cancelTransfer(m_ownerPort->DeviceHandle(), &record.Overlapped);
    return platform::waitForSignal(signal, kWaitEndMs) == platform::kWaitObject0;
}

void TComThread::dispatch() {
    TCustomComPort* port = m_ownerPort;
    const TComEvents events = m_receivedEvents;
    switch (port->SyncMethod()) {
        case smThreadSync:
            platform::mainThreadQueue().runAndWait([port, events] {
                TCustomComPort::DispatchScope scope(*port);
                port->CallEvents(events);
            });
            break;
        case smWindowSync:
            port->SendSyncMessages(events);
            break;
        case smNone:
            port->CallEvents(events);
            break;
    }
}
