/*
 * Keeps a last error for each thread and maps the platform's named error kinds onto POSIX errno
 * values.
 */
#include "platform/LastError.h"

#include <cerrno>

namespace platform {

namespace {
thread_local int t_lastError = 0;
}

int lastError() {
    return t_lastError;
}
void setLastError(int error) {
    t_lastError = error;
}

const int kErrorIoPending = EINPROGRESS;
const int kErrorInvalidHandle = EBADF;
const int kErrorOperationAborted = ECANCELED;
const int kErrorIoIncomplete = EALREADY;
const int kErrorInUse = EBUSY;

// The fake's open fails with ENOENT or EBUSY, both counted as unavailable.
bool isDeviceRemovedError(int error) {
    return error == EIO || error == ENXIO || error == ENODEV;
}

bool isDeviceUnavailableError(int error) {
    return error == ENOENT || error == ENXIO || error == ENODEV || error == EBUSY;
}

}  // namespace platform
