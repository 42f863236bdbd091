// Every call on the serial devices with its arguments and its result, one line each, for a
// port that misbehaves in the field. Sits in front of the platform's own devices when the
// environment variable CPORT_TRACE is set (any value but empty or "0").
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "platform/SerialApi.h"

namespace platform {

class TracingSerialApi final : public SerialApi {
public:
    using Sink = std::function<void(const std::string& line)>;
    TracingSerialApi(SerialApi& devices, Sink sink);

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

private:
    // Writes "call -> result" and leaves the call's own error in place for the caller.
    bool report(const std::string& call, bool ok, const std::string& result = "");

    SerialApi& m_devices;
    Sink m_sink;
    // Pending event waits: where each will leave its events, shown when its result is taken.
    std::mutex m_mutex;
    std::map<const Overlapped*, const std::uint32_t*> m_waits;
    std::chrono::steady_clock::time_point m_start;
};

// Whether the environment asks for the trace.
bool serialTraceRequested();

}  // namespace platform
