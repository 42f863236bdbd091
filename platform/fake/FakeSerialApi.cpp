/*
 * Implements a scripted serial device behind SerialApi, with all state guarded by one mutex. Each
 * device call records itself and takes any scripted failure through enter, checks its handle
 * through validLocked, then acts on the shared state. The test-side methods change the same state
 * and end a pending wait or read the way a driver would: the status goes into the Overlapped's
 * Internal, the byte count into InternalHigh, and its event is signalled. Only one event wait and
 * one read are held at a time. Masked events that come with no wait pending pile up in m_history
 * until the next startEventWait takes them.
 */
#include "platform/fake/FakeSerialApi.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/LastError.h"

namespace platform {

namespace {

// Prints the value in uppercase hex after "0x", so 255 gives "0xFF"; 16 chars hold the widest,
// "0xFFFFFFFF", with its terminator.
std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

}  // namespace

FakeSerialApi::FakeSerialApi() = default;
FakeSerialApi::~FakeSerialApi() = default;

// Returns a copy taken under the lock, so a test can look at it while another thread goes on
// calling.
std::vector<std::string> FakeSerialApi::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

// Drops the arguments, so "setEventMask(0x1)" becomes "setEventMask"; enter writes a '(' into
// every entry.
std::vector<std::string> FakeSerialApi::callNames() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> names;
    for (const std::string& call : m_calls) {
        names.push_back(call.substr(0, call.find('(')));
    }
    return names;
}

void FakeSerialApi::clearCalls() {
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

// Replaces any earlier script for the same call; enter counts down only positive times, so -1
// fails for good and 0 fails no more.
void FakeSerialApi::failOn(const std::string& call, int error, int times) {
    std::lock_guard lock(m_mutex);
    m_failures[call] = Failure{error, times};
}

void FakeSerialApi::clearFailures() {
    std::lock_guard lock(m_mutex);
    m_failures.clear();
}

// A pending read is served before any event is raised, so a read waiting for these bytes has them
// when the wait wakes; empty input raises nothing.
void FakeSerialApi::queueInput(std::string_view bytes, bool raise) {
    std::lock_guard lock(m_mutex);
    m_input.append(bytes);
    serveReadLocked();
    if (bytes.empty() || !raise) {
        return;
    }
    std::uint32_t events = ev::RxChar;
    if (bytes.find(m_dcb.EvtChar) != std::string_view::npos) {
        events |= ev::RxFlag;
    }
    // Events the mask leaves out are dropped; the rest add up in the history across raises until a
    // wait takes them.
    m_history |= events & m_mask;
    completeWaitLocked();
}

void FakeSerialApi::setModemStatus(std::uint32_t status) {
    std::lock_guard lock(m_mutex);
    m_modem = status;
}

// The bits add up until queryStatus hands them out and clears them.
void FakeSerialApi::addLineErrors(std::uint32_t errors) {
    std::lock_guard lock(m_mutex);
    m_errors |= errors;
}

void FakeSerialApi::raiseEvents(std::uint32_t events) {
    std::lock_guard lock(m_mutex);
    m_history |= events & m_mask;
    completeWaitLocked();
}

void FakeSerialApi::completeWaitEmpty() {
    std::lock_guard lock(m_mutex);
    endWaitLocked(0, 0);
}

// The predicate is checked before blocking, so a wait armed earlier returns true at once;
// startEventWait gives the notification.
bool FakeSerialApi::waitUntilArmed(int timeoutMs) {
    std::unique_lock lock(m_mutex);
    return m_armed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [this] { return m_waitOverlapped != nullptr; });
}

void FakeSerialApi::refuseEvents(std::uint32_t unsupported, int error) {
    std::lock_guard lock(m_mutex);
    m_unsupported = unsupported;
    m_refusalError = error;
}

void FakeSerialApi::ignoreCancellation(bool ignore) {
    std::lock_guard lock(m_mutex);
    m_ignoreCancel = ignore;
}

// Presence is dropped even with nothing open, so a later open fails with 2. A second unplug of the
// same handle changes nothing: the first removal's error and wait ending stay.
void FakeSerialApi::unplug(const Removal& removal) {
    std::lock_guard lock(m_mutex);
    m_present = false;
    if (m_handle == kInvalidDevice || m_removed) {
        return;
    }
    m_removed = true;
    m_removalError = removal.error;
    m_modem = 0;
    switch (removal.waitEnd) {
        case WaitEnd::Error:
            endWaitLocked(0, removal.waitError);
            break;
        case WaitEnd::LinesDrop:
            // Reports only the line events the mask asked for: with a mask of Cts | RxChar the
            // wait sees Cts alone.
            endWaitLocked((ev::Cts | ev::Dsr | ev::Rlsd) & m_mask, 0);
            break;
        case WaitEnd::ErrorEvent:
            endWaitLocked(ev::Err & m_mask, 0);
            break;
        case WaitEnd::EmptyMask:
            endWaitLocked(0, 0);
            break;
        case WaitEnd::StaysPending:
            break;
    }
    // A pending read ends with the removal error and keeps the bytes it had by then.
    endReadLocked(removal.error);
}

// The removed handle stays held until it is closed, so open keeps failing with kErrorInUse until
// then.
void FakeSerialApi::replug() {
    std::lock_guard lock(m_mutex);
    m_present = true;
}

bool FakeSerialApi::isOpen() const {
    std::lock_guard lock(m_mutex);
    return m_handle != kInvalidDevice;
}

DeviceHandle FakeSerialApi::openHandle() const {
    std::lock_guard lock(m_mutex);
    return m_handle;
}

std::string FakeSerialApi::openedPath() const {
    std::lock_guard lock(m_mutex);
    return m_path;
}

Dcb FakeSerialApi::lastDcb() const {
    std::lock_guard lock(m_mutex);
    return m_dcb;
}

CommTimeouts FakeSerialApi::lastTimeouts() const {
    std::lock_guard lock(m_mutex);
    return m_timeouts;
}

std::uint32_t FakeSerialApi::eventMask() const {
    std::lock_guard lock(m_mutex);
    return m_mask;
}

std::size_t FakeSerialApi::queued() const {
    std::lock_guard lock(m_mutex);
    return m_input.size();
}

bool FakeSerialApi::waitPending() const {
    std::lock_guard lock(m_mutex);
    return m_waitOverlapped != nullptr;
}

bool FakeSerialApi::readPending() const {
    std::lock_guard lock(m_mutex);
    return m_readPending;
}

// Runs under the caller's lock. The call is recorded before the script is checked, so failed calls
// show too. After failOn("open", 5, 2), the first two opens fail with 5 and the third goes
// through.
bool FakeSerialApi::enter(const std::string& name, const std::string& args) {
    m_calls.push_back(name + "(" + args + ")");
    auto it = m_failures.find(name);
    if (it == m_failures.end() || it->second.times == 0) {
        return true;
    }
    setLastError(it->second.error);
    if (it->second.times > 0) {
        --it->second.times;
    }
    return false;
}

// A stale or closed handle gets kErrorInvalidHandle before the removal is looked at, so only the
// open handle reports its device's removal error.
bool FakeSerialApi::validLocked(DeviceHandle device) {
    if (m_handle == kInvalidDevice || device != m_handle) {
        setLastError(kErrorInvalidHandle);
        return false;
    }
    if (m_removed) {
        setLastError(m_removalError);
        return false;
    }
    return true;
}

// The history is cleared before it is handed over, so the same events never end two waits.
void FakeSerialApi::completeWaitLocked() {
    if (m_waitOverlapped != nullptr && m_history != 0) {
        const std::uint32_t events = m_history;
        m_history = 0;
        endWaitLocked(events, 0);
    }
}

// A failed wait writes an empty mask. Clearing both pointers makes any later end a no-op until a
// new wait is armed.
void FakeSerialApi::endWaitLocked(std::uint32_t mask, int status) {
    if (m_waitOverlapped == nullptr) {
        return;
    }
    *m_waitMask = status == 0 ? mask : 0;
    m_waitOverlapped->Internal = static_cast<std::uintptr_t>(status);
    setSignal(m_waitOverlapped->hEvent);
    m_waitOverlapped = nullptr;
    m_waitMask = nullptr;
}

void FakeSerialApi::serveReadLocked() {
    if (!m_readPending) {
        return;
    }
    // Takes what still fits: with count 10, 3 done and 20 queued, it copies 7 and leaves 13. A
    // read that is not full stays pending.
    const std::size_t n = std::min<std::size_t>(m_read.count - m_read.done, m_input.size());
    std::memcpy(m_read.buffer + m_read.done, m_input.data(), n);
    m_input.erase(0, n);
    m_read.done += static_cast<std::uint32_t>(n);
    if (m_read.done == m_read.count) {
        endReadLocked(0);
    }
}

void FakeSerialApi::endReadLocked(int status) {
    if (!m_readPending) {
        return;
    }
    m_readPending = false;
    m_read.overlapped->Internal = static_cast<std::uintptr_t>(status);
    // Even an aborted read reports the bytes it had.
    m_read.overlapped->InternalHigh = m_read.done;
    setSignal(m_read.overlapped->hEvent);
}

DeviceHandle FakeSerialApi::open(const std::string& path) {
    std::lock_guard lock(m_mutex);
    if (!enter("open", path)) {
        return kInvalidDevice;
    }
    if (!m_present) {
        setLastError(2);  // no such device: ERROR_FILE_NOT_FOUND and ENOENT alike
        return kInvalidDevice;
    }
    if (m_handle != kInvalidDevice) {
        setLastError(kErrorInUse);  // held, by another open or by a removed device's handle
        return kInvalidDevice;
    }
    // Each open gives a new handle, so a handle from an earlier open fails validLocked. Removal
    // and history start afresh; the mask, line settings, timeouts and queued input carry over.
    m_handle = m_nextHandle++;
    m_removed = false;
    m_path = path;
    m_history = 0;
    return m_handle;
}

bool FakeSerialApi::setupQueues(DeviceHandle device, std::uint32_t inputSize,
                                std::uint32_t outputSize) {
    std::lock_guard lock(m_mutex);
    // The sizes are only recorded, not kept.
    return enter("setupQueues", std::to_string(inputSize) + ", " + std::to_string(outputSize)) &&
           validLocked(device);
}

bool FakeSerialApi::setLineSettings(DeviceHandle device, const Dcb& dcb) {
    std::lock_guard lock(m_mutex);
    if (!enter("setLineSettings", std::to_string(dcb.BaudRate) + ", " + hex(dcb.Flags)) ||
        !validLocked(device)) {
        return false;
    }
    // Kept only once the handle passes; queueInput later looks for its EvtChar.
    m_dcb = dcb;
    return true;
}

bool FakeSerialApi::setTimeouts(DeviceHandle device, const CommTimeouts& t) {
    std::lock_guard lock(m_mutex);
    const std::string args = hex(t.ReadIntervalTimeout) + ", " +
                             std::to_string(t.ReadTotalTimeoutMultiplier) + ", " +
                             std::to_string(t.ReadTotalTimeoutConstant) + ", " +
                             std::to_string(t.WriteTotalTimeoutMultiplier) + ", " +
                             std::to_string(t.WriteTotalTimeoutConstant);
    if (!enter("setTimeouts", args) || !validLocked(device)) {
        return false;
    }
    m_timeouts = t;
    return true;
}

bool FakeSerialApi::setEventMask(DeviceHandle device, std::uint32_t mask) {
    std::lock_guard lock(m_mutex);
    if (!enter("setEventMask", hex(mask)) || !validLocked(device)) {
        return false;
    }
    // A refused mask keeps the old mask, the history and any pending wait.
    if (mask & m_unsupported) {
        setLastError(m_refusalError);
        return false;
    }
    m_mask = mask;
    // Events kept under the old mask are dropped, and a pending wait completes with no event and
    // status 0.
    m_history = 0;
    endWaitLocked(0, 0);
    return true;
}

bool FakeSerialApi::startEventWait(DeviceHandle device, std::uint32_t* mask,
                                   Overlapped* overlapped) {
    std::lock_guard lock(m_mutex);
    if (!enter("startEventWait", "") || !validLocked(device)) {
        return false;
    }
    // Fails only once refuseEvents has been given a non-zero error.
    if (m_mask == 0 && m_refusalError != 0) {
        setLastError(m_refusalError);
        return false;
    }
    // The event is reset and Internal marked pending before arming, so transferResult without wait
    // reports incomplete until the wait ends.
    resetSignal(overlapped->hEvent);
    m_waitMask = mask;
    m_waitOverlapped = overlapped;
    overlapped->Internal = static_cast<std::uintptr_t>(kErrorIoPending);
    m_armed.notify_all();
    // Taken before completeWaitLocked clears the history: kept events end the wait at once, and it
    // returns true with *mask filled.
    const bool immediate = m_history != 0;
    completeWaitLocked();
    if (!immediate) {
        setLastError(kErrorIoPending);
    }
    return immediate;
}

bool FakeSerialApi::queryStatus(DeviceHandle device, std::uint32_t* errors, ComStat* stat) {
    std::lock_guard lock(m_mutex);
    if (!enter("queryStatus", "") || !validLocked(device)) {
        return false;
    }
    if (errors) {
        *errors = m_errors;
    }
    // Cleared even when the caller asks for no errors.
    m_errors = 0;
    if (stat) {
        *stat = ComStat{};
        stat->cbInQue = static_cast<std::uint32_t>(m_input.size());
    }
    return true;
}

bool FakeSerialApi::modemStatus(DeviceHandle device, std::uint32_t* status) {
    std::lock_guard lock(m_mutex);
    if (!enter("modemStatus", "") || !validLocked(device)) {
        return false;
    }
    *status = m_modem;
    return true;
}

bool FakeSerialApi::startRead(DeviceHandle device, void* buffer, std::uint32_t count,
                              std::uint32_t* read, Overlapped* overlapped) {
    std::lock_guard lock(m_mutex);
    if (!enter("startRead", std::to_string(count)) || !validLocked(device)) {
        return false;
    }
    // One read at a time; a second fails with kErrorInUse while the first is pending.
    if (m_readPending) {
        setLastError(kErrorInUse);
        return false;
    }
    resetSignal(overlapped->hEvent);
    m_read = PendingRead{static_cast<char*>(buffer), count, 0, overlapped};
    m_readPending = true;
    overlapped->Internal = static_cast<std::uintptr_t>(kErrorIoPending);
    serveReadLocked();
    // MAXDWORD, 0, 0: what is there, at once, even nothing. Otherwise the read goes on
    // until its bytes have come (the timers are not modelled).
    const CommTimeouts& t = m_timeouts;
    // With "ab" queued and count 5 under these timeouts, the read ends with 2 and returns true
    // with *read 2; under other timeouts it stays pending with 2 done.
    if (m_readPending && t.ReadIntervalTimeout == kMaxTimeout &&
        t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0) {
        endReadLocked(0);
    }
    if (m_readPending) {
        setLastError(kErrorIoPending);
        return false;
    }
    // Reached only when the read ended here, with the event already set.
    if (read) {
        *read = static_cast<std::uint32_t>(overlapped->InternalHigh);
    }
    return true;
}

bool FakeSerialApi::transferResult(DeviceHandle device, Overlapped* overlapped,
                                   std::uint32_t* transferred, bool wait) {
    {
        std::lock_guard lock(m_mutex);
        // It reads the record only: a removed device does not stop it.
        if (!enter("transferResult", wait ? "wait" : "no wait")) {
            return false;
        }
        if (m_handle == kInvalidDevice || device != m_handle) {
            setLastError(kErrorInvalidHandle);
            return false;
        }
    }
    // The lock is let go before blocking, so queueInput, cancelTransfer or close on another thread
    // can end the operation.
    if (wait) {
        waitForSignal(overlapped->hEvent, kInfinite);
    }
    std::lock_guard lock(m_mutex);
    // Pending gives kErrorIoIncomplete, any other non-zero status is the call's error, and 0 hands
    // out InternalHigh.
    const int status = static_cast<int>(overlapped->Internal);
    if (status == kErrorIoPending) {
        setLastError(kErrorIoIncomplete);
        return false;
    }
    if (status != 0) {
        setLastError(status);
        return false;
    }
    if (transferred) {
        *transferred = static_cast<std::uint32_t>(overlapped->InternalHigh);
    }
    return true;
}

bool FakeSerialApi::purge(DeviceHandle device, std::uint32_t flags) {
    std::lock_guard lock(m_mutex);
    if (!enter("purge", hex(flags)) || !validLocked(device)) {
        return false;
    }
    // The abort ends reads; only the clear empties the queue.
    if (flags & purge::RxAbort) {
        // Other flags are only recorded.
        endReadLocked(kErrorOperationAborted);
    }
    if (flags & purge::RxClear) {
        m_input.clear();
    }
    return true;
}

bool FakeSerialApi::cancelTransfer(DeviceHandle device, Overlapped* overlapped) {
    std::lock_guard lock(m_mutex);
    // Cancellation is the system's, not the driver's: a removed device's handle takes it.
    if (!enter("cancelTransfer", "")) {
        return false;
    }
    if (m_handle == kInvalidDevice || device != m_handle) {
        setLastError(kErrorInvalidHandle);
        return false;
    }
    // The operation stays pending; only close ends it.
    if (m_ignoreCancel) {
        return true;  // taken, and left for the close to end
    }
    // Ends only the operation that owns this Overlapped.
    if (m_waitOverlapped == overlapped) {
        endWaitLocked(0, kErrorOperationAborted);
    }
    if (m_readPending && m_read.overlapped == overlapped) {
        endReadLocked(kErrorOperationAborted);
    }
    return true;
}

bool FakeSerialApi::close(DeviceHandle device) {
    std::lock_guard lock(m_mutex);
    if (!enter("close", "")) {
        return false;
    }
    // No validLocked here: a removed device's handle can still be closed.
    if (m_handle == kInvalidDevice || device != m_handle) {
        setLastError(kErrorInvalidHandle);
        return false;
    }
    m_handle = kInvalidDevice;
    m_removed = false;
    // This also ends operations left pending by ignoreCancellation or WaitEnd::StaysPending.
    endWaitLocked(0, kErrorOperationAborted);
    endReadLocked(kErrorOperationAborted);
    return true;
}

}  // namespace platform
