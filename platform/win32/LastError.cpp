#include "platform/LastError.h"

#include <windows.h>

namespace platform {

// The platform error is the thread's own Win32 error value.
int lastError() {
    return static_cast<int>(::GetLastError());
}
void setLastError(int error) {
    ::SetLastError(static_cast<DWORD>(error));
}

const int kErrorIoPending = ERROR_IO_PENDING;
const int kErrorInvalidHandle = ERROR_INVALID_HANDLE;
const int kErrorOperationAborted = ERROR_OPERATION_ABORTED;
const int kErrorIoIncomplete = ERROR_IO_INCOMPLETE;
// What a second open of a serial device gets on Windows.
const int kErrorInUse = ERROR_ACCESS_DENIED;

// What drivers answer on the handle of a device removed by surprise: each is seen in
// practice, none is documented as the one.
bool isDeviceRemovedError(int error) {
    switch (static_cast<DWORD>(error)) {
        case ERROR_ACCESS_DENIED:
        case ERROR_BAD_COMMAND:
        case ERROR_GEN_FAILURE:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEVICE_REMOVED:
            return true;
        default:
            return false;
    }
}

// A COM port that is not there gives 2 (3 for a path that names none); one held by another
// open gives 5.
bool isDeviceUnavailableError(int error) {
    switch (static_cast<DWORD>(error)) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return true;
        default:
            return false;
    }
}

}  // namespace platform
