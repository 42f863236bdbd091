/*
 * Turns a device's read timeouts, taken once when a read starts, into one of three cases and a
 * fixed total deadline; over() and deadline() then judge the read by its bytes done and the time
 * of its last byte.
 */
#include "platform/posix/ReadTimer.h"

#include <algorithm>

namespace platform::posix {

namespace {
// A total read time beyond this (about 35 years) is no limit; the clock could not hold it.
constexpr std::uint64_t kLongestTotalMs = std::uint64_t{1} << 40;
}  // namespace

ReadTimer::ReadTimer(const CommTimeouts& t, std::uint32_t count, Clock::time_point start)
    : m_count(count), m_lastByte(start) {
    m_immediate = t.ReadIntervalTimeout == kMaxTimeout && t.ReadTotalTimeoutMultiplier == 0 &&
                  t.ReadTotalTimeoutConstant == 0;
    m_anyBytes = t.ReadIntervalTimeout == kMaxTimeout &&
                 t.ReadTotalTimeoutMultiplier == kMaxTimeout && t.ReadTotalTimeoutConstant > 0 &&
                 t.ReadTotalTimeoutConstant < kMaxTimeout;
    if (m_anyBytes) {
        m_totalDeadline = start + std::chrono::milliseconds(t.ReadTotalTimeoutConstant);
        return;
    }
    // The product is taken in 64 bits so it cannot overflow: multiplier 10, constant 100, count 5
    // gives 150 ms; a total of 0 leaves the deadline at max(), no limit.
    const std::uint64_t total =
        std::uint64_t{t.ReadTotalTimeoutMultiplier} * count + t.ReadTotalTimeoutConstant;
    if (total > 0 && total < kLongestTotalMs) {
        m_totalDeadline =
            start + std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(total));
    }
    // An interval of MAXDWORD outside the two special cases sets no gap limit, leaving m_interval
    // at 0.
    if (t.ReadIntervalTimeout != kMaxTimeout) {
        m_interval = std::chrono::milliseconds(t.ReadIntervalTimeout);
    }
}

bool ReadTimer::over(std::uint32_t done, Clock::time_point now) const {
    return m_immediate || done == m_count || (m_anyBytes && done > 0) || now >= deadline(done);
}

ReadTimer::Clock::time_point ReadTimer::deadline(std::uint32_t done) const {
    Clock::time_point deadline = m_totalDeadline;
    // The gap counts only after the first byte: total at start+500 ms, interval 20 ms and last
    // byte at start+100 ms give start+120 ms.
    if (m_interval.count() > 0 && done > 0) {
        deadline = std::min(deadline, m_lastByte + m_interval);
    }
    return deadline;
}

}  // namespace platform::posix
