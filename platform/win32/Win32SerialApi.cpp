// The serial device on the Win32 communications calls. The component's records are laid out
// as the system's own (DCB, COMMTIMEOUTS, COMSTAT, OVERLAPPED), so they pass through as they
// are; the asserts below hold that layout to the SDK's.
#include <windows.h>

#include <cstddef>
#include <cstring>

#include "platform/LastError.h"
#include "platform/SerialApi.h"

namespace platform {

// setLineSettings hands a Dcb to SetCommState by copying its bytes into a DCB, so the size and
// every field offset must match the SDK's; any drift fails the build instead of sending shifted
// settings to the driver.
static_assert(sizeof(Dcb) == sizeof(DCB));
static_assert(offsetof(Dcb, DCBlength) == offsetof(DCB, DCBlength));
static_assert(offsetof(Dcb, BaudRate) == offsetof(DCB, BaudRate));
static_assert(offsetof(Dcb, wReserved) == offsetof(DCB, wReserved));
static_assert(offsetof(Dcb, XonLim) == offsetof(DCB, XonLim));
static_assert(offsetof(Dcb, XoffLim) == offsetof(DCB, XoffLim));
static_assert(offsetof(Dcb, ByteSize) == offsetof(DCB, ByteSize));
static_assert(offsetof(Dcb, Parity) == offsetof(DCB, Parity));
static_assert(offsetof(Dcb, StopBits) == offsetof(DCB, StopBits));
static_assert(offsetof(Dcb, XonChar) == offsetof(DCB, XonChar));
static_assert(offsetof(Dcb, XoffChar) == offsetof(DCB, XoffChar));
static_assert(offsetof(Dcb, ErrorChar) == offsetof(DCB, ErrorChar));
static_assert(offsetof(Dcb, EofChar) == offsetof(DCB, EofChar));
static_assert(offsetof(Dcb, EvtChar) == offsetof(DCB, EvtChar));
static_assert(offsetof(Dcb, wReserved1) == offsetof(DCB, wReserved1));
// The flag bits between BaudRate and wReserved are DCB's bit fields, fBinary first.
static_assert(offsetof(Dcb, Flags) == offsetof(DCB, BaudRate) + sizeof(DWORD));

// setTimeouts copies a CommTimeouts byte for byte into COMMTIMEOUTS, so the same size and offsets
// are held here.
static_assert(sizeof(CommTimeouts) == sizeof(COMMTIMEOUTS));
static_assert(offsetof(CommTimeouts, ReadIntervalTimeout) ==
              offsetof(COMMTIMEOUTS, ReadIntervalTimeout));
static_assert(offsetof(CommTimeouts, ReadTotalTimeoutMultiplier) ==
              offsetof(COMMTIMEOUTS, ReadTotalTimeoutMultiplier));
static_assert(offsetof(CommTimeouts, ReadTotalTimeoutConstant) ==
              offsetof(COMMTIMEOUTS, ReadTotalTimeoutConstant));
static_assert(offsetof(CommTimeouts, WriteTotalTimeoutMultiplier) ==
              offsetof(COMMTIMEOUTS, WriteTotalTimeoutMultiplier));
static_assert(offsetof(CommTimeouts, WriteTotalTimeoutConstant) ==
              offsetof(COMMTIMEOUTS, WriteTotalTimeoutConstant));

// queryStatus fills ComStat field by field rather than copying it whole, but the equal size and
// offsets keep the record interchangeable with COMSTAT.
static_assert(sizeof(ComStat) == sizeof(COMSTAT));
static_assert(offsetof(ComStat, cbInQue) == offsetof(COMSTAT, cbInQue));
static_assert(offsetof(ComStat, cbOutQue) == offsetof(COMSTAT, cbOutQue));

// toOverlapped reinterprets an Overlapped pointer as OVERLAPPED*, so the system writes Internal
// and InternalHigh and reads hEvent through exactly this layout.
static_assert(sizeof(Overlapped) == sizeof(OVERLAPPED));
static_assert(offsetof(Overlapped, Internal) == offsetof(OVERLAPPED, Internal));
static_assert(offsetof(Overlapped, InternalHigh) == offsetof(OVERLAPPED, InternalHigh));
static_assert(offsetof(Overlapped, Offset) == offsetof(OVERLAPPED, Offset));
static_assert(offsetof(Overlapped, OffsetHigh) == offsetof(OVERLAPPED, OffsetHigh));
static_assert(offsetof(Overlapped, hEvent) == offsetof(OVERLAPPED, hEvent));

// open and toHandle cast between DeviceHandle and HANDLE, which needs equal width so no bits of
// the handle are lost either way.
static_assert(sizeof(DeviceHandle) == sizeof(HANDLE));
// INVALID_HANDLE_VALUE is the handle -1.
static_assert(kInvalidDevice == static_cast<DeviceHandle>(-1));

// Event, error, modem-status and purge masks go to and come from the Win32 calls untranslated, so
// each named bit must equal its SDK value.
static_assert(ev::RxChar == EV_RXCHAR && ev::RxFlag == EV_RXFLAG && ev::TxEmpty == EV_TXEMPTY &&
              ev::Cts == EV_CTS && ev::Dsr == EV_DSR && ev::Rlsd == EV_RLSD &&
              ev::Break == EV_BREAK && ev::Err == EV_ERR && ev::Ring == EV_RING &&
              ev::Perr == EV_PERR && ev::Rx80Full == EV_RX80FULL);
static_assert(ce::RxOver == CE_RXOVER && ce::Overrun == CE_OVERRUN && ce::RxParity == CE_RXPARITY &&
              ce::Frame == CE_FRAME && ce::Break == CE_BREAK && ce::TxFull == CE_TXFULL &&
              ce::IoE == CE_IOE && ce::Mode == CE_MODE);
static_assert(ms::CtsOn == MS_CTS_ON && ms::DsrOn == MS_DSR_ON && ms::RingOn == MS_RING_ON &&
              ms::RlsdOn == MS_RLSD_ON);
static_assert(purge::TxAbort == PURGE_TXABORT && purge::RxAbort == PURGE_RXABORT &&
              purge::TxClear == PURGE_TXCLEAR && purge::RxClear == PURGE_RXCLEAR);
// Parity and stop-bit codes in a Dcb reach SetCommState unchanged, so they must be the SDK's
// numbers.
static_assert(kNoParity == NOPARITY && kOddParity == ODDPARITY && kEvenParity == EVENPARITY &&
              kMarkParity == MARKPARITY && kSpaceParity == SPACEPARITY);
static_assert(kOneStopBit == ONESTOPBIT && kOne5StopBits == ONE5STOPBITS &&
              kTwoStopBits == TWOSTOPBITS);

namespace {

HANDLE toHandle(DeviceHandle device) {
    return reinterpret_cast<HANDLE>(device);
}

OVERLAPPED* toOverlapped(Overlapped* overlapped) {
    return reinterpret_cast<OVERLAPPED*>(overlapped);
}

// A failed call leaves its reason in GetLastError, which is lastError().
bool result(BOOL ok) {
    return ok != FALSE;
}

// Each method refuses a bad handle through valid, makes one Win32 call and returns false with the
// reason left in lastError(); the overlapped calls report completion through their Overlapped's
// event.
class Win32SerialApi final : public SerialApi {
public:
    // Share mode 0 makes the open exclusive, so a second open fails; FILE_FLAG_OVERLAPPED means
    // every read and event wait must come with an Overlapped that has an event.
    DeviceHandle open(const std::string& path) override {
        HANDLE device = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        // INVALID_HANDLE_VALUE is kInvalidDevice; GetLastError tells why.
        return reinterpret_cast<DeviceHandle>(device);
    }

    bool setupQueues(DeviceHandle device, std::uint32_t inputSize,
                     std::uint32_t outputSize) override {
        return valid(device) && result(::SetupComm(toHandle(device), inputSize, outputSize));
    }

    bool setLineSettings(DeviceHandle device, const Dcb& dcb) override {
        if (!valid(device)) {
            return false;
        }
        // A local DCB filled by memcpy rather than a cast of the Dcb reference: the asserts above
        // make the bytes identical.
        DCB record;
        std::memcpy(&record, &dcb, sizeof record);
        return result(::SetCommState(toHandle(device), &record));
    }

    bool setTimeouts(DeviceHandle device, const CommTimeouts& timeouts) override {
        if (!valid(device)) {
            return false;
        }
        COMMTIMEOUTS record;
        std::memcpy(&record, &timeouts, sizeof record);
        return result(::SetCommTimeouts(toHandle(device), &record));
    }

    bool setEventMask(DeviceHandle device, std::uint32_t mask) override {
        // A wait this ends completes when the driver gets to it: its owner waits for that.
        return valid(device) && result(::SetCommMask(toHandle(device), mask));
    }

    bool startEventWait(DeviceHandle device, std::uint32_t* mask, Overlapped* overlapped) override {
        if (!valid(device)) {
            return false;
        }
        // The caller's mask is reinterpreted as the DWORD that WaitCommEvent writes, which needs
        // the two to have the same width.
        static_assert(sizeof(std::uint32_t) == sizeof(DWORD));
        DWORD* events = reinterpret_cast<DWORD*>(mask);
        // On an overlapped handle, TRUE means an event was already waiting and the mask is filled
        // now; FALSE with ERROR_IO_PENDING means it fills in later.
        if (::WaitCommEvent(toHandle(device), events, toOverlapped(overlapped))) {
            // Completed at once: the completion signal is set as for a pending wait's end,
            // so that the caller waits on it the same way.
            ::SetEvent(toHandle(overlapped->hEvent));
            return true;
        }
        return result(FALSE);  // ERROR_IO_PENDING when it goes on
    }

    bool queryStatus(DeviceHandle device, std::uint32_t* errors, ComStat* stat) override {
        if (!valid(device)) {
            return false;
        }
        DWORD pending = 0;
        COMSTAT record{};
        if (!::ClearCommError(toHandle(device), &pending, &record)) {
            return result(FALSE);
        }
        if (errors) {
            *errors = pending;
        }
        if (stat) {
            // COMSTAT's bit fields share its first DWORD; that word is copied as it is into Flags,
            // bit for bit.
            std::memcpy(&stat->Flags, &record, sizeof stat->Flags);  // the bit fields' word
            stat->cbInQue = record.cbInQue;
            stat->cbOutQue = record.cbOutQue;
        }
        return true;
    }

    bool modemStatus(DeviceHandle device, std::uint32_t* status) override {
        if (!valid(device)) {
            return false;
        }
        DWORD lines = 0;
        if (!::GetCommModemStatus(toHandle(device), &lines)) {
            return result(FALSE);
        }
        if (status) {
            *status = lines;
        }
        return true;
    }

    bool startRead(DeviceHandle device, void* buffer, std::uint32_t count, std::uint32_t* read,
                   Overlapped* overlapped) override {
        if (!valid(device)) {
            return false;
        }
        DWORD done = 0;
        // TRUE means the bytes are already in the buffer and `read` holds their count; a pending
        // read leaves `read` alone, and the count comes later from transferResult.
        if (::ReadFile(toHandle(device), buffer, count, &done, toOverlapped(overlapped))) {
            if (read) {
                *read = done;
            }
            ::SetEvent(toHandle(overlapped->hEvent));
            return true;
        }
        return result(FALSE);  // ERROR_IO_PENDING when it goes on
    }

    bool transferResult(DeviceHandle device, Overlapped* overlapped, std::uint32_t* transferred,
                        bool wait) override {
        if (!valid(device)) {
            return false;
        }
        DWORD count = 0;
        // With wait false, a transfer still running fails here with ERROR_IO_INCOMPLETE; with wait
        // true, the call blocks until it ends.
        if (!::GetOverlappedResult(toHandle(device), toOverlapped(overlapped), &count, wait)) {
            return result(FALSE);
        }
        if (transferred) {
            *transferred = count;
        }
        return true;
    }

    bool purge(DeviceHandle device, std::uint32_t flags) override {
        return valid(device) && result(::PurgeComm(toHandle(device), flags));
    }

    bool cancelTransfer(DeviceHandle device, Overlapped* overlapped) override {
        // Only the transfer started with this Overlapped is cancelled; its end is still reported
        // through transferResult, with ERROR_OPERATION_ABORTED.
        return valid(device) && result(::CancelIoEx(toHandle(device), toOverlapped(overlapped)));
    }

    bool close(DeviceHandle device) override {
        // A refused handle returns false with ERROR_INVALID_HANDLE rather than reaching
        // CloseHandle.
        return valid(device) && result(::CloseHandle(toHandle(device)));
    }

private:
    // The closed port's handle is INVALID_HANDLE_VALUE, which Win32 also takes for the
    // process itself: refuse it before it reaches a call.
    static bool valid(DeviceHandle device) {
        // Zero is refused as well, so a handle that was never opened fails the same way as a
        // closed one, with the same error a bad handle gets from Win32.
        if (device == kInvalidDevice || device == 0) {
            ::SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        return true;
    }
};

}  // namespace

// One function-local instance serves every caller; it has no fields, so sharing it across threads
// shares no state, and C++ initialises it once even on concurrent first calls.
SerialApi& nativeSerialApi() {
    static Win32SerialApi api;
    return api;
}

}  // namespace platform
