/*
 * Wraps another SerialApi: each call is forwarded unchanged, then one trace line goes to the sink
 * with the seconds since construction, a per-thread number, the call with its arguments and its
 * outcome. The wrapped call's lastError survives the tracing, so callers see the same errors as
 * without it. An event wait's mask pointer is kept per overlapped record until a finishing
 * transferResult on that record, which then reports the events instead of a byte count.
 * systemSerialApi chooses between this wrapper and the native devices once, from CPORT_TRACE.
 */
#include "platform/TracingSerialApi.h"

#include <atomic>
#include <cstdio>

#include "platform/Environment.h"
#include "platform/LastError.h"
#include "platform/Trace.h"

namespace platform {

namespace {

// For example, 255 gives "0xff"; 24 characters hold the widest 64-bit value, "0x" plus 16 digits,
// with its terminator.
std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// The all-bits-set invalid handle is written as a word rather than as a long hex number.
std::string handle(DeviceHandle device) {
    return device == kInvalidDevice ? std::string("invalid") : hex(device);
}

// Records are shown by address, so a start and its later transferResult or cancelTransfer can be
// matched in the trace.
std::string record(const Overlapped* overlapped) {
    return overlapped ? hex(reinterpret_cast<std::uintptr_t>(overlapped)) : std::string("null");
}

// A short number for each thread that calls, in the order they first do.
int threadNumber() {
    static std::atomic<int> next{1};
    // thread_local is initialised on a thread's first call only, so the first calling thread is
    // t1, the next t2, and a thread keeps its number.
    thread_local const int number = next++;
    return number;
}

}  // namespace

bool serialTraceRequested() {
    // Any value other than empty or "0" turns tracing on, so "1" or "yes" do; an unset variable
    // reads as empty and leaves it off.
    const std::string value = environmentVariable("CPORT_TRACE");
    return !value.empty() && value != "0";
}

TracingSerialApi::TracingSerialApi(SerialApi& devices, Sink sink)
    : m_devices(devices), m_sink(std::move(sink)), m_start(std::chrono::steady_clock::now()) {}

bool TracingSerialApi::report(const std::string& call, bool ok, const std::string& result) {
    // Taken before any formatting or output, which may overwrite the thread's last error; restored
    // after the sink so the caller still sees the wrapped call's error.
    const int error = lastError();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    char prefix[48];
    // For example "cport   1.234567 t2 ": seconds padded to ten places with six decimals.
    std::snprintf(prefix, sizeof prefix, "cport %10.6f t%d ", seconds, threadNumber());
    std::string outcome;
    // Success shows the call's result or "ok"; a false return with kErrorIoPending is "pending",
    // since the operation goes on; anything else shows the error number.
    if (ok) {
        outcome = result.empty() ? "ok" : result;
    } else if (error == kErrorIoPending) {
        outcome = "pending";
    } else {
        outcome = "failed, error " + std::to_string(error);
    }
    m_sink(prefix + call + " -> " + outcome);
    setLastError(error);
    return ok;
}

DeviceHandle TracingSerialApi::open(const std::string& path) {
    const DeviceHandle device = m_devices.open(path);
    // Success is judged by the returned handle, since open reports no separate flag.
    report("open(\"" + path + "\")", device != kInvalidDevice, handle(device));
    return device;
}

bool TracingSerialApi::setupQueues(DeviceHandle device, std::uint32_t inputSize,
                                   std::uint32_t outputSize) {
    const bool ok = m_devices.setupQueues(device, inputSize, outputSize);
    return report("setupQueues(" + handle(device) + ", in " + std::to_string(inputSize) + ", out " +
                      std::to_string(outputSize) + ")",
                  ok);
}

bool TracingSerialApi::setLineSettings(DeviceHandle device, const Dcb& d) {
    const bool ok = m_devices.setLineSettings(device, d);
    char text[160];
    std::snprintf(text, sizeof text,
                  "setLineSettings(%s, %u bit/s, %u data bits, parity %u, stop %u, flags 0x%x, "
                  "xon %d, xoff %d, error %d, event %d)",
                  handle(device).c_str(), d.BaudRate, d.ByteSize, d.Parity, d.StopBits, d.Flags,
                  d.XonChar, d.XoffChar, d.ErrorChar, d.EvtChar);
    return report(text, ok);
}

bool TracingSerialApi::setTimeouts(DeviceHandle device, const CommTimeouts& t) {
    const bool ok = m_devices.setTimeouts(device, t);
    char text[160];
    std::snprintf(text, sizeof text, "setTimeouts(%s, read %u/%u/%u, write %u/%u)",
                  handle(device).c_str(), t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier,
                  t.ReadTotalTimeoutConstant, t.WriteTotalTimeoutMultiplier,
                  t.WriteTotalTimeoutConstant);
    return report(text, ok);
}

bool TracingSerialApi::setEventMask(DeviceHandle device, std::uint32_t mask) {
    const bool ok = m_devices.setEventMask(device, mask);
    return report("setEventMask(" + handle(device) + ", " + hex(mask) + ")", ok);
}

bool TracingSerialApi::startEventWait(DeviceHandle device, std::uint32_t* mask,
                                      Overlapped* overlapped) {
    const bool ok = m_devices.startEventWait(device, mask, overlapped);
    // The record's result may still be asked for (the events then shown with it); a record
    // used again replaces its entry, so the table stays as small as the records in use.
    if ((ok || lastError() == kErrorIoPending) && mask) {
        // Saved around the map insertion so report still sees the wrapped call's error.
        const int error = lastError();
        {
            std::lock_guard lock(m_mutex);
            m_waits[overlapped] = mask;
        }
        setLastError(error);
    }
    return report("startEventWait(" + handle(device) + ", record " + record(overlapped) + ")", ok,
                  mask ? "events " + hex(*mask) : "");
}

bool TracingSerialApi::queryStatus(DeviceHandle device, std::uint32_t* errors, ComStat* stat) {
    const bool ok = m_devices.queryStatus(device, errors, stat);
    std::string result;
    // "-" stands for an output the caller passed as null.
    if (ok) {
        result = "errors " + (errors ? hex(*errors) : std::string("-")) + ", queued " +
                 (stat ? std::to_string(stat->cbInQue) : std::string("-"));
    }
    return report("queryStatus(" + handle(device) + ")", ok, result);
}

bool TracingSerialApi::modemStatus(DeviceHandle device, std::uint32_t* status) {
    const bool ok = m_devices.modemStatus(device, status);
    return report("modemStatus(" + handle(device) + ")", ok,
                  ok && status ? "lines " + hex(*status) : "");
}

bool TracingSerialApi::startRead(DeviceHandle device, void* buffer, std::uint32_t count,
                                 std::uint32_t* read, Overlapped* overlapped) {
    const bool ok = m_devices.startRead(device, buffer, count, read, overlapped);
    return report("startRead(" + handle(device) + ", " + std::to_string(count) + " bytes, record " +
                      record(overlapped) + ")",
                  ok, ok && read ? std::to_string(*read) + " bytes" : "");
}

bool TracingSerialApi::transferResult(DeviceHandle device, Overlapped* overlapped,
                                      std::uint32_t* transferred, bool wait) {
    const bool ok = m_devices.transferResult(device, overlapped, transferred, wait);
    const int error = lastError();
    std::string result = ok && transferred ? std::to_string(*transferred) + " bytes" : "";
    // Still incomplete without waiting (kErrorIoIncomplete) keeps the entry for a later query;
    // success or any other failure ends the operation, so its entry is dropped, and a wait's
    // result shows its events rather than bytes.
    if (ok || error != kErrorIoIncomplete) {
        std::lock_guard lock(m_mutex);
        if (auto pending = m_waits.find(overlapped); pending != m_waits.end()) {
            result = ok ? "events " + hex(*pending->second) : "";
            m_waits.erase(pending);
        }
    }
    // The map lookup and string building above may touch the last error, so the wrapped call's
    // value is put back before report reads it.
    setLastError(error);
    return report("transferResult(" + handle(device) + ", record " + record(overlapped) +
                      (wait ? ", wait)" : ")"),
                  ok, result);
}

bool TracingSerialApi::purge(DeviceHandle device, std::uint32_t flags) {
    const bool ok = m_devices.purge(device, flags);
    return report("purge(" + handle(device) + ", " + hex(flags) + ")", ok);
}

bool TracingSerialApi::cancelTransfer(DeviceHandle device, Overlapped* overlapped) {
    const bool ok = m_devices.cancelTransfer(device, overlapped);
    return report("cancelTransfer(" + handle(device) + ", record " + record(overlapped) + ")", ok);
}

bool TracingSerialApi::close(DeviceHandle device) {
    const bool ok = m_devices.close(device);
    return report("close(" + handle(device) + ")", ok);
}

SerialApi& systemSerialApi() {
    // Decided once, at the first use: the trace is for a whole run.
    static SerialApi& api = serialTraceRequested()
                                ? *new TracingSerialApi(nativeSerialApi(), writeTraceLine)
                                : nativeSerialApi();
    return api;
}

}  // namespace platform
