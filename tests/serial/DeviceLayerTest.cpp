// The Linux device layer through the platform's serial interface itself, where the port
// above it would hide what a direct caller meets.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "platform/LastError.h"
#include "platform/SerialApi.h"
#include "platform/Signal.h"
#include "support/Pty.h"

namespace {

namespace ev = platform::ev;

// A pty opened through the device layer, reads returning at once with what is queued, and a
// record each for an event wait and a read.
class DeviceLayerOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        device = api.open(pty.path());
        ASSERT_NE(device, platform::kInvalidDevice);
        platform::CommTimeouts atOnce;
        atOnce.ReadIntervalTimeout = platform::kMaxTimeout;
        ASSERT_TRUE(api.setTimeouts(device, atOnce));
        wait.hEvent = platform::createSignal(true);
        transfer.hEvent = platform::createSignal(true);
    }
    void TearDown() override {
        api.close(device);
        platform::releaseSignal(transfer.hEvent);
        platform::releaseSignal(wait.hEvent);
    }

    Pty pty;
    platform::SerialApi& api = platform::systemSerialApi();
    platform::DeviceHandle device = platform::kInvalidDevice;
    platform::Overlapped wait;
    platform::Overlapped transfer;
};

// A full input queue leaves the rest in the tty. A read that makes room, with no status
// query after it, must still bring the rest in for a wait pending on another thread.
TEST_F(DeviceLayerOnPty, AReadThatMakesRoomWakesAWaitOnAFullQueue) {
    ASSERT_TRUE(api.setupQueues(device, 100, 100));
    ASSERT_TRUE(api.setEventMask(device, ev::RxChar));
    pty.send(std::string(150, 'x'));

    std::uint32_t mask = 0;
    auto waitForBytes = [&] {
        mask = 0;
        if (!api.startEventWait(device, &mask, &wait) &&
            platform::lastError() != platform::kErrorIoPending) {
            return false;
        }
        return platform::waitForSignal(wait.hEvent, 5000) == platform::kWaitObject0 &&
               (mask & ev::RxChar) != 0;
    };
    ASSERT_TRUE(waitForBytes());  // the first hundred
    auto second = std::async(std::launch::async, waitForBytes);
    ASSERT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);

    char buffer[100];
    std::uint32_t read = 0;
    ASSERT_TRUE(api.startRead(device, buffer, sizeof buffer, &read, &transfer));
    EXPECT_EQ(read, 100u);
    EXPECT_TRUE(second.get());  // the other fifty came in
}

// With nothing queued a read takes the bytes straight from the tty; the event character
// among them must still be told to the next event wait.
TEST_F(DeviceLayerOnPty, BytesReadStraightFromTheTtyStillTellTheEventCharacter) {
    platform::Dcb dcb;
    dcb.BaudRate = 9600;
    dcb.Flags = platform::dcbflag::Binary;
    dcb.ByteSize = 8;
    dcb.EvtChar = '\r';
    ASSERT_TRUE(api.setLineSettings(device, dcb));
    ASSERT_TRUE(api.setEventMask(device, ev::RxChar | ev::RxFlag));
    pty.send("ab\rcd");

    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.size() < 5 && std::chrono::steady_clock::now() < until) {
        char buffer[64];
        std::uint32_t read = 0;
        ASSERT_TRUE(api.startRead(device, buffer, sizeof buffer, &read, &transfer));
        got.append(buffer, read);
    }
    EXPECT_EQ(got, "ab\rcd");

    std::uint32_t mask = 0;
    EXPECT_TRUE(api.startEventWait(device, &mask, &wait));  // at once: it already happened
    EXPECT_TRUE(mask & ev::RxFlag);
}

// Rx80Full is raised when the queue reaches 80 % of its size, once for each crossing: not at
// 79 %, not again while it stays above, again after a read took it below.
TEST_F(DeviceLayerOnPty, Rx80FullOnceForEachCrossingOfEightyPercent) {
    ASSERT_TRUE(api.setupQueues(device, 100, 100));
    ASSERT_TRUE(api.setEventMask(device, ev::RxChar | ev::Rx80Full));

    // The events of the bytes sent, once they are all queued.
    auto eventsOf = [&](std::size_t bytes, std::uint32_t queuedAfter) {
        pty.send(std::string(bytes, 'x'));
        EXPECT_TRUE(eventually([&] {
            platform::ComStat stat;
            return api.queryStatus(device, nullptr, &stat) && stat.cbInQue == queuedAfter;
        }));
        std::uint32_t mask = 0;
        if (!api.startEventWait(device, &mask, &wait) ||
            platform::waitForSignal(wait.hEvent, 0) != platform::kWaitObject0) {
            return ~0u;  // the arrivals should have completed it at once
        }
        return mask;
    };
    EXPECT_EQ(eventsOf(79, 79), ev::RxChar);
    EXPECT_EQ(eventsOf(1, 80), ev::RxChar | ev::Rx80Full);
    EXPECT_EQ(eventsOf(5, 85), ev::RxChar);
    char buffer[30];
    std::uint32_t read = 0;
    ASSERT_TRUE(api.startRead(device, buffer, sizeof buffer, &read, &transfer));
    ASSERT_EQ(read, 30u);
    EXPECT_EQ(eventsOf(24, 79), ev::RxChar);
    EXPECT_EQ(eventsOf(1, 80), ev::RxChar | ev::Rx80Full);
}

}  // namespace
