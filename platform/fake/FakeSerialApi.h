// A scriptable serial device that behaves as Windows and its drivers do where Wine and
// Linux differ: line events kept for the next wait, EV_RXCHAR for new bytes only, reads that
// go on until their bytes come (or return at once under MAXDWORD, 0, 0), an abort that ends
// reads and leaves the queue alone, events a driver does not support refused, and the ways
// real drivers report a device removed by surprise. Records every call with its arguments,
// in order, and fails any call on request. Signals are the platform's real ones, so waits
// behave as they do on a device.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SerialApi.h"

namespace platform {

class FakeSerialApi final : public SerialApi {
public:
    FakeSerialApi();
    ~FakeSerialApi() override;

    // How a driver ends the wait pending when its device is removed.
    enum class WaitEnd {
        Error,        // fails with Removal::waitError (995, or the removal error itself)
        LinesDrop,    // completes with EV_CTS | EV_DSR | EV_RLSD, the lines all off
        ErrorEvent,   // completes with EV_ERR
        EmptyMask,    // completes with no event
        StaysPending  // goes on until it is cancelled or the handle is closed
    };
    struct Removal {
        int error = 0;  // every later call on the old handle fails with it, but the close
        WaitEnd waitEnd = WaitEnd::Error;
        int waitError = 0;
    };

    // --- what the test sees and scripts ---
    std::vector<std::string> calls() const;  // "name(arg, arg)" in call order
    std::vector<std::string> callNames() const;
    void clearCalls();
    // Makes `call` fail with `error`, the next `times` times (-1: until cleared).
    void failOn(const std::string& call, int error, int times = -1);
    void clearFailures();

    // Queues received bytes; `raise` also reports them as receive events.
    void queueInput(std::string_view bytes, bool raise = true);
    void setModemStatus(std::uint32_t status);
    void addLineErrors(std::uint32_t errors);
    // Events as the device reports them: completes a pending wait, or is kept for the next.
    void raiseEvents(std::uint32_t events);
    // Completes a pending wait with no event, as some virtual drivers do.
    void completeWaitEmpty();
    // Blocks until an event wait is armed (or the timeout passes); true when armed.
    bool waitUntilArmed(int timeoutMs);

    // A driver that refuses these event bits in a mask with `error`, keeping the mask it
    // had; a wait armed on an empty mask then fails with the same error.
    void refuseEvents(std::uint32_t unsupported, int error);
    // A driver that takes a cancellation but ends the operation only at the close.
    void ignoreCancellation(bool ignore);
    // The device goes (an adapter unplugged): the open handle refuses everything but its
    // close, and the device cannot be opened until it is plugged in again.
    void unplug(const Removal& removal);
    // The device is back. A handle of the removed one still held keeps it busy.
    void replug();

    bool isOpen() const;
    // The handle the device is held by (kInvalidDevice when none).
    DeviceHandle openHandle() const;
    std::string openedPath() const;
    Dcb lastDcb() const;
    CommTimeouts lastTimeouts() const;
    std::uint32_t eventMask() const;
    std::size_t queued() const;
    bool waitPending() const;
    bool readPending() const;

    // --- SerialApi ---
    DeviceHandle open(const std::string& path) override;
    bool setupQueues(DeviceHandle device, std::uint32_t inputSize,
                     std::uint32_t outputSize) override;
    bool setLineSettings(DeviceHandle device, const Dcb& dcb) override;
    bool setTimeouts(DeviceHandle device, const CommTimeouts& timeouts) override;
    bool setEventMask(DeviceHandle device, std::uint32_t mask) override;
    bool startEventWait(DeviceHandle device, std::uint32_t* mask, Overlapped* overlapped) override;
    bool queryStatus(DeviceHandle device, std::uint32_t* errors, ComStat* stat) override;
    bool modemStatus(DeviceHandle device, std::uint32_t* status) override;
    bool startRead(DeviceHandle device, void* buffer, std::uint32_t count, std::uint32_t* read,
                   Overlapped* overlapped) override;
    bool transferResult(DeviceHandle device, Overlapped* overlapped, std::uint32_t* transferred,
                        bool wait) override;
    bool purge(DeviceHandle device, std::uint32_t flags) override;
    bool cancelTransfer(DeviceHandle device, Overlapped* overlapped) override;
    bool close(DeviceHandle device) override;

    // The first handle an open gives; each later open gives the next.
    static constexpr DeviceHandle kHandle = 0xF00D;

private:
    struct Failure {
        int error;
        int times;
    };
    struct PendingRead {
        char* buffer = nullptr;
        std::uint32_t count = 0;
        std::uint32_t done = 0;
        Overlapped* overlapped = nullptr;
    };
    // Records the call; false (with the scripted error set) when it is to fail.
    bool enter(const std::string& name, const std::string& args);
    // The handle is the open one and its device is still there.
    bool validLocked(DeviceHandle device);
    void completeWaitLocked();
    void endWaitLocked(std::uint32_t mask, int status);
    void serveReadLocked();
    void endReadLocked(int status);

    mutable std::mutex m_mutex;
    std::condition_variable m_armed;
    std::vector<std::string> m_calls;
    std::map<std::string, Failure> m_failures;
    DeviceHandle m_handle = kInvalidDevice;
    DeviceHandle m_nextHandle = kHandle;
    bool m_present = true;
    bool m_removed = false;  // the open handle's device has gone
    int m_removalError = 0;
    std::uint32_t m_unsupported = 0;
    int m_refusalError = 0;
    bool m_ignoreCancel = false;
    std::string m_path;
    Dcb m_dcb{};
    CommTimeouts m_timeouts{};
    std::uint32_t m_mask = 0;
    std::uint32_t m_history = 0;
    std::uint32_t m_modem = 0;
    std::uint32_t m_errors = 0;
    std::string m_input;
    std::uint32_t* m_waitMask = nullptr;
    Overlapped* m_waitOverlapped = nullptr;
    bool m_readPending = false;
    PendingRead m_read;
};

}  // namespace platform
