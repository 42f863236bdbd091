// When a read ends under a serial device's read timeouts, as Windows documents them:
// - interval MAXDWORD with both total values 0: at once, with whatever is queued;
// - interval and multiplier MAXDWORD with a constant between 0 and MAXDWORD: as soon as one
//   byte is there, or empty after the constant;
// - otherwise when all bytes are in, when the total (multiplier × count + constant, 0 for
//   none) has passed, or when the interval has passed since the last byte; the interval
//   counts between bytes, never before the first.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/SerialApi.h"

namespace platform::posix {

class ReadTimer {
public:
    using Clock = std::chrono::steady_clock;

    ReadTimer() = default;
    ReadTimer(const CommTimeouts& timeouts, std::uint32_t count, Clock::time_point start);

    // Returns at once with what is queued, whatever that is.
    bool immediate() const { return m_immediate; }
    // Whether a read that has `done` of its bytes is over at `now`.
    bool over(std::uint32_t done, Clock::time_point now) const;
    // The moment it will be over if no more bytes come; max() for never.
    Clock::time_point deadline(std::uint32_t done) const;
    void bytesCame(Clock::time_point now) { m_lastByte = now; }

private:
    std::uint32_t m_count = 0;
    bool m_immediate = false;
    bool m_anyBytes = false;  // over as soon as one byte is there
    Clock::time_point m_totalDeadline = Clock::time_point::max();
    std::chrono::milliseconds m_interval{0};  // 0: no gap limit
    Clock::time_point m_lastByte{};
};

}  // namespace platform::posix
