// The Linux device model without a tty: its in-band mark decoding, its read timeouts, and
// the input it takes over a line the test plays (a pipe, whose unread bytes the test can
// count exactly and drop at a hang-up as a tty does).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/SerialApi.h"
#include "platform/posix/MarkDecoder.h"
#include "platform/posix/PosixDevice.h"
#include "platform/posix/ReadTimer.h"
#include "platform/posix/SerialLine.h"
#include "support/Pty.h"

namespace {

using platform::CommTimeouts;
using platform::kMaxTimeout;
using namespace platform::posix;

// ---- the marks a tty puts into the stream

struct Decoded final : MarkDecoder::Output {
    std::string text;
    void plain(const unsigned char* bytes, std::size_t count) override {
        text.append(reinterpret_cast<const char*>(bytes), count);
    }
    void marked(unsigned char byte) override { text += "<E:" + std::string(1, char(byte)) + ">"; }
    void breakReceived() override { text += "<BRK>"; }
};

struct MarkCase {
    const char* name;
    std::string stream;
    std::string expected;
};

TEST(MarkDecoding, EachMarkWhereverTheReadsSplitIt) {
    // The NUL byte is built with an explicit length because a string literal would stop at it;
    // both pieces are joined into streams below.
    const std::string ff(1, '\xFF'), nul(1, '\0');
    // The expected values give the rules: 0xFF 0xFF yields one data 0xFF, 0xFF 0x00 b reports b as
    // an error byte, 0xFF 0x00 0x00 is a break, and 0xFF before any other byte stays plain data.
    const std::vector<MarkCase> cases = {
        {"plain", "abc", "abc"},
        {"a data 0xFF", "a" + ff + ff + "b", "a" + ff + "b"},
        {"an error byte", "a" + ff + nul + "x" + "b", "a<E:x>b"},
        {"a break", "a" + ff + nul + nul + "b", "a<BRK>b"},
        {"0xFF before no mark", ff + "q", ff + "q"},
        {"marks back to back", ff + nul + "x" + ff + nul + nul + ff + ff, "<E:x><BRK>" + ff},
    };
    for (const MarkCase& c : cases) {
        // Whole, then cut in two at every place.
        for (std::size_t cut = 0; cut <= c.stream.size(); ++cut) {
            // A new decoder and output for each cut, so no half-read mark carries from one cut to
            // the next. Cut 0 and cut size feed the whole stream in one call beside an empty one;
            // for "a break" at cut 2 the first call ends on 0xFF, which the decoder must hold
            // until the second call.
            MarkDecoder decoder;
            Decoded out;
            const auto* bytes = reinterpret_cast<const unsigned char*>(c.stream.data());
            decoder.decode(bytes, cut, out);
            decoder.decode(bytes + cut, c.stream.size() - cut, out);
            EXPECT_EQ(out.text, c.expected) << c.name << ", cut at " << cut;
        }
    }
}

TEST(MarkDecoding, AResetForgetsAHalfReadMark) {
    MarkDecoder decoder;
    Decoded out;
    const unsigned char half[] = {'a', 0xFF, 0x00};
    decoder.decode(half, sizeof half, out);
    // Without the reset the pending 0xFF 0x00 would turn 'x' into an error byte and the text would
    // be "a<E:x>".
    decoder.reset();  // the queue was flushed
    const unsigned char next[] = {'x'};
    decoder.decode(next, 1, out);
    EXPECT_EQ(out.text, "ax");
}

// ---- when a read ends

struct TimerCase {
    const char* name;
    CommTimeouts timeouts;
    std::uint32_t count;
    // A time in milliseconds after the start.
    int lastByteMs;  // when the last byte came, -1 for none since the start
    std::uint32_t done;
    int atMs;
    bool over;
};

TEST(ReadTimeouts, WhenAReadEnds) {
    // Read from the cases, the fields run interval, multiplier, constant: an interval of
    // kMaxTimeout with no total makes a read return at once, and with both total fields at
    // kMaxTimeout a read ends on the first byte or after the constant.
    const CommTimeouts atOnce{kMaxTimeout, 0, 0};
    const CommTimeouts anyBytes{kMaxTimeout, kMaxTimeout, 100};
    // With count 5 the total is 10 x 5 + 50 = 100 ms, so the read is not over at 99 and is over at
    // 100.
    const CommTimeouts total{0, 10, 50};  // 10 ms a byte plus 50
    const CommTimeouts interval{20, 0, 0};
    // A 20 ms gap after a byte at 50 ends the read at 70, before the 300 total; a byte at 290
    // leaves the gap open until 310, so the total ends it at 300.
    const CommTimeouts both{20, 0, 300};
    const CommTimeouts none{0, 0, 0};
    const CommTimeouts endless{0, kMaxTimeout, kMaxTimeout};  // beyond any clock
    const std::vector<TimerCase> cases = {
        {"at once, empty", atOnce, 10, -1, 0, 0, true},
        {"any bytes: none yet", anyBytes, 10, -1, 0, 99, false},
        {"any bytes: one came", anyBytes, 10, 5, 1, 5, true},
        {"any bytes: empty after the constant", anyBytes, 10, -1, 0, 100, true},
        {"total: all in", total, 5, 3, 5, 3, true},
        {"total: before", total, 5, 3, 4, 99, false},
        {"total: at multiplier x count + constant", total, 5, 3, 4, 100, true},
        {"interval: not before the first byte", interval, 5, -1, 0, 10000, false},
        {"interval: within the gap", interval, 5, 50, 2, 69, false},
        {"interval: the gap passed", interval, 5, 50, 2, 70, true},
        {"interval before total", both, 5, 50, 1, 70, true},
        {"total before interval", both, 5, 290, 1, 300, true},
        {"no timeouts: until all are in", none, 5, 1, 4, 1000000, false},
        {"no timeouts: all in", none, 5, 1, 5, 1, true},
        {"a total beyond any clock is none", endless, 100000, -1, 0, 1000000000, false},
    };
    // Every case measures from this one fixed start, so the outcome depends only on the times
    // passed in and not on the real clock.
    const ReadTimer::Clock::time_point start{std::chrono::hours(1)};
    for (const TimerCase& c : cases) {
        // Each case builds its own timer; bytesCame records only the time of the last byte, and
        // over is asked with the count done so far.
        ReadTimer timer(c.timeouts, c.count, start);
        if (c.lastByteMs >= 0) {
            timer.bytesCame(start + std::chrono::milliseconds(c.lastByteMs));
        }
        EXPECT_EQ(timer.over(c.done, start + std::chrono::milliseconds(c.atMs)), c.over) << c.name;
    }
    // Only the interval-only setting reads at once; the any-bytes setting waits for its constant.
    EXPECT_TRUE(ReadTimer(atOnce, 10, start).immediate());
    EXPECT_FALSE(ReadTimer(anyBytes, 10, start).immediate());
}

// ---- input taken from a line while nobody reads it

// A line the test plays: a pipe. Its far side is the test's; a hang-up drops what the line
// still holds, as a tty's does.
class PipeLine final : public SerialLine {
public:
    PipeLine(int readFd) : m_fd(readFd) {}
    ~PipeLine() override { ::close(m_fd); }
    int pollFd() const override { return m_fd; }
    // Data gives 0 and a count; an empty nonblocking pipe (EAGAIN) gives 0 with nothing got; end
    // of file, once the far side is closed, gives EIO as a hang-up; any other failure gives errno.
    int read(void* buffer, std::size_t size, std::size_t& got) override {
        got = 0;
        const ssize_t n = ::read(m_fd, buffer, size);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return 0;
        }
        return n == 0 ? EIO : (errno == EAGAIN ? 0 : errno);
    }
    // With no marks in the stream, decode hands the bytes straight to the input.
    bool marked() const override { return false; }
    void decode(const unsigned char* bytes, std::size_t count, LineInput& input) override {
        input.received(bytes, count);
    }
    void countErrors(LineInput&) override {}
    int applySettings(const platform::Dcb&) override { return 0; }
    int modemStatus(std::uint32_t& status) override {
        status = 0;
        return 0;
    }
    void flush(bool, bool) override {}
    void watchLines(std::function<void(std::uint32_t)>) override {}
    void stopWatching() override {}

private:
    int m_fd;
};

class ModelOverALine : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        // Nonblocking, so an empty pipe makes PipeLine::read see EAGAIN and never blocks the
        // device.
        ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
        m_near = fds[0];
        m_far = fds[1];
        int error = 0;
        device = PosixDevice::over(std::make_unique<PipeLine>(m_near), error);
        ASSERT_TRUE(device) << error;
        // Immediate reads, so the read helper completes at once with what the device has queued.
        device->setTimeouts(CommTimeouts{kMaxTimeout, 0, 0});
        overlapped.hEvent = platform::createSignal(false);
    }
    void TearDown() override {
        if (device) {
            device->close();
        }
        // Returns at once if the test has already hung up.
        hangUp();
        platform::releaseSignal(overlapped.hEvent);
    }

    void send(const std::string& bytes) {
        ASSERT_EQ(::write(m_far, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // Bytes the line holds that the device has not taken.
    int unread() const {
        // Stays -1 if the ioctl fails, which no wait for a count can match.
        int n = -1;
        ::ioctl(m_near, FIONREAD, &n);
        return n;
    }
    void hangUp() {
        if (m_far < 0) {
            return;
        }
        // The pipe is drained before its writer closes, so only what the device already took
        // survives, as a tty drops its unread input at a hang-up.
        char drop[4096];
        while (::read(m_near, drop, sizeof drop) > 0) {
        }
        ::close(m_far);
        m_far = -1;
    }
    // What an immediate read gives.
    std::string read(std::uint32_t count) {
        std::string out(count, '\0');
        std::uint32_t got = 0;
        bool completed = false;
        // Any error, or a read left pending, reads as "<failed>".
        if (device->startRead(out.data(), count, &got, &overlapped, completed) != 0 || !completed) {
            return "<failed>";
        }
        out.resize(got);
        return out;
    }

    std::shared_ptr<PosixDevice> device;
    platform::Overlapped overlapped;

private:
    int m_near = -1, m_far = -1;
};

TEST_F(ModelOverALine, BytesThatCameWhileNobodyReadAreKeptThroughAHangUp) {
    send("last words");
    // Waits until the device has pulled every byte from the pipe; the hang-up then drops nothing,
    // and the later read must come from the device's own queue.
    ASSERT_TRUE(eventually([&] { return unread() == 0; })) << unread() << " bytes left unread";
    hangUp();
    EXPECT_EQ(read(64), "last words");
    // The queue is empty and the line now reports EIO.
    EXPECT_EQ(read(64), "<failed>");  // then the device is gone
}

// The monitoring thread's wait ends and a handler starts (and sleeps): nobody reads the
// line while the rest of the block comes.
TEST_F(ModelOverALine, BytesThatCameWhileAHandlerRanAreKeptThroughAHangUp) {
    device->setEventMask(platform::ev::RxChar);
    std::uint32_t mask = 0;
    platform::Overlapped wait;
    wait.hEvent = platform::createSignal(false);
    bool completed = false;
    ASSERT_EQ(device->startEventWait(&mask, &wait, completed), 0);
    // No byte has come yet, so the wait stays pending.
    ASSERT_FALSE(completed);
    send("first");
    ASSERT_EQ(platform::waitForSignal(wait.hEvent, 5000), platform::kWaitObject0);
    EXPECT_EQ(mask, platform::ev::RxChar);
    // The wait already ended on "first"; these bytes come with no wait or read under way, and the
    // device must still take them.
    send("last words");
    ASSERT_TRUE(eventually([&] { return unread() == 0; })) << unread() << " bytes left unread";
    hangUp();
    EXPECT_EQ(read(64), "firstlast words");
    platform::releaseSignal(wait.hEvent);
}

TEST_F(ModelOverALine, AFullQueueIsFilledAgainOnceAReadMakesRoom) {
    // The input queue holds 10: of 25 bytes, 10 are taken and 15 stay in the pipe. Reading 4 frees
    // room for 4 more, leaving 11 in the pipe; the hang-up drops "efghijKLMNO", so the final read
    // gives the 10 queued bytes "456789abcd".
    ASSERT_EQ(device->setupQueues(10, 10), 0);
    send("0123456789abcdefghijKLMNO");
    ASSERT_TRUE(eventually([&] { return unread() == 15; })) << unread();
    EXPECT_EQ(read(4), "0123");
    ASSERT_TRUE(eventually([&] { return unread() == 11; })) << unread();
    hangUp();
    EXPECT_EQ(read(64), "456789abcd");
}

}  // namespace
