// The platform error of the calling thread's last failed platform call, and the few
// error values the serial component must recognise.
#pragma once

namespace platform {

int lastError();
void setLastError(int error);

// A started operation goes on in the background.
extern const int kErrorIoPending;
// A handle that names nothing (closed port, never opened).
extern const int kErrorInvalidHandle;
// A pending transfer ended by an abort or a close.
extern const int kErrorOperationAborted;
// The result of an operation that has not finished was asked for without waiting.
extern const int kErrorIoIncomplete;
// The device is held by another open.
extern const int kErrorInUse;

// What a call on an open handle fails with once its device has gone (an adapter unplugged,
// or re-enumerated on resume): the handle is then good for nothing but its close.
bool isDeviceRemovedError(int error);

// What an open fails with while the device is not there (yet) or another program holds it:
// both may change by themselves, unlike a refused permission or setting.
bool isDeviceUnavailableError(int error);

}  // namespace platform
