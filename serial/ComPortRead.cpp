/*
 * Reads from an open port through m_api: it queries the driver's status and modem lines, and runs
 * reads as overlapped transfers. StartReadBuffer or StartReadText starts a read on a transfer
 * record and hands the device the caller's buffer. WaitForTransfer finishes it: it blocks on the
 * record's event, takes the byte count and tells the port's links. ReadBuffer and ReadText run
 * that pair on a transfer of their own and dispose it on every path.
 */
#include "platform/LastError.h"
#include "serial/ComPort.h"

// Returns cbInQue, the bytes the driver holds unread; the line errors the same query hands back
// are dropped here.
std::int32_t TCustomComPort::WaitingInputCount() {
    platform::ComStat stat;
    std::uint32_t errors = 0;
    if (!m_api->queryStatus(m_deviceHandle, &errors, &stat)) {
        throw EComPort(CError_ClearComFailed, platform::lastError());
    }
    return static_cast<std::int32_t>(stat.cbInQue);
}

// Each error bit the status query reports maps to one TComError; bits not tested below are
// ignored, and a clean line gives an empty set.
TComErrors TCustomComPort::ReadLineErrors() {
    platform::ComStat stat;
    std::uint32_t errors = 0;
    if (!m_api->queryStatus(m_deviceHandle, &errors, &stat)) {
        throw EComPort(CError_ClearComFailed, platform::lastError());
    }
    namespace ce = platform::ce;
    TComErrors result;
    if (errors & ce::Frame) {
        result.Include(ceFrame);
    }
    // A parity error is reported only while the port's parity setting has Check on; with Check off
    // the bit is dropped.
    if ((errors & ce::RxParity) && m_parity->Check()) {
        result.Include(ceRxParity);
    }
    if (errors & ce::Overrun) {
        result.Include(ceOverrun);
    }
    if (errors & ce::Break) {
        result.Include(ceBreak);
    }
    if (errors & ce::IoE) {
        result.Include(ceIO);
    }
    if (errors & ce::Mode) {
        result.Include(ceMode);
    }
    if (errors & ce::RxOver) {
        result.Include(ceRxOver);
    }
    if (errors & ce::TxFull) {
        result.Include(ceTxFull);
    }
    return result;
}

TLineSignals TCustomComPort::ReadLineSignals() {
    std::uint32_t status = 0;
    if (!m_api->modemStatus(m_deviceHandle, &status)) {
        throw EComPort(CError_ModemStatFailed, platform::lastError());
    }
    namespace ms = platform::ms;
    TLineSignals result;
    if (status & ms::CtsOn) {
        result.Include(CTS);
    }
    if (status & ms::DsrOn) {
        result.Include(DSR);
    }
    if (status & ms::RingOn) {
        result.Include(Ring);
    }
    if (status & ms::RlsdOn) {
        result.Include(RLSD);
    }
    return result;
}

std::int32_t TCustomComPort::StartReadBuffer(void* Buffer, std::int32_t Count,
                                             PComTransfer AsyncPtr) {
    if (!AsyncPtr) {
        throw EComPort(CError_InvalidAsync);
    }
    // The kind is set before Count is checked, so WaitForTransfer picks the read's error code even
    // for a transfer that never starts.
    AsyncPtr->TransferKind = TOperationKind::okRead;
    // A negative count would reach the device as a huge length for a small buffer.
    if (Count < 0) {
        return 0;
    }
    std::uint32_t read = 0;
    // Started is set before the call so that a read left pending is waited for; a negative Count
    // returns above with Started untouched.
    AsyncPtr->Started = true;
    if (!m_api->startRead(m_deviceHandle, Buffer, static_cast<std::uint32_t>(Count), &read,
                          &AsyncPtr->Overlapped)) {
        const int error = platform::lastError();
        // A pending read returns 0 here, since its count comes only from WaitForTransfer; any
        // other failure throws with the system error.
        if (error != platform::kErrorIoPending) {
            throw EComPort(CError_ReadFailed, error);
        }
        return 0;
    }
    return static_cast<std::int32_t>(read);
}

std::int32_t TCustomComPort::StartReadText(std::string& Str, std::int32_t Count,
                                           PComTransfer AsyncPtr) {
    // Str is sized to Count so data() has room for the read, and it must not be resized or
    // destroyed before WaitForTransfer, because the device writes into that storage. With Count 0
    // or less, Str becomes empty and nothing starts.
    Str.resize(Count > 0 ? static_cast<std::size_t>(Count) : 0);
    if (Count <= 0) {
        return 0;
    }
    return StartReadBuffer(Str.data(), Count, AsyncPtr);
}

std::int32_t TCustomComPort::WaitForTransfer(PComTransfer AsyncPtr) {
    if (!AsyncPtr) {
        throw EComPort(CError_InvalidAsync);
    }
    // Nothing was started on it: nothing to wait for, whatever state the port is in.
    if (!AsyncPtr->Started) {
        return 0;
    }
    const int failCode =
        AsyncPtr->TransferKind == TOperationKind::okRead ? CError_ReadFailed : CError_WriteFailed;
    if (platform::waitForSignal(AsyncPtr->Overlapped.hEvent, platform::kInfinite) !=
        platform::kWaitObject0) {
        throw EComPort(failCode, platform::lastError());
    }
    std::uint32_t transferred = 0;
    if (!m_api->transferResult(m_deviceHandle, &AsyncPtr->Overlapped, &transferred, false)) {
        throw EComPort(failCode, platform::lastError());
    }
    if (AsyncPtr->TransferKind == TOperationKind::okRead) {
        // The count's query also clears the pending line errors, links or none.
        if (WaitingInputCount() == 0) {
            notifyLinks(&TComLink::ReceiveActivity, false);
        }
    } else if (AsyncPtr->SentCopy) {
        notifyLinks(&TComLink::DataSent, static_cast<const char*>(AsyncPtr->SentCopy),
                    AsyncPtr->SentCopySize);
    }
    return static_cast<std::int32_t>(transferred);
}

std::int32_t TCustomComPort::ReadBuffer(void* Buffer, std::int32_t Count) {
    PComTransfer transfer = CreateTransfer();
    try {
        // The start's own count is ignored: WaitForTransfer reports the total for a pending read
        // and for one done at once.
        StartReadBuffer(Buffer, Count, transfer);
        const std::int32_t count = WaitForTransfer(transfer);
        DisposeTransfer(transfer);
        return count;
    } catch (...) {
        DisposeTransfer(transfer);
        throw;
    }
}

std::int32_t TCustomComPort::ReadText(std::string& Str, std::int32_t Count) {
    PComTransfer transfer = CreateTransfer();
    try {
        StartReadText(Str, Count, transfer);
        const std::int32_t count = WaitForTransfer(transfer);
        // Str shrinks to the bytes that arrived: with Count 64 and 10 bytes read, Str ends 10
        // long; with Count 0 it stays empty.
        Str.resize(static_cast<std::size_t>(count));
        DisposeTransfer(transfer);
        return count;
    } catch (...) {
        DisposeTransfer(transfer);
        throw;
    }
}

void TCustomComPort::AbortTransfers() {
    // One purge aborts both the device's pending writes and its pending reads; a refused purge
    // throws.
    if (!m_api->purge(m_deviceHandle, platform::purge::TxAbort | platform::purge::RxAbort)) {
        throw EComPort(CError_PurgeFailed, platform::lastError());
    }
}
