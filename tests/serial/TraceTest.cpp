// The field trace: every device call the port makes, in order, one line each with its
// result, and the call's own error left for the port to see.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/LastError.h"
#include "platform/TracingSerialApi.h"
#include "platform/fake/FakeSerialApi.h"
#include "serial/CPort.h"

namespace {

// "cport <seconds> t<thread> call(args) -> result" without the time and the thread.
std::string callAndResult(const std::string& line) {
    std::size_t at = line.find(" t");
    at = line.find(' ', at + 1);
    return line.substr(at + 1);
}

std::string callName(const std::string& line) {
    const std::string rest = callAndResult(line);
    return rest.substr(0, rest.find('('));
}

TEST(Trace, EveryDeviceCallWithItsResultInOrder) {
    platform::FakeSerialApi fake;
    std::vector<std::string> lines;
    platform::TracingSerialApi traced(fake,
                                      [&](const std::string& line) { lines.push_back(line); });
    TComPort port{nullptr, &traced};
    port.SetPort("COM3");
    port.SetEvents(TComEvents());
    TComTimeouts atOnce;
    atOnce.SetReadInterval(-1);
    port.SetTimeouts(atOnce);
    port.SetConnected(true);
    fake.queueInput("abc", false);
    std::string text;
    port.ReadText(text, 10);
    port.SetConnected(false);
    fake.failOn("open", 2);
    EXPECT_THROW(port.SetConnected(true), EComPort);

    std::vector<std::string> names;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind("cport ", 0), 0u) << line;
        names.push_back(callName(line));
    }
    EXPECT_EQ(names, fake.callNames());
    auto has = [&](const std::string& wanted) {
        for (const std::string& line : lines) {
            if (callAndResult(line).rfind(wanted, 0) == 0) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(has("open(\"\\\\.\\COM3\") -> 0x")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has("setTimeouts(")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has("queryStatus(")) << ::testing::PrintToString(lines);
    EXPECT_EQ(callAndResult(lines.back()), "open(\"\\\\.\\COM3\") -> failed, error 2");
}

TEST(Trace, LeavesTheCallsOwnErrorInPlace) {
    platform::FakeSerialApi fake;
    platform::TracingSerialApi traced(fake, [](const std::string&) {
        platform::setLastError(12345);  // what writing a line may do
    });
    fake.failOn("open", 5);
    EXPECT_EQ(traced.open("\\\\.\\COM3"), platform::kInvalidDevice);
    EXPECT_EQ(platform::lastError(), 5);
}

}  // namespace
