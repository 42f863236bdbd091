/*
 * Runs the serial port component's lifecycle. Setters store a value and push the full line,
 * timeout or buffer configuration through the SerialApi, but only while the port is connected and
 * not loading. OpenPort opens the device, configures it and starts monitoring, then announces the
 * open and the current line signals. ClosePort reports the signals as off, then releases the
 * thread, the handle and any unfinished wait. A close asked for during an open, or from inside
 * this port's own dispatch, is queued on the main thread and guarded by m_alive and the generation
 * counters.
 */
#include "serial/ComPort.h"

#include <algorithm>

#include "platform/LastError.h"
#include "runtime/ApplicationHooks.h"
#include "serial/ComThread.h"

namespace {

// Indexed by TBaudRate: ApplyLineSettings reads kBaudRates[m_baudRate] for every value but
// brCustom, so the entries must follow the enumeration's order.
constexpr std::uint32_t kBaudRates[] = {0,     110,   300,   600,   1200,  2400,   4800,   9600,
                                        14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};

// Maps -1 to platform::kMaxTimeout and passes every other value to the device as it is.
std::uint32_t timeoutValue(std::int32_t value) {
    return value == -1 ? platform::kMaxTimeout : static_cast<std::uint32_t>(value);
}

}  // namespace

// A null Api selects the system's serial API. Each of the four settings objects gets its m_comPort
// pointed back at this port.
TCustomComPort::TCustomComPort(TComponent* AOwner, platform::SerialApi* Api)
    : TComponent(AOwner), m_api(Api ? Api : &platform::systemSerialApi()) {
    m_parity = std::make_unique<TComParity>();
    m_parity->m_comPort = this;
    m_flowControl = std::make_unique<TComFlowControl>();
    m_flowControl->m_comPort = this;
    m_timeouts = std::make_unique<TComTimeouts>();
    m_timeouts->m_comPort = this;
    m_buffer = std::make_unique<TComBuffer>();
    m_buffer->m_comPort = this;
}

TCustomComPort::~TCustomComPort() {
    // ClosePort can throw, for example when aborting transfers fails on a device that is not lost.
    // The catch still stops the thread and closes the handle through releaseAfterFailedClose.
    try {
        ClosePort();
    } catch (...) {
        // A destructor cannot report; the device and the thread must still be released.
        releaseAfterFailedClose();
    }
    m_buffer.reset();
    m_flowControl.reset();
    m_timeouts.reset();
    m_parity.reset();
    // Resetting m_alive expires the weak pointers held by closures queued through
    // deferOnMainThread and monitorEndedByDeviceFailure, so they return without touching the
    // destroyed port.
    m_alive.reset();
    Destroying();
    // m_links goes last, after the observers have detached their links.
}

// --- setters ---

void TCustomComPort::SetConnected(bool Value) {
    // While the component loads from its stored description, only the flag is recorded.
    // FinishLoading opens the port later if the flag was set.
    if (ComponentState().Contains(csLoading)) {
        m_connected = Value;
        return;
    }
    if (Value == m_connected) {
        return;
    }
    if (Value) {
        OpenPort();
    } else {
        ClosePort();
    }
}

// Each line setting is re-applied only when it actually changes. ApplyLineSettings itself does
// nothing unless the port is connected and not loading.
void TCustomComPort::SetBaudRate(TBaudRate Value) {
    if (Value != m_baudRate) {
        m_baudRate = Value;
        ApplyLineSettings();
    }
}

void TCustomComPort::SetCustomBaudRate(std::int32_t Value) {
    if (Value != m_customBaudRate) {
        m_customBaudRate = Value;
        ApplyLineSettings();
    }
}

void TCustomComPort::SetPort(const std::string& Value) {
    if (Value == m_port) {
        return;
    }
    m_port = Value;
    // Changing the name of an open port reopens it under the new name. Inside this port's dispatch
    // or on the monitoring thread, the close and open are queued for the main thread instead,
    // because a close there would wait on the thread that waits on the handler.
    if (m_connected && !ComponentState().Contains(csLoading)) {
        if (closeMustBeDeferred()) {
            deferOnMainThread([this] {
                ClosePort();
                OpenPort();
            });
            return;
        }
        ClosePort();
        OpenPort();
    }
}

void TCustomComPort::SetStopBits(TStopBits Value) {
    if (Value != m_stopBits) {
        m_stopBits = Value;
        ApplyLineSettings();
    }
}

void TCustomComPort::SetDataBits(TDataBits Value) {
    if (Value != m_dataBits) {
        m_dataBits = Value;
        ApplyLineSettings();
    }
}

void TCustomComPort::SetDiscardNull(bool Value) {
    if (Value != m_discardNull) {
        m_discardNull = Value;
        ApplyLineSettings();
    }
}

void TCustomComPort::SetEventChar(char Value) {
    if (Value != m_eventChar) {
        m_eventChar = Value;
        ApplyLineSettings();
    }
}

void TCustomComPort::SetSyncMethod(TSyncMethod Value) {
    if (Value == m_syncMethod) {
        return;
    }
    // Refused with CError_ConnChangeProp while open, because startMonitoring creates the message
    // window only at open time.
    if (m_connected && !ComponentState().Contains(csLoading)) {
        throw EComPort(CError_ConnChangeProp);
    }
    m_syncMethod = Value;
}

void TCustomComPort::SetBuffer(const TComBuffer& Value) {
    m_buffer->Assign(Value);
    ApplyBufferSizes();
}

void TCustomComPort::SetParity(const TComParity& Value) {
    m_parity->Assign(Value);
    ApplyLineSettings();
}

void TCustomComPort::SetTimeouts(const TComTimeouts& Value) {
    m_timeouts->Assign(Value);
    ApplyTimeoutSettings();
}

void TCustomComPort::SetFlowControl(const TComFlowControl& Value) {
    m_flowControl->Assign(Value);
    ApplyLineSettings();
}

// --- applying settings ---

bool TCustomComPort::applyAllowed() const {
    return m_connected && !ComponentState().Contains(csLoading);
}

void TCustomComPort::ApplyBufferSizes() {
    if (!applyAllowed()) {
        return;
    }
    if (!m_api->setupQueues(m_deviceHandle, static_cast<std::uint32_t>(m_buffer->InputSize()),
                            static_cast<std::uint32_t>(m_buffer->OutputSize()))) {
        // The platform's last error travels with the exception, so callers can read it through
        // EComPort::SystemError.
        throw EComPort(CError_SetupComFailed, platform::lastError());
    }
}

void TCustomComPort::ApplyTimeoutSettings() {
    if (!applyAllowed()) {
        return;
    }
    platform::CommTimeouts t;
    // Every field goes through timeoutValue, so -1 in any timeout setting becomes kMaxTimeout.
    t.ReadIntervalTimeout = timeoutValue(m_timeouts->ReadInterval());
    t.ReadTotalTimeoutMultiplier = timeoutValue(m_timeouts->ReadTotalMultiplier());
    t.ReadTotalTimeoutConstant = timeoutValue(m_timeouts->ReadTotalConstant());
    t.WriteTotalTimeoutMultiplier = timeoutValue(m_timeouts->WriteTotalMultiplier());
    t.WriteTotalTimeoutConstant = timeoutValue(m_timeouts->WriteTotalConstant());
    if (!m_api->setTimeouts(m_deviceHandle, t)) {
        throw EComPort(CError_TimeoutsFailed, platform::lastError());
    }
}

void TCustomComPort::ApplyLineSettings() {
    if (!applyAllowed()) {
        return;
    }
    namespace f = platform::dcbflag;
    const TComFlowControl& flow = *m_flowControl;
    const TComParity& parity = *m_parity;

    platform::Dcb dcb;
    // brCustom takes m_customBaudRate as it is; any other value indexes kBaudRates.
    dcb.BaudRate = m_baudRate == brCustom ? static_cast<std::uint32_t>(m_customBaudRate)
                                          : kBaudRates[m_baudRate];
    // Binary mode is always set; each of the other flags follows one parity or flow control
    // setting.
    std::uint32_t flags = f::Binary;
    if (parity.Check()) {
        flags |= f::Parity;
    }
    if (flow.OutCTSFlow()) {
        flags |= f::OutxCtsFlow;
    }
    if (flow.OutDSRFlow()) {
        flags |= f::OutxDsrFlow;
    }
    // ControlDTR indexes this table: 0 adds no bits, 1 the enable bit, 2 the handshake bit.
    // ControlRTS picks from rtsBits below in the same way, with a fourth toggle entry.
    constexpr std::uint32_t dtrBits[] = {0, f::DtrControlEnable, f::DtrControlHandshake};
    flags |= dtrBits[flow.ControlDTR()];
    if (flow.DSRSensitivity()) {
        flags |= f::DsrSensitivity;
    }
    if (flow.TxContinueOnXoff()) {
        flags |= f::TxContinueOnXoff;
    }
    if (flow.XonXoffOut()) {
        flags |= f::OutX;
    }
    if (flow.XonXoffIn()) {
        flags |= f::InX;
    }
    // A replacement character reaches the device only when parity checking and replacement are
    // both on; otherwise ErrorChar is zero.
    const bool errorChar = parity.Check() && parity.Replace();
    if (errorChar) {
        flags |= f::ErrorChar;
    }
    if (m_discardNull) {
        flags |= f::Null;
    }
    constexpr std::uint32_t rtsBits[] = {0, f::RtsControlEnable, f::RtsControlHandshake,
                                         f::RtsControlToggle};
    flags |= rtsBits[flow.ControlRTS()];
    dcb.Flags = flags;
    // Both flow limits are a quarter of the input buffer size: a 1024-byte buffer gives 256. The
    // result is truncated to 16 bits.
    const auto limit = static_cast<std::uint16_t>(m_buffer->InputSize() / 4);
    dcb.XonLim = limit;
    dcb.XoffLim = limit;
    // The data bits value is an offset from five bits: a value of 3 gives a ByteSize of 8.
    dcb.ByteSize = static_cast<std::uint8_t>(5 + m_dataBits);
    dcb.Parity = static_cast<std::uint8_t>(parity.Bits());
    dcb.StopBits = static_cast<std::uint8_t>(m_stopBits);
    dcb.XonChar = flow.XonChar();
    dcb.XoffChar = flow.XoffChar();
    dcb.ErrorChar = errorChar ? parity.ReplaceChar() : 0;
    dcb.EofChar = 0;
    dcb.EvtChar = m_eventChar;
    if (!m_api->setLineSettings(m_deviceHandle, dcb)) {
        throw EComPort(CError_SetStateFailed, platform::lastError());
    }
}

// --- opening and closing ---

void TCustomComPort::ConfigureDevice() {
    // Queue sizes come first, then line settings, then timeouts. Each step throws on its own
    // failure, which leaves the later steps unapplied.
    ApplyBufferSizes();
    ApplyLineSettings();
    ApplyTimeoutSettings();
}

void TCustomComPort::OpenDevice() {
    // The port name is put into the device namespace, so "COM1" opens \\.\COM1.
    m_deviceHandle = m_api->open("\\\\.\\" + m_port);
    if (m_deviceHandle == platform::kInvalidDevice) {
        throw EComPort(CError_OpenFailed, platform::lastError());
    }
}

void TCustomComPort::CloseDevice() {
    // A second call does nothing, because the handle is reset to kInvalidDevice after the first
    // close.
    if (m_deviceHandle != platform::kInvalidDevice) {
        m_api->close(m_deviceHandle);
        m_deviceHandle = platform::kInvalidDevice;
    }
}

namespace {

// Sets a flag for the length of a scope.
struct FlagScope {
    bool& flag;
    // The destructor clears the flag on every exit, including an exception, so m_opening and
    // m_closing never stay set after a failed open or close.
    explicit FlagScope(bool& f) : flag(f) { flag = true; }
    ~FlagScope() { flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;
};

}  // namespace

void TCustomComPort::OpenPort() {
    // An open started again from a handler during this open, such as OnBeforeOpen, returns at once
    // because m_opening is set.
    if (m_connected || m_opening) {
        return;
    }
    FlagScope opening(m_opening);
    // Drops a close request left from an earlier open before any handler can ask for a new one.
    m_closeAfterOpen = false;
    FireBeforeOpen();
    OpenDevice();
    m_deviceLost = false;
    // Set before configuring, because the Apply methods do nothing unless the port is connected.
    m_connected = true;
    try {
        ConfigureDevice();
    } catch (...) {
        // Monitoring has not started yet, so closing the handle and clearing the flag restore the
        // state from before the open.
        CloseDevice();
        m_connected = false;
        throw;
    }
    startMonitoring();
    // A close queued by an earlier open compares against this counter and does nothing once it has
    // moved on.
    ++m_openGeneration;
    try {
        afterOpenSteps();
    } catch (...) {
        // If a notification throws, a close requested during the open is still queued before the
        // exception leaves; the port itself stays open.
        closeAfterOpen();
        throw;
    }
    closeAfterOpen();
}

void TCustomComPort::closeAfterOpen() {
    if (!m_closeAfterOpen) {
        return;
    }
    m_closeAfterOpen = false;
    const std::uint64_t generation = m_openGeneration;
    deferOnMainThread([this, generation] {
        // The queued close acts only if no close-and-reopen has happened in between, since a
        // reopen increments m_openGeneration.
        if (m_openGeneration == generation) {
            ClosePort();
        }
    });
}

void TCustomComPort::ClosePort() {
    // A close already under way finishes the job; one from inside this port's own
    // handler runs when the handler has returned.
    if (!m_connected || m_closing) {
        return;
    }
    // Asked for from inside the open (a lamp that lets the main thread's queue run, a lost
    // device's own close): the open finishes first, with all its notifications.
    if (m_opening) {
        m_closeAfterOpen = true;
        return;
    }
    // On the monitoring thread or inside this port's dispatch, the close is queued rather than
    // waiting for a thread that waits on it.
    if (closeMustBeDeferred()) {
        deferOnMainThread([this] { ClosePort(); });
        return;
    }
    FlagScope closing(m_closing);
    // The signals are reported as off and OnBeforeClose fires before anything is torn down, so
    // handlers still see an open port.
    beforeCloseSteps();
    try {
        AbortTransfers();
    } catch (const EComPort& e) {
        // A device that went away refuses everything but its close: it is closed all the
        // same, so that its handle does not keep the replugged device busy.
        if (!m_deviceLost && !platform::isDeviceRemovedError(e.SystemError())) {
            throw;
        }
    }
    // The thread stops before the handle closes. The unfinished wait is released only after the
    // close has ended it.
    stopMonitoring();
    CloseDevice();
    releaseUnfinishedWait();
    m_deviceLost = false;
    // Cleared after the device is closed and before the after-close notifications, so OnAfterClose
    // sees Connected as false.
    m_connected = false;
    afterCloseSteps();
}

void TCustomComPort::FinishLoading() {
    TComponent::FinishLoading();
    if (m_connected) {
        // The flag recorded during loading is cleared first; otherwise OpenPort would return at
        // once. An open failure goes to the application's exception handling instead of out of
        // loading.
        m_connected = false;
        try {
            OpenPort();
        } catch (...) {
            ApplicationHandleException(std::current_exception());
        }
    }
}

void TCustomComPort::releaseAfterFailedClose() noexcept {
    // A failure to stop the thread is swallowed, so the handle is still closed and the state
    // returns to disconnected.
    try {
        stopMonitoring();
    } catch (...) {
    }
    CloseDevice();
    releaseUnfinishedWait();
    m_deviceLost = false;
    m_connected = false;
}

void TCustomComPort::releaseUnfinishedWait() noexcept {
    if (!m_unfinishedWait) {
        return;
    }
    // The close ends every operation on the handle, when the driver gets to it.
    if (platform::waitForSignal(m_unfinishedWait->Overlapped.hEvent, TComThread::kWaitEndMs) !=
        platform::kWaitObject0) {
        // Still the driver's: its memory and signal stay untouched for good (a few dozen
        // bytes, once for such a driver's close) rather than be written after their end.
        static_cast<void>(m_unfinishedWait.release());
        return;
    }
    m_unfinishedWait.reset();
}

void TCustomComPort::afterOpenSteps() {
    notifyLinks(&TComLink::ConnectionChanged, true);
    FireAfterOpen();
    // Each signal is read separately after OnAfterOpen, so links and handlers learn the initial
    // CTS, DSR and RLSD states. A read failure reaches OpenPort, which queues any pending close
    // and rethrows.
    const bool cts = ReadLineSignals().Contains(CTS);
    notifyLinks(&TComLink::CtsChanged, cts);
    FireCTSChange(cts);
    const bool dsr = ReadLineSignals().Contains(DSR);
    notifyLinks(&TComLink::DsrChanged, dsr);
    FireDSRChange(dsr);
    const bool rlsd = ReadLineSignals().Contains(RLSD);
    notifyLinks(&TComLink::RlsdChanged, rlsd);
    FireRLSDChange(rlsd);
}

void TCustomComPort::beforeCloseSteps() {
    notifyLinks(&TComLink::CtsChanged, false);
    notifyLinks(&TComLink::DsrChanged, false);
    notifyLinks(&TComLink::RlsdChanged, false);
    FireCTSChange(false);
    FireDSRChange(false);
    FireRLSDChange(false);
    FireBeforeClose();
}

void TCustomComPort::afterCloseSteps() {
    notifyLinks(&TComLink::ConnectionChanged, false);
    FireAfterClose();
}

// --- links ---

void TCustomComPort::AttachLink(TComLink* Link) {
    // A null link, or one already attached, throws CError_RegFailed. m_hasDataLink is recomputed
    // over all links, because CallRxChar uses it to decide whether to read the data.
    if (!Link || std::find(m_links.begin(), m_links.end(), Link) != m_links.end()) {
        throw EComPort(CError_RegFailed);
    }
    m_links.push_back(Link);
    m_hasDataLink = std::any_of(m_links.begin(), m_links.end(),
                                [](const TComLink* l) { return bool(l->DataReceived); });
}

void TCustomComPort::DetachLink(TComLink* Link) {
    auto it = std::find(m_links.begin(), m_links.end(), Link);
    // Detaching a link that was never attached also throws CError_RegFailed.
    if (it == m_links.end()) {
        throw EComPort(CError_RegFailed);
    }
    m_links.erase(it);
    m_hasDataLink = std::any_of(m_links.begin(), m_links.end(),
                                [](const TComLink* l) { return bool(l->DataReceived); });
}

// --- event raising ---

void TCustomComPort::FireAfterClose() {
    // Each Fire method calls its handler only when one is assigned; subclasses can override these
    // methods to handle the event themselves.
    if (OnAfterClose) {
        OnAfterClose(this);
    }
}
void TCustomComPort::FireAfterOpen() {
    if (OnAfterOpen) {
        OnAfterOpen(this);
    }
}
void TCustomComPort::FireBeforeClose() {
    if (OnBeforeClose) {
        OnBeforeClose(this);
    }
}
void TCustomComPort::FireBeforeOpen() {
    if (OnBeforeOpen) {
        OnBeforeOpen(this);
    }
}
void TCustomComPort::FireRxChar(std::int32_t Count) {
    if (OnRxChar) {
        OnRxChar(this, Count);
    }
}
void TCustomComPort::FireRxBuf(const char* Buffer, std::int32_t Count) {
    if (OnRxBuf) {
        OnRxBuf(this, Buffer, Count);
    }
}
void TCustomComPort::FireTxEmpty() {
    if (OnTxEmpty) {
        OnTxEmpty(this);
    }
}
void TCustomComPort::FireBreak() {
    if (OnBreak) {
        OnBreak(this);
    }
}
void TCustomComPort::FireRing() {
    if (OnRing) {
        OnRing(this);
    }
}
void TCustomComPort::FireRxFlag() {
    if (OnRxFlag) {
        OnRxFlag(this);
    }
}
void TCustomComPort::FireCTSChange(bool OnOff) {
    if (OnCTSChange) {
        OnCTSChange(this, OnOff);
    }
}
void TCustomComPort::FireDSRChange(bool OnOff) {
    if (OnDSRChange) {
        OnDSRChange(this, OnOff);
    }
}
void TCustomComPort::FireError(TComErrors Errors) {
    if (OnError) {
        OnError(this, Errors);
    }
}
void TCustomComPort::FireRLSDChange(bool OnOff) {
    if (OnRLSDChange) {
        OnRLSDChange(this, OnOff);
    }
}
void TCustomComPort::FireRx80Full() {
    if (OnRx80Full) {
        OnRx80Full(this);
    }
}
