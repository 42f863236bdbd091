/*
 * Serves the platform's serial calls on POSIX by holding each open PosixDevice in the shared
 * handle table and handing out its handle. Each call finds the device by handle, runs one device
 * method that returns an errno-style code, and turns a nonzero code into the last error and a
 * false result. Event waits and reads that do not complete at once return false with the
 * I/O-pending error, so the caller learns the outcome later through transferResult or ends it with
 * cancelTransfer. Closing takes the handle out of the table before the device itself closes.
 */
#include <cerrno>

#include "platform/LastError.h"
#include "platform/SerialApi.h"
#include "platform/posix/DevicePath.h"
#include "platform/posix/HandleTable.h"
#include "platform/posix/PosixDevice.h"

namespace platform {

namespace {

using posix::handles;
using posix::PosixDevice;

class PosixSerialApi final : public SerialApi {
public:
    // The given name is turned into a device path first; on failure the errno from
    // PosixDevice::open becomes the last error.
    DeviceHandle open(const std::string& path) override {
        int error = 0;
        auto device = PosixDevice::open(posix::resolveDevicePath(path), error);
        if (!device) {
            setLastError(error);
            return kInvalidDevice;
        }
        return handles().insert(std::move(device));
    }

    bool setupQueues(DeviceHandle device, std::uint32_t inputSize,
                     std::uint32_t outputSize) override {
        return withDevice(device,
                          [&](PosixDevice& d) { return d.setupQueues(inputSize, outputSize); });
    }

    bool setLineSettings(DeviceHandle device, const Dcb& dcb) override {
        return withDevice(device, [&](PosixDevice& d) { return d.setLineSettings(dcb); });
    }

    // Setting timeouts or the event mask cannot fail on the device, so only an unknown handle
    // makes these return false.
    bool setTimeouts(DeviceHandle device, const CommTimeouts& timeouts) override {
        return withDevice(device, [&](PosixDevice& d) {
            d.setTimeouts(timeouts);
            return 0;
        });
    }

    bool setEventMask(DeviceHandle device, std::uint32_t mask) override {
        return withDevice(device, [&](PosixDevice& d) {
            d.setEventMask(mask);
            return 0;
        });
    }

    bool startEventWait(DeviceHandle device, std::uint32_t* mask, Overlapped* overlapped) override {
        bool completed = false;
        // If withDevice fails, completed stays false but the early return keeps its error rather
        // than replacing it with the pending error.
        if (!withDevice(device, [&](PosixDevice& d) {
                return d.startEventWait(mask, overlapped, completed);
            })) {
            return false;
        }
        return pendingUnless(completed);
    }

    bool queryStatus(DeviceHandle device, std::uint32_t* errors, ComStat* stat) override {
        return withDevice(device, [&](PosixDevice& d) { return d.queryStatus(errors, stat); });
    }

    bool modemStatus(DeviceHandle device, std::uint32_t* status) override {
        return withDevice(device, [&](PosixDevice& d) { return d.modemStatus(status); });
    }

    bool startRead(DeviceHandle device, void* buffer, std::uint32_t count, std::uint32_t* read,
                   Overlapped* overlapped) override {
        bool completed = false;
        if (!withDevice(device, [&](PosixDevice& d) {
                return d.startRead(buffer, count, read, overlapped, completed);
            })) {
            return false;
        }
        return pendingUnless(completed);
    }

    bool transferResult(DeviceHandle device, Overlapped* overlapped, std::uint32_t* transferred,
                        bool wait) override {
        return withDevice(device, [&](PosixDevice& d) {
            return d.transferResult(overlapped, transferred, wait);
        });
    }

    bool purge(DeviceHandle device, std::uint32_t flags) override {
        return withDevice(device, [&](PosixDevice& d) { return d.purge(flags); });
    }

    bool cancelTransfer(DeviceHandle device, Overlapped* overlapped) override {
        return withDevice(device, [&](PosixDevice& d) { return d.cancel(overlapped); });
    }

    // The lookup comes first so that an unknown handle reports an invalid handle; the device found
    // here stays reachable through object after its removal from the table, so close() still runs
    // on it.
    bool close(DeviceHandle device) override {
        auto object = handles().find<PosixDevice>(device);
        if (!object) {
            setLastError(kErrorInvalidHandle);
            return false;
        }
        handles().remove(device);
        object->close();
        return true;
    }

private:
    // A zero from the operation means success; any other value is stored as the last error as it
    // is.
    template <typename Operation>
    static bool withDevice(DeviceHandle handle, Operation&& operation) {
        auto device = handles().find<PosixDevice>(handle);
        if (!device) {
            setLastError(kErrorInvalidHandle);
            return false;
        }
        if (int error = operation(*device)) {
            setLastError(error);
            return false;
        }
        return true;
    }

    // A call that completed returns true; one still pending returns false with kErrorIoPending as
    // its last error.
    static bool pendingUnless(bool completed) {
        if (!completed) {
            setLastError(kErrorIoPending);
        }
        return completed;
    }
};

}  // namespace

SerialApi& nativeSerialApi() {
    // A function-local static, built once on first use; later calls return the same instance.
    static PosixSerialApi api;
    return api;
}

}  // namespace platform
