// The serial component on the Linux kernel's own 8250 driver, inside a virtual machine:
// ttyS1 is fed through a telnet socket (data, breaks), ttyS2 (COM3, as the program uses it)
// through a host tty whose modem lines the host sets, ttyS4 is a PCI card that the host
// pulls out. The host is asked through HostLink.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "support/Descriptors.h"
#include "support/PortBehaviour.h"
#include "uart/GuestSupport.h"
#include "uart/HostLink.h"

namespace {

using Clock = std::chrono::steady_clock;

class OnTheUart : public OnAGuestPort {
protected:
    void TearDown() override {
        port.SetConnected(false);
        HostLink::instance().setLines("");
    }
};

// Pulses of a few of the back end's samples (it reads the host's lines every 10 ms): each is
// reported, on its own, by the line's counter or its level.
TEST_F(OnTheUart, AShortPulseOnALineIsStillReported) {
    openWithTheSystemsSettings("/dev/ttyS2");
    HostLink& host = HostLink::instance();
    constexpr int kPulses = 8;
    for (int i = 0; i < kPulses; ++i) {
        const auto before = seen.entries.size();
        host.pulse("DSR", 25);
        EXPECT_TRUE(serveUntil([&] { return seen.entries.size() > before; }, 2000))
            << "pulse " << i << " not reported";
    }
    settle();
    EXPECT_GE(seen.count("DSR on") + seen.count("DSR off"), kPulses);
}

TEST_F(OnTheUart, ARingReachesOnRingAndAnLsRingLampAtItsEnd) {
    openWithTheSystemsSettings("/dev/ttyS2");
    HeadlessLed ring;
    ring.SetLedSignal(lsRing);
    ring.SetComPort(&port);
    HostLink& host = HostLink::instance();
    host.setLines("RING");
    settle();
    // An 8250 counts a ring on RI's trailing edge.
    EXPECT_FALSE(seen.has("Ring"));
    host.setLines("");
    ASSERT_TRUE(serveUntil([&] { return seen.has("Ring"); }));
    EXPECT_TRUE(seen.has("link Ring"));
    EXPECT_EQ(ring.State(), lsOn);
    settle();
    EXPECT_EQ(seen.count("Ring"), 1);
}

TEST_F(OnTheUart, ABreakGivesOnBreakAndCeBreakAndNoDataByte) {
    openWithTheSystemsSettings("/dev/ttyS1");
    std::string read;
    port.OnRxChar = [&](TObject*, std::int32_t) {
        std::string text;
        port.ReadText(text, 10000);
        read += text;
    };
    HostLink& host = HostLink::instance();
    host.send(1, "ab");
    ASSERT_TRUE(serveUntil([&] { return read == "ab"; }));
    host.sendBreak(1);
    ASSERT_TRUE(serveUntil([&] { return seen.has("Break"); }));
    host.send(1, "cd");
    ASSERT_TRUE(serveUntil([&] { return read.size() >= 4; }));
    settle();
    EXPECT_EQ(read, "abcd");  // no NUL for the break
    EXPECT_EQ(seen.count("Break"), 1);
    EXPECT_TRUE(seen.has("Error break"));
    EXPECT_FALSE(seen.has("RxFlag"));
}

TEST_F(OnTheUart, TheControlLinesAreWhatControlDtrAndControlRtsSay) {
    struct Case {
        TDTRFlowControl dtr;
        TRTSFlowControl rts;
        const char* expected;
    };
    const Case cases[] = {
        {dtrDisable, rtsDisable, ""},  // the system's settings
        {dtrEnable, rtsDisable, "DTR"},
        {dtrDisable, rtsEnable, "RTS"},
        {dtrEnable, rtsEnable, "DTR RTS"},
    };
    openWithTheSystemsSettings("/dev/ttyS2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        port.FlowControl().SetControlDTR(c.dtr);
        port.FlowControl().SetControlRTS(c.rts);
        // The host's back end passes them on at its next look.
        std::string lines;
        for (int i = 0; i < 50 && (lines = HostLink::instance().controlLines()) != c.expected;
             ++i) {
            settle(20);
        }
        EXPECT_EQ(lines, c.expected);
    }
}

// The last test: the card is gone afterwards.
TEST_F(OnTheUart, ZzThePciPortPulledOutWhileOpenClosesItselfAtOnceAndQuietly) {
    openWithTheSystemsSettings("/dev/ttyS4");
    const double cpuBefore = cpuSeconds();
    const auto pulled = Clock::now();
    HostLink::instance().unplug();
    ASSERT_TRUE(serveUntil([&] { return !port.Connected(); }, 10000));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pulled);
    EXPECT_LT(took.count(), 1000);
    EXPECT_TRUE(seen.has("AfterClose"));
    EXPECT_TRUE(seen.has("link closed"));
    // Nothing spins on the dead device, before the close or after it.
    settle(1000);
    EXPECT_LT(cpuSeconds() - cpuBefore, 0.2);
    RecordProperty("unplug_to_close_ms", static_cast<int>(took.count()));
    std::printf("unplug to close: %lld ms\n", static_cast<long long>(took.count()));
}

// The shared behaviours on ttyS2, which the host feeds through a tty of its own.
class UartLine : public PortLine {
public:
    std::string PortName() const override { return "/dev/ttyS2"; }
    void Send(std::string_view bytes, int /*charactersPerSecond*/) override {
        HostLink::instance().send(2, bytes);  // the UART paces them itself
    }
    bool SetLines(const std::string& names) override {
        HostLink::instance().setLines(names);
        return true;
    }
};

const PortRig kUart8250Rig =
    PortRig{"ttyS2", [] { return std::make_unique<UartLine>(); }, "/dev/ttyS9",
            [] { return static_cast<std::uintptr_t>(openDescriptorCount()); }, 100};

INSTANTIATE_TEST_SUITE_P(Uart8250, PortBehaviour, ::testing::Values(kUart8250Rig), RigName);
INSTANTIATE_TEST_SUITE_P(Uart8250, PortModemLines, ::testing::Values(kUart8250Rig), RigName);

}  // namespace
