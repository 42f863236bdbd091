// The serial component on the kernel's USB serial driver, inside the virtual machine: QEMU's
// FTDI adapter on an xHCI controller, the guest's ftdi_sio. The port is named as a lab names
// it: the stored settings say COM3 and CPORT_DEVICE_COM3 gives the adapter's stable name,
// which udev makes under /dev/serial/by-id/. The host plugs the adapter in and pulls it out
// (HostLink); the guest starts without it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include "platform/LastError.h"
#include "result/ResultInterface.h"
#include "support/Descriptors.h"
#include "support/PortBehaviour.h"
#include "uart/GuestSupport.h"
#include "uart/HostLink.h"

namespace {

using Clock = std::chrono::steady_clock;

// The host gives the adapter the serial number SELTO1.
constexpr const char* kStableName = "/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_SELTO1-if00-port0";
// Enumeration and udev under software emulation, on a busy host.
constexpr int kDeviceLimitMs = 60000;
// What the program waits in OnRxChar for the rest of a block.
constexpr std::chrono::milliseconds kBlockWait = TResultInterface::kBlockWait;

bool exists(const char* path) {
    return ::access(path, F_OK) == 0;
}

// The kernel's device behind a name ("/dev/ttyUSB0"), or "" when there is none.
std::string nodeOf(const char* path) {
    char resolved[PATH_MAX];
    return ::realpath(path, resolved) ? std::string(resolved) : std::string();
}

// The driver's change counters, through a second handle of the device.
bool driverCounters(serial_icounter_struct& counters) {
    const int fd = ::open(kStableName, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool kept = ::ioctl(fd, TIOCGICOUNT, &counters) == 0;
    ::close(fd);
    return kept;
}

class OnTheUsbAdapter : public OnAGuestPort {
protected:
    void SetUp() override { ::setenv("CPORT_DEVICE_COM3", kStableName, 1); }
    void TearDown() override {
        port.SetConnected(false);
        ::unsetenv("CPORT_DEVICE_COM3");
        HostLink::instance().setLines("");
    }
    // The adapter plugged in, once udev has given it its stable name.
    [[nodiscard]] static bool plugIn() {
        HostLink::instance().plugAdapter();
        return serveUntil([] { return exists(kStableName); }, kDeviceLimitMs);
    }
    // The adapter pulled out, once its stable name has gone.
    [[nodiscard]] static bool pullOut() {
        HostLink::instance().unplugAdapter();
        return serveUntil([] { return !exists(kStableName); }, kDeviceLimitMs);
    }
    // OnRxChar reads what has come, at once.
    void readEachReport(std::string& read) {
        port.OnRxChar = [this, &read](TObject*, std::int32_t) {
            std::string text;
            port.ReadText(text, 10000);
            read += text;
        };
    }
    bool receive(const std::string& block, std::string& read) {
        read.clear();
        HostLink::instance().send(HostLink::kUsbAdapter, block);
        return serveUntil([&] { return read.size() >= block.size(); }, 20000);
    }
};

// First: the guest started without the adapter, as the program may start before it is in.
TEST_F(OnTheUsbAdapter, AnAdapterPluggedInAfterTheStartOpensUnderItsStableName) {
    ASSERT_TRUE(pullOut());
    useTheSystemsSettings();
    try {
        port.SetConnected(true);
        ADD_FAILURE() << "opened without the adapter";
    } catch (const EComPort& e) {
        EXPECT_EQ(e.SystemError(), ENOENT);
        EXPECT_TRUE(platform::isDeviceUnavailableError(e.SystemError()));
    }
    EXPECT_FALSE(port.Connected());
    ASSERT_TRUE(plugIn());
    port.SetConnected(true);
    ASSERT_TRUE(port.Connected());
    std::string read;
    readEachReport(read);
    const std::string block = aBlock();
    ASSERT_TRUE(receive(block, read)) << read.size();
    EXPECT_EQ(read, block);
}

std::string linesOf(TLineSignals lines) {
    static const std::pair<TLineSignal, const char*> kNames[] = {
        {CTS, "CTS"}, {DSR, "DSR"}, {RLSD, "RLSD"}, {Ring, "RING"}};
    std::string names;
    for (const auto& [line, name] : kNames) {
        if (lines.Contains(line)) {
            names += names.empty() ? name : std::string(" ") + name;
        }
    }
    return names;
}

// The last report of `line` ("CTS", ...) in the record: "on", "off", or "" for none.
std::string lastReport(const Seen& seen, const std::string& line) {
    std::string state;
    for (const std::string& entry : seen.entries) {
        if (entry == line + " on" || entry == line + " off") {
            state = entry.substr(line.size() + 1);
        }
    }
    return state;
}

// QEMU's adapter sends its line status only in front of data (a real FTDI chip sends it every
// few milliseconds, data or not): each change here goes with a byte. The driver's status
// request reads the lines as they are at once; its counters count a change when the status
// comes. (What reaches the handlers, links and lamps is the shared suite's.)
TEST_F(OnTheUsbAdapter, ModemLinesAreReadLiveAndTheDriversCountersMoveOnceAChange) {
    ASSERT_TRUE(plugIn());
    openWithTheSystemsSettings();
    std::string read;
    readEachReport(read);
    serial_icounter_struct before{};
    ASSERT_TRUE(driverCounters(before)) << "the driver keeps no change counters";
    seen.entries.clear();  // the open's own report of the lines
    HostLink& host = HostLink::instance();
    host.setLines("CTS DSR");
    EXPECT_EQ(linesOf(port.ReadLineSignals()), "CTS DSR");
    host.send(HostLink::kUsbAdapter, "1");
    ASSERT_TRUE(serveUntil([&] { return seen.has("CTS on") && seen.has("DSR on"); })) << seen.all();
    host.setLines("DSR RLSD");
    host.send(HostLink::kUsbAdapter, "2");
    ASSERT_TRUE(serveUntil([&] { return seen.has("RLSD on") && seen.has("CTS off"); }))
        << seen.all();
    // The carrier's drop hangs up a port that minds it (no CLOCAL); this one stays open.
    host.setLines("");
    host.send(HostLink::kUsbAdapter, "3");
    ASSERT_TRUE(serveUntil([&] { return seen.has("DSR off") && seen.has("RLSD off"); }))
        << seen.all();
    ASSERT_TRUE(serveUntil([&] { return read == "123"; })) << read;
    settle();
    EXPECT_TRUE(port.Connected());
    for (const char* line : {"CTS", "DSR", "RLSD"}) {
        EXPECT_EQ(lastReport(seen, line), "off") << line << ": " << seen.all();
    }
    serial_icounter_struct after{};
    ASSERT_TRUE(driverCounters(after));
    EXPECT_EQ(after.cts - before.cts, 2);
    EXPECT_EQ(after.dsr - before.dsr, 2);
    EXPECT_EQ(after.dcd - before.dcd, 2);
}

// A look at the lines between a change and the adapter's next status (here: new settings
// make the watcher look; on a real chip any look within its status interval does) sees the
// new level, and the counter moves when the status comes: one change, reported once.
TEST_F(OnTheUsbAdapter, ALineChangeSeenBeforeTheAdaptersStatusIsReportedOnce) {
    ASSERT_TRUE(plugIn());
    openWithTheSystemsSettings();
    std::string read;
    readEachReport(read);
    settle();
    seen.entries.clear();
    HostLink& host = HostLink::instance();
    host.setLines("CTS");
    port.FlowControl().SetControlDTR(dtrEnable);
    ASSERT_TRUE(serveUntil([&] { return seen.has("CTS on"); })) << seen.all();
    host.send(HostLink::kUsbAdapter, "1");
    ASSERT_TRUE(serveUntil([&] { return read == "1"; })) << read;
    settle(1000);
    EXPECT_EQ(seen.count("CTS on"), 1) << seen.all();
}

// Between blocks; a second handle on the device is held meanwhile, as another program that
// has not let go of it yet would hold it.
TEST_F(OnTheUsbAdapter, PulledOutBetweenBlocksClosesQuietlyAndOpensAgainWhenBack) {
    ASSERT_TRUE(plugIn());
    openWithTheSystemsSettings();
    std::string read;
    readEachReport(read);
    const std::string first = aBlock(1200, "FIRST");
    ASSERT_TRUE(receive(first, read));
    EXPECT_EQ(read, first);
    const std::string before = nodeOf(kStableName);
    const int held = ::open(kStableName, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held, 0);

    const double cpuBefore = cpuSeconds();
    const auto pulled = Clock::now();
    ASSERT_TRUE(pullOut());
    ASSERT_TRUE(serveUntil([&] { return !port.Connected(); }, 10000));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pulled);
    EXPECT_TRUE(seen.has("AfterClose"));
    EXPECT_TRUE(seen.has("link closed"));
    settle(1000);
    const double cpu = cpuSeconds() - cpuBefore;
    EXPECT_LT(cpu, 0.2);  // nothing spins on the dead device

    ASSERT_TRUE(plugIn());
    const std::string after = nodeOf(kStableName);
    port.SetConnected(true);
    ASSERT_TRUE(port.Connected());
    const std::string second = aBlock(1200, "SECOND");
    ASSERT_TRUE(receive(second, read));
    EXPECT_EQ(read, second);
    ::close(held);
    // The old device's number is still taken: the kernel names the adapter anew.
    EXPECT_NE(after, before);
    std::printf("unplug to close: %lld ms (CPU %.3f s); %s while held, then %s\n",
                static_cast<long long>(took.count()), cpu, before.c_str(), after.c_str());
}

// The far side sends part of a block at the line's pace (9600 bit/s, about a millisecond a
// byte); the adapter goes a second after the first byte, while the program's handler still
// waits for the rest of the block.
TEST_F(OnTheUsbAdapter, PulledOutMidBlockTheBytesThatCameAreStillRead) {
    ASSERT_TRUE(plugIn());
    openWithTheSystemsSettings();
    std::string read;
    int reports = 0;
    readAsTheProgramDoes(read, reports, kBlockWait);
    serial_icounter_struct start{};
    ASSERT_TRUE(driverCounters(start));
    const std::string part = aBlock(700);
    std::atomic<bool> pulled{false};
    std::thread farSide([&] {
        HostLink& host = HostLink::instance();
        const auto first = Clock::now();
        constexpr std::size_t kChunk = 32;
        for (std::size_t at = 0; at < part.size(); at += kChunk) {
            host.send(HostLink::kUsbAdapter, part.substr(at, kChunk));
            std::this_thread::sleep_until(first + std::chrono::milliseconds(at + kChunk));
        }
        // All of it in the driver's hands (its counter) before the adapter goes.
        serial_icounter_struct now{};
        for (int i = 0;
             i < 1000 && driverCounters(now) && now.rx - start.rx < static_cast<int>(part.size());
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_until(first + std::chrono::seconds(1));
        host.unplugAdapter();
        pulled = true;
    });
    const bool closed = serveUntil([&] { return pulled && !port.Connected(); }, 20000);
    farSide.join();
    serveUntil([] { return !exists(kStableName); }, kDeviceLimitMs);
    ASSERT_TRUE(closed);
    EXPECT_EQ(read, part) << read.size() << " of " << part.size() << " bytes; " << seen.all();
    EXPECT_TRUE(seen.has("AfterClose"));
}

// The shared behaviours on the adapter, under its stable name.
class UsbLine : public PortLine {
public:
    UsbLine() {
        HostLink::instance().plugAdapter();
        EXPECT_TRUE(serveUntil([] { return exists(kStableName); }, kDeviceLimitMs));
    }
    ~UsbLine() override {
        if (m_sender.joinable()) {
            m_sender.join();
        }
    }
    std::string PortName() const override { return kStableName; }
    // QEMU's adapter passes bytes on at the bus's pace, not the line's: paced bytes go in
    // small pieces, as a line at that speed would deliver them.
    void Send(std::string_view bytes, int charactersPerSecond) override {
        if (m_sender.joinable()) {
            m_sender.join();
        }
        if (charactersPerSecond <= 0) {
            HostLink::instance().send(HostLink::kUsbAdapter, bytes);
            return;
        }
        m_sender = std::thread([text = std::string(bytes), charactersPerSecond] {
            constexpr std::size_t kPiece = 16;
            const auto perPiece =
                std::chrono::microseconds(1'000'000LL * kPiece / charactersPerSecond);
            auto next = Clock::now();
            for (std::size_t at = 0; at < text.size(); at += kPiece) {
                std::this_thread::sleep_until(next);
                HostLink::instance().send(HostLink::kUsbAdapter, text.substr(at, kPiece));
                next += perPiece;
            }
        });
    }

    // QEMU's adapter sends its line status only in front of data: a byte carries each change.
    bool SetLines(const std::string& names) override {
        HostLink::instance().setLines(names);
        HostLink::instance().send(HostLink::kUsbAdapter, ".");
        return true;
    }

private:
    std::thread m_sender;
};

const PortRig kUsbAdapterRig = PortRig{
    "ftdi_sio", [] { return std::make_unique<UsbLine>(); }, "/dev/serial/by-id/usb-none-if00-port0",
    [] { return static_cast<std::uintptr_t>(openDescriptorCount()); }, 100};

INSTANTIATE_TEST_SUITE_P(UsbAdapter, PortBehaviour, ::testing::Values(kUsbAdapterRig), RigName);
INSTANTIATE_TEST_SUITE_P(UsbAdapter, PortModemLines, ::testing::Values(kUsbAdapterRig), RigName);

}  // namespace
