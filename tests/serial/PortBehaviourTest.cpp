// The port's behaviours as every rig shows them, over the rig's line: each test program that
// compiles this file instantiates the suite for its own lines (a pseudo-terminal, Wine's
// COM3, the 8250 UART and the USB adapter in the virtual machine).
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/LastError.h"
#include "result/ResultInterface.h"
#include "serial/CPort.h"
#include "support/Eventually.h"
#include "support/HeadlessLed.h"
#include "support/PortBehaviour.h"

TEST_P(PortBehaviour, EveryByteValueArrivesUnchanged) {
    port.SetEvents(TComEvents());
    port.SetConnected(true);
    std::string all;
    for (int i = 0; i < 256; ++i) {
        all += static_cast<char>(i);
    }
    // The bytes a tty takes for marks or flow control, in runs.
    all += std::string("\xFF\xFF\xFF\x00\x00\xFF\x00\x11\x13", 9);
    line->Send(all);
    ASSERT_TRUE(eventually([&] { return port.WaitingInputCount() >= int(all.size()); }))
        << "only " << port.WaitingInputCount() << " of " << all.size() << " bytes arrived";
    std::string text;
    EXPECT_EQ(port.ReadText(text, 10000), int(all.size()));
    EXPECT_EQ(text, all);
}

TEST_P(PortBehaviour, ReadWaitsAsTheTimeoutsSay) {
    port.SetEvents(TComEvents());
    port.SetConnected(true);
    TComTimeouts t;
    t.SetReadInterval(0);
    t.SetReadTotalConstant(3000);
    port.SetTimeouts(t);
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        line->Send("0123456789");
    });
    std::string text;
    EXPECT_EQ(port.ReadText(text, 10), 10);
    sender.join();
    EXPECT_EQ(text, "0123456789");
    // Fewer bytes than asked for: the total limit ends the read, which is no failure.
    t.SetReadTotalConstant(100);
    port.SetTimeouts(t);
    line->Send("abc");
    EXPECT_EQ(port.ReadText(text, 10), 3);
    EXPECT_EQ(text, "abc");
}

TEST_P(PortBehaviour, AMissingPortRaisesCodeOneWithPlatformErrorTwo) {
    port.SetPort(GetParam().missingPortName);
    try {
        port.SetConnected(true);
        FAIL() << GetParam().missingPortName << " opened";
    } catch (const EComPort& e) {
        EXPECT_EQ(e.ErrorNumber(), 1);
        EXPECT_EQ(e.SystemError(), 2);
        EXPECT_STREQ(e.what(), "Unable to open com port (win error code: 2)");
    }
    EXPECT_FALSE(port.Connected());
}

TEST_P(PortBehaviour, OperationsOnAClosedPortRaiseTheirCodes) {
    auto code = [](auto&& operation) {
        try {
            operation();
        } catch (const EComPort& e) {
            EXPECT_EQ(e.SystemError(), platform::kErrorInvalidHandle);
            return e.ErrorNumber();
        }
        return 0;
    };
    std::string text;
    char buffer[4];
    EXPECT_EQ(code([&] { port.ReadText(text, 10); }), 3);
    EXPECT_EQ(code([&] { port.ReadBuffer(buffer, 4); }), 3);
    EXPECT_EQ(code([&] { port.WaitingInputCount(); }), 10);
    EXPECT_EQ(code([&] { port.ReadLineErrors(); }), 10);
    EXPECT_EQ(code([&] { port.ReadLineSignals(); }), 11);
    EXPECT_EQ(code([&] { port.AbortTransfers(); }), 5);
}

// With the system's settings, at a 9600 bit/s line's pace, read as the program reads: the
// first characters raise OnRxChar, whose handler waits the block's wait for the rest and
// reads once.
TEST_P(PortBehaviour, ABlockOf1200BytesArrivesWholeThroughOneOnRxCharAndOneRead) {
    std::string block;
    for (int i = 0; block.size() < 1200; ++i) {
        block += "line " + std::to_string(i) + " \xDE\xFD\x01\xFF\r\n";
    }
    block.resize(1200);
    useTheSystemsSettings();
    std::vector<std::string> reads;
    std::vector<std::int32_t> counts;
    port.OnRxChar = [&](TObject*, std::int32_t count) {
        counts.push_back(count);
        std::this_thread::sleep_for(TResultInterface::kBlockWait);
        std::string text;
        port.ReadText(text, 10000);
        reads.push_back(text);
    };
    port.SetConnected(true);
    line->Send(block, 960);  // ten bit times a character
    ASSERT_TRUE(serveUntil([&] { return !reads.empty(); }, 20000));
    serveUntil([] { return false; }, 200);
    ASSERT_EQ(reads.size(), 1u) << "the block came in pieces";
    EXPECT_EQ(reads[0].size(), 1200u);
    EXPECT_EQ(reads[0], block);
    EXPECT_GE(counts[0], 1);
    EXPECT_LT(counts[0], 1200);  // raised as the first characters came, not after the block
    EXPECT_EQ(port.WaitingInputCount(), 0);
}

// Every cycle opens with monitoring, reads a byte that came and closes. (The byte is waited
// for: Wine's COM3 does not end a read of an empty queue that the timeouts say returns at
// once.)
TEST_P(PortBehaviour, OpenCloseCyclesWithMonitoringLeakNothing) {
    port.SetConnected(true);
    port.SetConnected(false);
    // The main thread's queue, which the monitoring thread hands events to, is made once for
    // the process, and what a wait on it needs at the first such wait (a close may be the
    // first, in any cycle): both made before the count.
    serveUntil([] { return false; }, 20);
    const std::uintptr_t before = GetParam().resourceMark();
    for (int i = 0; i < GetParam().openCloseCycles; ++i) {
        port.SetConnected(true);
        line->Send("x");
        ASSERT_TRUE(eventually([&] { return port.WaitingInputCount() >= 1; })) << "cycle " << i;
        std::string text;
        EXPECT_EQ(port.ReadText(text, 16), 1);
        port.SetConnected(false);
    }
    EXPECT_EQ(GetParam().resourceMark(), before);
}

TEST_P(PortModemLines, ChangesReachTheHandlersTheLinksTheLampsAndTheLineSignals) {
    std::vector<std::string> seen;
    TComLink link;
    auto record = [&](const std::string& entry) { seen.push_back(entry); };
    port.OnCTSChange = [&](TObject*, bool on) { record(on ? "CTS on" : "CTS off"); };
    port.OnDSRChange = [&](TObject*, bool on) { record(on ? "DSR on" : "DSR off"); };
    port.OnRLSDChange = [&](TObject*, bool on) { record(on ? "RLSD on" : "RLSD off"); };
    link.CtsChanged = [&](TObject*, bool on) { record(on ? "link CTS on" : "link CTS off"); };
    link.DsrChanged = [&](TObject*, bool on) { record(on ? "link DSR on" : "link DSR off"); };
    link.RlsdChanged = [&](TObject*, bool on) { record(on ? "link RLSD on" : "link RLSD off"); };
    ASSERT_TRUE(line->SetLines(""));
    useTheSystemsSettings();
    // What a rig sends to carry a change is read and let go.
    port.OnRxChar = [&](TObject*, std::int32_t) {
        std::string text;
        port.ReadText(text, 10000);
    };
    port.AttachLink(&link);
    struct Detach {
        TComPort& port;
        TComLink& link;
        ~Detach() {
            port.SetConnected(false);
            port.DetachLink(&link);
        }
    } detach{port, link};
    HeadlessLed cts;
    cts.SetLedSignal(lsCTS);
    cts.SetComPort(&port);
    port.SetConnected(true);
    serveUntil([] { return false; }, 300);
    seen.clear();  // the open's own report of the lines

    struct Step {
        const char* lines;
        TLineSignals signals;
        std::vector<std::string> reports;
        TLedState lamp;
    } steps[] = {
        {"CTS", {CTS}, {"CTS on", "link CTS on"}, lsOn},
        {"DSR RLSD",
         {DSR, RLSD},
         {"CTS off", "DSR on", "RLSD on", "link CTS off", "link DSR on", "link RLSD on"},
         lsOff},
        {"", {}, {"DSR off", "RLSD off", "link DSR off", "link RLSD off"}, lsOff},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.lines);
        ASSERT_TRUE(line->SetLines(step.lines));
        auto count = [&](const std::string& entry) {
            return std::count(seen.begin(), seen.end(), entry);
        };
        EXPECT_TRUE(serveUntil([&] {
            return std::all_of(step.reports.begin(), step.reports.end(),
                               [&](const std::string& r) { return count(r) > 0; });
        })) << ::testing::PrintToString(seen);
        serveUntil([] { return false; }, 300);
        if (GetParam().eachLineChangeOnce) {
            for (const std::string& r : step.reports) {
                EXPECT_EQ(count(r), 1) << r << " in " << ::testing::PrintToString(seen);
            }
            EXPECT_EQ(seen.size(), step.reports.size()) << ::testing::PrintToString(seen);
        }
        EXPECT_EQ(port.ReadLineSignals(), step.signals);
        EXPECT_EQ(cts.State(), step.lamp);
        seen.clear();
    }
    EXPECT_TRUE(port.Connected());
}
