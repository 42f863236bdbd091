// The port against the model of real Windows serial drivers (the scriptable device), with
// the Win32 signals and hand-over: every way a driver is known to report an adapter removed
// by surprise, and what Windows documents where Wine differs (a second open refused, line
// events kept while no wait is pending, EV_RXCHAR for new bytes only, an abort that leaves
// the queue, reads under MAXDWORD, 0, 0, events a driver does not support, waits that end
// with no event).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/LastError.h"
#include "platform/MainThread.h"
#include "platform/fake/FakeSerialApi.h"
#include "runtime/ApplicationHooks.h"
#include "serial/CPort.h"

namespace {

using platform::FakeSerialApi;
using platform::serveMainThreadUntil;
using WaitEnd = FakeSerialApi::WaitEnd;
namespace ev = platform::ev;
namespace ms = platform::ms;

// Expected event mask for a fully supported driver; the refusal test subtracts the refused events
// from it to get the mask the port should end up with.
constexpr std::uint32_t kAllEventsMask = 0x05FF;

// Fixture that opens a TComPort named COM3 over the scriptable fake, records link transitions in
// `seen` and exceptions sent to the application handler in `reported`.
class WindowsDevice : public ::testing::Test {
protected:
    WindowsDevice() {
        port.SetPort("COM3");
        // The link's callback is the only source of the "link on" and "link off" entries that
        // tests compare against.
        link.ConnectionChanged = [this](TObject*, bool on) {
            seen.push_back(on ? "link on" : "link off");
        };
        port.AttachLink(&link);
        // Exceptions raised on the port's own threads reach the application handler instead of the
        // test; they are rethrown here so their messages can be collected.
        SetApplicationExceptionHandler([this](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                reported.push_back(e.what());
            }
        });
    }
    // Clears the handler so a later fixture never calls into this destroyed one's `reported`.
    ~WindowsDevice() override { SetApplicationExceptionHandler(nullptr); }

    void open() {
        port.SetConnected(true);
        // Returns once the port has armed its first event wait on the fake, so events raised
        // afterwards have a wait to complete.
        ASSERT_TRUE(fake.waitUntilArmed(5000));
    }

    // Serves the main thread a while longer: what must not happen has had its chance.
    static void settle() {
        // The predicate never holds, so this always runs the full 200 ms, giving late callbacks
        // time to appear.
        serveMainThreadUntil([] { return false; }, 200);
    }

    std::vector<std::string> seen;
    std::vector<std::string> reported;
    TComLink link;
    FakeSerialApi fake;
    TComPort port{nullptr, &fake};
};

// --- an adapter removed by surprise ---

struct RemovalCase {
    const char* name;
    // The error each wait ends with, and, for an Error end, the error it carries.
    int error;  // what every later call on the old handle fails with
    WaitEnd waitEnd;
    int waitError;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const RemovalCase& removal, std::ostream* out) {
    *out << removal.name;
}

// Crosses five handle errors with five ways the pending wait ends, giving 5 × 5 = 25 cases, for
// example "GenFailure_WaitEndsEmpty".
std::vector<RemovalCase> removalCases() {
    const struct {
        const char* name;
        int error;
    } errors[] = {{"AccessDenied", ERROR_ACCESS_DENIED},
                  {"BadCommand", ERROR_BAD_COMMAND},
                  {"GenFailure", ERROR_GEN_FAILURE},
                  {"DeviceNotConnected", ERROR_DEVICE_NOT_CONNECTED},
                  {"DeviceRemoved", ERROR_DEVICE_REMOVED}};
    // Static, because each case keeps only a raw pointer to its name and the strings must outlive
    // this call.
    static std::vector<std::string> names;
    std::vector<RemovalCase> cases;
    for (const auto& e : errors) {
        const struct {
            const char* name;
            WaitEnd end;
            int waitError;
        } ends[] = {{"WaitAborted", WaitEnd::Error, ERROR_OPERATION_ABORTED},
                    {"WaitFailsAlike", WaitEnd::Error, e.error},
                    {"WaitEndsWithTheLinesDrop", WaitEnd::LinesDrop, 0},
                    {"WaitEndsWithEvErr", WaitEnd::ErrorEvent, 0},
                    {"WaitEndsEmpty", WaitEnd::EmptyMask, 0}};
        for (const auto& end : ends) {
            names.push_back(std::string(e.name) + "_" + end.name);
            // The name pointer is left null here because later push_back calls may reallocate
            // `names` and invalidate earlier c_str() pointers.
            cases.push_back({nullptr, e.error, end.end, end.waitError});
        }
    }
    // Names are attached only after `names` has stopped growing, so every pointer stays valid.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        cases[i].name = names[i].c_str();
    }
    return cases;
}

class AdapterRemoved : public WindowsDevice, public ::testing::WithParamInterface<RemovalCase> {
protected:
    // Converts the parameter into the fake's removal script: the handle error, how the wait ends,
    // and the wait's error.
    FakeSerialApi::Removal removal() const {
        return {GetParam().error, GetParam().waitEnd, GetParam().waitError};
    }
};

TEST_P(AdapterRemoved, ThePortClosesItselfAndOpensAgainOnceTheAdapterIsBack) {
    port.OnAfterClose = [this](TObject*) { seen.push_back("AfterClose"); };
    std::vector<std::int32_t> counts;
    port.OnRxChar = [&](TObject*, std::int32_t n) { counts.push_back(n); };
    open();
    // Kept to check that reopening produces a fresh handle, not the old one.
    const platform::DeviceHandle first = fake.openHandle();
    seen.clear();

    fake.unplug(removal());
    // The removal is noticed on the port's side and handed to the main thread, so that thread must
    // be served before Connected() turns false.
    ASSERT_TRUE(serveMainThreadUntil([&] { return !port.Connected(); }, 5000));
    EXPECT_FALSE(fake.isOpen()) << "the removed device's handle is still held";
    EXPECT_EQ(seen, (std::vector<std::string>{"link off", "AfterClose"}));
    // gtest evaluates the streamed message only when the check fails, so front() runs only when a
    // report exists.
    EXPECT_TRUE(reported.empty()) << reported.front();
    // No receive batch should have reached the handler from the dying device.
    EXPECT_TRUE(counts.empty());

    // Not back yet: the open fails and leaves the port closed.
    EXPECT_THROW(port.SetConnected(true), EComPort);
    EXPECT_FALSE(port.Connected());

    fake.replug();
    seen.clear();
    port.SetConnected(true);
    ASSERT_TRUE(fake.waitUntilArmed(5000));
    // A fresh handle shows the old one was closed and the device opened again.
    EXPECT_NE(fake.openHandle(), first);
    EXPECT_EQ(seen, std::vector<std::string>{"link on"});
    fake.queueInput("abc");
    ASSERT_TRUE(serveMainThreadUntil([&] { return !counts.empty(); }, 5000));
    // Three queued bytes must arrive as a single batch of 3 on the new handle.
    EXPECT_EQ(counts, std::vector<std::int32_t>{3});
    EXPECT_TRUE(reported.empty());
}

INSTANTIATE_TEST_SUITE_P(EveryReportedWay, AdapterRemoved, ::testing::ValuesIn(removalCases()),
                         [](const ::testing::TestParamInfo<RemovalCase>& param) {
                             return std::string(param.param.name);
                         });

// Removal happens inside the receive handler, and the port must wait until that handler returns
// before closing.
TEST_F(WindowsDevice, AnAdapterRemovedWhileABlockIsHandledClosesThePortAfterTheHandler) {
    port.OnAfterClose = [this](TObject*) { seen.push_back("AfterClose"); };
    std::string got = "none";
    port.OnRxChar = [&](TObject*, std::int32_t) {
        // Unplugging from inside the handler means the read below runs against a device that is
        // already gone.
        fake.unplug({ERROR_DEVICE_NOT_CONNECTED, WaitEnd::Error, ERROR_OPERATION_ABORTED});
        // The block's reader finds the device gone, as the program's handler does.
        char buffer[16];
        try {
            got = std::to_string(port.ReadBuffer(buffer, sizeof buffer));
        } catch (const EComPort& e) {
            got = std::to_string(e.SystemError());
        }
    };
    open();
    seen.clear();
    fake.queueInput("block");
    ASSERT_TRUE(serveMainThreadUntil([&] { return !port.Connected(); }, 5000));
    // The read's failure carries the handle error, not an abort code.
    EXPECT_EQ(got, std::to_string(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_EQ(seen, (std::vector<std::string>{"link off", "AfterClose"}));
    EXPECT_FALSE(fake.isOpen());
    EXPECT_TRUE(reported.empty()) << reported.front();
}

TEST_F(WindowsDevice, ClosingWhileTheRemovedAdaptersWaitIsKeptByItsDriverReleasesTheHandle) {
    open();
    // The driver keeps the wait pending even after it is cancelled, so the close cannot rely on
    // the wait finishing.
    fake.ignoreCancellation(true);
    fake.unplug({ERROR_GEN_FAILURE, WaitEnd::StaysPending, 0});
    ASSERT_TRUE(fake.waitPending());
    port.SetConnected(false);  // as the window's close does
    EXPECT_FALSE(port.Connected());
    EXPECT_FALSE(fake.isOpen());
    EXPECT_FALSE(fake.waitPending());
    EXPECT_TRUE(reported.empty());
    const std::vector<std::string> names = fake.callNames();
    const auto cancel = std::find(names.begin(), names.end(), "cancelTransfer");
    ASSERT_NE(cancel, names.end());
    // The cancel must come before the close, in that order, for the handle to be released while
    // the wait is kept.
    EXPECT_NE(std::find(cancel, names.end(), "close"), names.end());
}

TEST_F(WindowsDevice, AHandleOfTheRemovedDeviceKeepsTheReplugedOneBusyUntilItIsClosed) {
    port.SetEvents(TComEvents());  // nothing notices the removal: the handle stays held
    port.SetConnected(true);
    fake.unplug({ERROR_DEVICE_REMOVED, WaitEnd::Error, ERROR_OPERATION_ABORTED});
    fake.replug();
    // Opening the path directly while the port still holds the old handle is refused, as it would
    // be for a device that is in use.
    EXPECT_EQ(fake.open("\\\\.\\COM3"), platform::kInvalidDevice);
    EXPECT_EQ(platform::lastError(), ERROR_ACCESS_DENIED);
    // Only after the port drops the stale handle can the replugged device be opened again.
    port.SetConnected(false);
    EXPECT_FALSE(fake.isOpen());
    port.SetConnected(true);
    EXPECT_TRUE(port.Connected());
}

// --- what Windows documents where Wine differs ---

TEST_F(WindowsDevice, ASecondOpenIsRefusedWithAccessDenied) {
    port.SetConnected(true);
    // A second port on the same fake and name, opened while the first still holds the device.
    TComPort second{nullptr, &fake};
    second.SetPort("COM3");
    try {
        second.SetConnected(true);
        FAIL() << "opened";
    } catch (const EComPort& e) {
        // Checks the port's own error number, the Win32 code, and the full message text.
        EXPECT_EQ(e.ErrorNumber(), 1);
        EXPECT_EQ(e.SystemError(), 5);
        EXPECT_STREQ(e.what(), "Unable to open com port (win error code: 5)");
    }
    EXPECT_FALSE(second.Connected());
}

// A DSR change raised while the CTS handler runs must be reported by the next wait, not lost.
TEST_F(WindowsDevice, ALineChangeWhileABatchIsHandledIsReportedByTheNextWait) {
    open();
    port.OnCTSChange = [&](TObject*, bool on) {
        seen.push_back(on ? "CTS on" : "CTS off");
        // No wait is pending now: the device keeps the change for the next one, which
        // then completes at once.
        fake.setModemStatus(ms::CtsOn | ms::DsrOn);
        fake.raiseEvents(ev::Dsr);
    };
    port.OnDSRChange = [&](TObject*, bool on) { seen.push_back(on ? "DSR on" : "DSR off"); };
    seen.clear();
    fake.setModemStatus(ms::CtsOn);
    fake.raiseEvents(ev::Cts);
    ASSERT_TRUE(serveMainThreadUntil([&] { return seen.size() >= 2; }, 5000));
    EXPECT_EQ(seen, (std::vector<std::string>{"CTS on", "DSR on"}));
    // Handlers capture locals by reference, so they are cleared before those locals go out of
    // scope.
    port.OnCTSChange = nullptr;
    port.OnDSRChange = nullptr;
}

TEST_F(WindowsDevice, BytesAHandlerLeavesQueuedAreNotReportedAgain) {
    open();
    std::vector<std::int32_t> counts;
    port.OnRxChar = [&](TObject*, std::int32_t n) { counts.push_back(n); };
    fake.queueInput("12345");
    ASSERT_TRUE(serveMainThreadUntil([&] { return !counts.empty(); }, 5000));
    // After settling, still exactly one batch of 5: bytes left queued by the handler must not be
    // reported again.
    settle();
    EXPECT_EQ(counts, std::vector<std::int32_t>{5});
    fake.queueInput("6");
    ASSERT_TRUE(serveMainThreadUntil([&] { return counts.size() == 2; }, 5000));
    // The next batch reports only the newly arrived byte, so the count is 6 in total and not 5
    // again.
    EXPECT_EQ(counts.back(), 6);
    port.OnRxChar = nullptr;
}

TEST_F(WindowsDevice, AReceiveBatchPendingAtTheCloseStillFindsItsBytes) {
    open();
    port.OnRxChar = [&](TObject*, std::int32_t n) {
        seen.push_back("RxChar " + std::to_string(n) + (port.Connected() ? " (connected)" : ""));
    };
    port.OnBeforeClose = [&](TObject*) { seen.push_back("BeforeClose"); };
    seen.clear();
    fake.queueInput("xy");
    // Waits until the batch has been queued for the main thread but not yet served, so the close
    // happens while it is pending.
    ASSERT_EQ(platform::waitForSignal(platform::mainThreadQueue().workSignal(), 5000),
              platform::kWaitObject0);
    port.SetConnected(false);
    // The pending batch runs during the close, after BeforeClose and while the port still reports
    // itself connected, before the link goes off.
    EXPECT_EQ(seen, (std::vector<std::string>{"BeforeClose", "RxChar 2 (connected)", "link off"}));
}

TEST_F(WindowsDevice, TheAbortEndsAPendingReadAndLeavesTheQueue) {
    port.SetEvents(TComEvents());
    port.Timeouts().SetReadInterval(0);  // a read waits for all its bytes
    port.SetConnected(true);
    // A caller-owned transfer, released by DisposeTransfer once the abort has been observed.
    PComTransfer transfer = CreateTransfer();
    char buffer[8];
    // An asynchronous start returns 0 bytes at first; the read then stays pending at the fake.
    EXPECT_EQ(port.StartReadBuffer(buffer, sizeof buffer, transfer), 0);
    ASSERT_TRUE(fake.readPending());
    port.AbortTransfers();
    try {
        port.WaitForTransfer(transfer);
        ADD_FAILURE() << "the aborted read succeeded";
    } catch (const EComPort& e) {
        EXPECT_EQ(e.ErrorNumber(), 3);
        EXPECT_EQ(e.SystemError(), ERROR_OPERATION_ABORTED);
    }
    DisposeTransfer(transfer);

    fake.queueInput("abc");
    // A second abort with no read pending must leave the three received bytes in the input queue.
    port.AbortTransfers();
    EXPECT_EQ(port.WaitingInputCount(), 3);
}

TEST_F(WindowsDevice, AReadUnderMaxdwordZeroZeroReturnsAtOnceEvenWithNothing) {
    port.SetEvents(TComEvents());
    port.SetConnected(true);
    char buffer[8];
    // Returns 0 immediately with nothing queued and leaves no read pending.
    EXPECT_EQ(port.ReadBuffer(buffer, sizeof buffer), 0);
    EXPECT_FALSE(fake.readPending());
    fake.queueInput("ab");
    EXPECT_EQ(port.ReadBuffer(buffer, sizeof buffer), 2);
}

TEST_F(WindowsDevice, EventsTheDriverRefusesAreLeftOutAndThePortStaysOpen) {
    const std::uint32_t unsupported = ev::Rx80Full | ev::Ring | ev::Break;
    // The fake fails any mask containing these events with ERROR_INVALID_PARAMETER.
    fake.refuseEvents(unsupported, ERROR_INVALID_PARAMETER);
    port.OnAfterClose = [this](TObject*) { seen.push_back("AfterClose"); };
    std::vector<std::int32_t> counts;
    port.OnRxChar = [&](TObject*, std::int32_t n) { counts.push_back(n); };
    open();
    EXPECT_EQ(fake.eventMask(), kAllEventsMask & ~unsupported);
    fake.queueInput("abc");
    ASSERT_TRUE(serveMainThreadUntil([&] { return !counts.empty(); }, 5000));
    settle();
    EXPECT_TRUE(port.Connected());
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "AfterClose"), 0);
    const std::vector<std::string> names = fake.callNames();
    // A single open shows that the refused events did not cause the port to close and reopen.
    EXPECT_EQ(std::count(names.begin(), names.end(), "open"), 1);
    EXPECT_TRUE(reported.empty());
}

TEST_F(WindowsDevice, WaitsThatEndWithNoEventAreNotHandedOver) {
    int batches = 0;
    port.OnRxChar = [&](TObject*, std::int32_t) { ++batches; };
    open();
    // The main thread serves nothing meanwhile: a batch handed over would hold the loop,
    // and no new wait would be armed.
    for (int i = 0; i < 5; ++i) {
        // Each empty completion must lead straight to a new armed wait without the main thread
        // being served.
        fake.completeWaitEmpty();
        ASSERT_TRUE(fake.waitUntilArmed(5000)) << "after empty completion " << i;
    }
    // With a zero timeout, this shows that none of the five empty completions queued any work for
    // the main thread.
    EXPECT_EQ(platform::waitForSignal(platform::mainThreadQueue().workSignal(), 0),
              platform::kWaitTimeout);
    fake.queueInput("z");
    // A real byte still produces exactly one batch after all the empty completions.
    ASSERT_TRUE(serveMainThreadUntil([&] { return batches == 1; }, 5000));
    EXPECT_TRUE(port.Connected());
}

}  // namespace
