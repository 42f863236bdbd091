#include "platform/posix/PosixDevice.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <system_error>

#include "platform/LastError.h"
#include "platform/posix/TtyLine.h"

namespace platform::posix {

namespace {

constexpr std::size_t kMaxQueue = 16u << 20;
constexpr std::uintptr_t kStatusPending = static_cast<std::uintptr_t>(-1);
// Bytes already taken are dropped from the front of the queue's block once there are at
// least this many and they outnumber the bytes still queued.
constexpr std::size_t kCompactAfter = 4096;
// Line errors, as a UART's line status reports them; each raises ev::Err.
constexpr std::uint32_t kLineErrors = ce::Frame | ce::RxParity | ce::Overrun | ce::Break;
// How long the readers must leave the line alone before the input thread takes over: short
// beside what a line can lose at a hang-up, long beside a busy reader's gaps.
constexpr std::chrono::milliseconds kQuiet{5};

void closeIfOpen(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

std::shared_ptr<PosixDevice> PosixDevice::open(const std::string& path, int& error) {
    std::unique_ptr<TtyLine> line = TtyLine::open(path, error);
    if (!line) {
        return nullptr;
    }
    return over(std::move(line), error);
}

std::shared_ptr<PosixDevice> PosixDevice::over(std::unique_ptr<SerialLine> line, int& error) {
    auto device = std::shared_ptr<PosixDevice>(new PosixDevice(std::move(line)));
    PosixDevice* raw = device.get();
    raw->m_roomFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    raw->m_stopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    raw->m_inputRoomFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    raw->m_epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    raw->m_timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (raw->m_roomFd < 0 || raw->m_stopFd < 0 || raw->m_epollFd < 0 || raw->m_timerFd < 0 ||
        raw->m_inputRoomFd < 0) {
        error = errno;
        return nullptr;
    }
    // Edge-triggered on the line: the thread is woken once for each arrival, and a waiter
    // that reads the line itself does not keep it awake.
    const epoll_event watched[] = {
        {EPOLLIN | EPOLLET, {.fd = raw->m_line->pollFd()}},
        {EPOLLIN, {.fd = raw->m_inputRoomFd}},
        {EPOLLIN, {.fd = raw->m_stopFd}},
        {EPOLLIN, {.fd = raw->m_timerFd}},
    };
    for (epoll_event entry : watched) {
        if (::epoll_ctl(raw->m_epollFd, EPOLL_CTL_ADD, entry.data.fd, &entry) < 0) {
            error = errno;
            return nullptr;
        }
    }
    raw->m_line->watchLines([raw](std::uint32_t events) { raw->linesChanged(events); });
    try {
        raw->m_input = std::thread([raw] { raw->takeInput(); });
    } catch (const std::system_error& e) {
        error = e.code().value();
        return nullptr;
    }
    return device;
}

PosixDevice::PosixDevice(std::unique_ptr<SerialLine> line) : m_line(std::move(line)) {}

PosixDevice::~PosixDevice() {
    close();
}

void PosixDevice::close() {
    // The watcher and the input thread report under the device's lock: stop both first.
    // Only a close ever clears m_line, and a device is closed by one thread.
    if (m_line) {
        m_line->stopWatching();
    }
    if (m_input.joinable()) {
        const std::uint64_t one = 1;
        while (::write(m_stopFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
        m_input.join();
    }
    std::lock_guard lock(m_mutex);
    if (!m_line) {
        return;
    }
    failLocked(kErrorOperationAborted);
    m_line.reset();
    closeIfOpen(m_epollFd);
    closeIfOpen(m_timerFd);
    closeIfOpen(m_stopFd);
    closeIfOpen(m_roomFd);
    closeIfOpen(m_inputRoomFd);
}

void PosixDevice::takeInput() {
    const int lineFd = m_line->pollFd();
    for (;;) {
        epoll_event events[4];
        const int n = ::epoll_wait(m_epollFd, events, 4, -1);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        bool line = false, hungUp = false, room = false, timer = false;
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == m_stopFd) {
                return;
            }
            room |= fd == m_inputRoomFd;
            timer |= fd == m_timerFd;
            if (fd == lineFd) {
                line = true;
                hungUp |= (events[i].events & (EPOLLHUP | EPOLLERR)) != 0;
            }
        }
        std::lock_guard lock(m_mutex);
        std::uint64_t count = 0;
        if (room) {
            [[maybe_unused]] const ssize_t r = ::read(m_inputRoomFd, &count, sizeof count);
        }
        if (timer) {
            [[maybe_unused]] const ssize_t r = ::read(m_timerFd, &count, sizeof count);
        }
        const Clock::time_point now = Clock::now();
        // A pending operation's waiter reads the line and keeps the operation's time limits;
        // what it is owed must not come in behind its back.
        const bool pending = m_waitPending || m_readPending;
        if (!pending && (line || room || now - m_lastTake >= kQuiet)) {
            pumpLocked();
            // A full queue reads nothing more: a hang-up has to be taken from the wait.
            if (hungUp && !m_failed && fullLocked()) {
                hangUpLocked(EIO);
            }
        }
        if (m_failed) {
            return;  // nothing more will come
        }
        settleInputWatchLocked(now);
    }
}

void PosixDevice::settleInputWatchLocked(Clock::time_point now) {
    if (m_waitPending || m_readPending) {
        m_inputWatch = InputWatch::Completion;
        watchLineLocked(false);
    } else if (now - m_lastTake < kQuiet) {
        m_inputWatch = InputWatch::Quiet;
        watchLineLocked(false);
        setInputTimerLocked(m_lastTake + kQuiet);
    } else {
        m_inputWatch = InputWatch::Line;
        watchLineLocked(true);
        // A full queue takes nothing more from the line: a read that makes room says so.
        m_inputRoomWatched = fullLocked();
    }
}

void PosixDevice::setInputTimerLocked(Clock::time_point when) {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
    spec.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) {
        spec.it_value.tv_nsec = 1;  // zero would disarm it
    }
    ::timerfd_settime(m_timerFd, TFD_TIMER_ABSTIME, &spec, nullptr);
}

void PosixDevice::watchLineLocked(bool on) {
    if (on == m_lineWatched) {
        return;
    }
    // Off still reports a hang-up: the thread takes what is left and fails the device.
    epoll_event entry{on ? static_cast<std::uint32_t>(EPOLLIN | EPOLLET) : 0u,
                      {.fd = m_line->pollFd()}};
    if (::epoll_ctl(m_epollFd, EPOLL_CTL_MOD, entry.data.fd, &entry) == 0) {
        m_lineWatched = on;
    }
}

int PosixDevice::setupQueues(std::uint32_t inputSize, std::uint32_t outputSize) {
    std::lock_guard lock(m_mutex);
    if (inputSize == 0 || inputSize > kMaxQueue || outputSize > kMaxQueue) {
        return EINVAL;
    }
    m_capacity = inputSize;
    return 0;
}

int PosixDevice::setLineSettings(const Dcb& dcb) {
    std::lock_guard lock(m_mutex);
    if (!m_line) {
        return kErrorInvalidHandle;
    }
    if (int error = m_line->applySettings(dcb)) {
        return error;
    }
    m_dcb = dcb;
    return 0;
}

void PosixDevice::setTimeouts(const CommTimeouts& timeouts) {
    std::lock_guard lock(m_mutex);
    m_timeouts = timeouts;
}

void PosixDevice::setEventMask(std::uint32_t mask) {
    std::lock_guard lock(m_mutex);
    m_mask = mask;
    m_history = 0;
    if (m_waitPending) {
        *m_wait.mask = 0;
        m_waitPending = false;
        completeLocked(m_wait.overlapped, 0, 0);
    }
}

int PosixDevice::startEventWait(std::uint32_t* mask, Overlapped* overlapped, bool& completed) {
    std::lock_guard lock(m_mutex);
    // After a hang-up the events still unreported are given out first.
    if (m_failed && !(m_hungUp && m_history != 0 && mask && overlapped)) {
        return m_failError;
    }
    if (m_waitPending || mask == nullptr || overlapped == nullptr || m_mask == 0) {
        return EINVAL;
    }
    auto signal = findSignal(overlapped->hEvent);
    if (!signal) {
        return kErrorInvalidHandle;
    }
    signal->reset();
    if (m_history != 0) {
        *mask = m_history;
        m_history = 0;
        completeLocked(overlapped, 0, 0);
        completed = true;
        return 0;
    }
    overlapped->Internal = kStatusPending;
    m_wait = PendingWait{mask, overlapped};
    m_waitPending = true;
    signal->attachSource(weak_from_this());
    completed = false;
    return 0;
}

int PosixDevice::queryStatus(std::uint32_t* errors, ComStat* stat) {
    std::lock_guard lock(m_mutex);
    if (!m_line) {
        return kErrorInvalidHandle;
    }
    m_lastTake = Clock::now();
    pumpLocked();
    if (errors) {
        *errors = m_errors;
    }
    m_errors = 0;
    if (stat) {
        *stat = ComStat{};
        stat->cbInQue = static_cast<std::uint32_t>(queuedLocked());
    }
    return 0;
}

int PosixDevice::modemStatus(std::uint32_t* status) {
    std::lock_guard lock(m_mutex);
    if (!m_line) {
        return kErrorInvalidHandle;
    }
    std::uint32_t lines = 0;
    if (int error = m_line->modemStatus(lines)) {
        return error;
    }
    if (status) {
        *status = lines;
    }
    return 0;
}

int PosixDevice::startRead(void* buffer, std::uint32_t count, std::uint32_t* read,
                           Overlapped* overlapped, bool& completed) {
    std::lock_guard lock(m_mutex);
    // After a hang-up what was received is still read out; nothing more will come.
    if (m_failed && !(m_hungUp && queuedLocked() > 0)) {
        return m_failError;
    }
    if (overlapped == nullptr || (buffer == nullptr && count > 0)) {
        return EINVAL;
    }
    if (m_readPending) {
        return EBUSY;
    }
    auto signal = findSignal(overlapped->hEvent);
    if (!signal) {
        return kErrorInvalidHandle;
    }
    signal->reset();
    m_lastTake = Clock::now();

    auto* out = static_cast<char*>(buffer);
    // What waits in the queue is older than what waits in the line, and goes first. Bytes
    // that need no decoding then go from the line straight into the caller's buffer.
    std::uint32_t done = 0;
    if (plainLocked()) {
        done = takeLocked(out, count);
        if (done < count && queuedLocked() == 0) {
            done += readDirectLocked(out + done, count - done);
        }
    } else {
        pumpLocked();
        done = takeLocked(out, count);
    }
    const Clock::time_point now = m_lastTake;
    const ReadTimer timer(m_timeouts, count, now);
    if (m_failed || timer.over(done, now)) {
        if (read) {
            *read = done;
        }
        completeLocked(overlapped, 0, done);
        completed = true;
        return 0;
    }
    overlapped->Internal = kStatusPending;
    m_read = PendingRead{out, count, done, overlapped, timer};
    m_readPending = true;
    signal->attachSource(weak_from_this());
    completed = false;
    return 0;
}

int PosixDevice::transferResult(Overlapped* overlapped, std::uint32_t* transferred, bool wait) {
    if (overlapped == nullptr) {
        return EINVAL;
    }
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (overlapped->Internal != kStatusPending) {
                if (overlapped->Internal != 0) {
                    return static_cast<int>(overlapped->Internal);
                }
                if (transferred) {
                    *transferred = static_cast<std::uint32_t>(overlapped->InternalHigh);
                }
                return 0;
            }
        }
        if (!wait) {
            return kErrorIoIncomplete;
        }
        if (waitForSignal(overlapped->hEvent, kInfinite) != kWaitObject0) {
            return lastError();
        }
    }
}

int PosixDevice::purge(std::uint32_t flags) {
    std::lock_guard lock(m_mutex);
    if (!m_line) {
        return kErrorInvalidHandle;
    }
    if (m_failed) {
        return 0;  // nothing pending, nothing left to flush on a device that went away
    }
    if ((flags & purge::RxAbort) && m_readPending) {
        m_readPending = false;
        completeLocked(m_read.overlapped, kErrorOperationAborted, m_read.done);
    }
    const bool input = (flags & purge::RxClear) != 0;
    m_line->flush(input, (flags & purge::TxClear) != 0);
    if (input) {
        m_queue.clear();
        m_head = 0;
        m_above80 = false;
    }
    return 0;
}

int PosixDevice::cancel(Overlapped* overlapped) {
    std::lock_guard lock(m_mutex);
    if (m_waitPending && m_wait.overlapped == overlapped) {
        m_waitPending = false;
        completeLocked(overlapped, kErrorOperationAborted, 0);
        return 0;
    }
    if (m_readPending && m_read.overlapped == overlapped) {
        m_readPending = false;
        completeLocked(overlapped, kErrorOperationAborted, m_read.done);
        return 0;
    }
    return ENOENT;  // nothing pending on that record
}

void PosixDevice::prepareWait(std::vector<pollfd>& fds, Clock::time_point& deadline) {
    std::lock_guard lock(m_mutex);
    if (m_failed || !m_line) {
        return;
    }
    // A full queue stops reading: the rest waits in the line until a read makes room
    // (which the room descriptor tells), so a slow reader never makes the waiter spin on a
    // readable descriptor. A hang-up is still seen.
    const bool full = fullLocked();
    fds.push_back(pollfd{m_line->pollFd(), static_cast<short>(full ? 0 : POLLIN), 0});
    if (full) {
        fds.push_back(pollfd{m_roomFd, POLLIN, 0});
        m_roomWatched = true;
    }
    if (m_readPending) {
        deadline = std::min(deadline, m_read.timer.deadline(m_read.done));
    }
}

void PosixDevice::serviceWait(std::span<const pollfd> fds) {
    std::lock_guard lock(m_mutex);
    if (m_failed || !m_line) {
        return;
    }
    const int lineFd = m_line->pollFd();
    bool ready = false;
    bool hungUp = false;
    for (const pollfd& entry : fds) {
        if (entry.fd == lineFd && (entry.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
            ready = true;
            hungUp = (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        }
        if (entry.fd == m_roomFd && (entry.revents & POLLIN)) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_roomFd, &count, sizeof count);
            ready = true;
        }
    }
    m_lastTake = Clock::now();
    if (ready) {
        pumpLocked();
        if (hungUp && !m_failed && fullLocked()) {
            hangUpLocked(EIO);
        }
    } else if (m_readPending) {
        serviceReadLocked(m_lastTake);
    }
}

void PosixDevice::pumpLocked() {
    if (m_failed || !m_line) {
        return;
    }
    unsigned char chunk[4096];
    while (!fullLocked()) {
        const std::size_t room = std::min(sizeof chunk, m_capacity - queuedLocked());
        std::size_t got = 0;
        if (int error = m_line->read(chunk, room, got)) {
            hangUpLocked(error);
            return;
        }
        if (got == 0) {
            break;
        }
        // Appended at the queue's end; nothing is taken while receiving.
        const std::size_t before = m_queue.size();
        m_batchErrors = 0;
        m_batchEvents = 0;
        m_line->decode(chunk, got, *this);
        m_line->countErrors(*this);
        m_errors |= m_batchErrors;
        std::uint32_t events = m_batchEvents;
        if (m_batchErrors & kLineErrors) {
            events |= ev::Err;
        }
        const std::size_t after = m_queue.size();
        if (after > before) {
            events |= ev::RxChar;
            if (std::memchr(m_queue.data() + before, static_cast<unsigned char>(m_dcb.EvtChar),
                            after - before)) {
                events |= ev::RxFlag;
            }
        }
        if (!m_above80 && queuedLocked() * 5 >= m_capacity * 4) {
            m_above80 = true;
            events |= ev::Rx80Full;
        }
        noteEventsLocked(events);
        if (got < room) {
            break;  // the line had no more; its descriptor tells when it has
        }
    }
    serviceReadLocked(Clock::now());
    serviceWaitLocked();
}

bool PosixDevice::plainLocked() const {
    return m_line && !m_line->marked() && !(m_dcb.Flags & dcbflag::Null) && !m_failed;
}

std::uint32_t PosixDevice::readDirectLocked(char* out, std::uint32_t count) {
    // Until the line has nothing more: a read that empties the tty's buffer lets the
    // driver move in what is waiting behind it, so a short read is not yet the end.
    std::uint32_t done = 0;
    while (done < count) {
        std::size_t got = 0;
        if (int error = m_line->read(out + done, count - done, got)) {
            hangUpLocked(error);
            break;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::uint32_t>(got);
    }
    if (done > 0) {
        // Handed over as they came: never queued, so no ev::RxChar, but the event
        // character is still told.
        m_batchErrors = 0;
        m_batchEvents = 0;
        m_line->countErrors(*this);
        m_errors |= m_batchErrors;
        std::uint32_t events = (m_batchErrors & kLineErrors) ? ev::Err : 0;
        if (std::memchr(out, static_cast<unsigned char>(m_dcb.EvtChar), done)) {
            events |= ev::RxFlag;
        }
        noteEventsLocked(events);
        serviceWaitLocked();
    }
    return done;
}

void PosixDevice::received(const unsigned char* bytes, std::size_t count) {
    const char* first = reinterpret_cast<const char*>(bytes);
    if (m_dcb.Flags & dcbflag::Null) {
        std::copy_if(first, first + count, std::back_inserter(m_queue),
                     [](char c) { return c != 0; });
    } else {
        m_queue.insert(m_queue.end(), first, first + count);
    }
}

void PosixDevice::receivedWithError(unsigned char byte, std::uint32_t error) {
    m_batchErrors |= error;
    if ((m_dcb.Flags & dcbflag::ErrorChar) && (m_dcb.Flags & dcbflag::Parity)) {
        byte = static_cast<unsigned char>(m_dcb.ErrorChar);
    }
    if (byte == 0 && (m_dcb.Flags & dcbflag::Null)) {
        return;
    }
    m_queue.push_back(static_cast<char>(byte));
}

void PosixDevice::breakReceived() {
    // An event and an error, never a data byte.
    m_batchErrors |= ce::Break;
    m_batchEvents |= ev::Break;
}

void PosixDevice::errorsCounted(std::uint32_t errors) {
    m_batchErrors |= errors;  // an overrun is a line error; a full tty buffer (RxOver) is not
}

void PosixDevice::linesChanged(std::uint32_t events) {
    std::lock_guard lock(m_mutex);
    noteEventsLocked(events);
    serviceWaitLocked();
}

void PosixDevice::noteEventsLocked(std::uint32_t events) {
    m_history |= events & m_mask;
}

void PosixDevice::hangUpLocked(int error) {
    if (m_failed) {
        return;
    }
    m_failed = true;
    m_hungUp = true;
    m_failError = error;
    // A pending read ends with what it has; a pending wait gives out what happened
    // before, and fails only when nothing did.
    if (m_readPending) {
        PendingRead& r = m_read;
        r.done += takeLocked(r.buffer + r.done, r.count - r.done);
        m_readPending = false;
        completeLocked(r.overlapped, r.done > 0 ? 0 : error, r.done);
    }
    if (m_waitPending && m_history != 0) {
        serviceWaitLocked();
    } else if (m_waitPending) {
        m_waitPending = false;
        *m_wait.mask = 0;
        completeLocked(m_wait.overlapped, error, 0);
    }
}

void PosixDevice::failLocked(int error) {
    if (!m_failed) {
        m_failed = true;
        m_failError = error;
    }
    if (m_waitPending) {
        m_waitPending = false;
        *m_wait.mask = 0;
        completeLocked(m_wait.overlapped, error, 0);
    }
    if (m_readPending) {
        m_readPending = false;
        completeLocked(m_read.overlapped, error, m_read.done);
    }
}

void PosixDevice::serviceReadLocked(Clock::time_point now) {
    if (!m_readPending) {
        return;
    }
    PendingRead& r = m_read;
    const std::uint32_t got = takeLocked(r.buffer + r.done, r.count - r.done);
    if (got > 0) {
        r.done += got;
        r.timer.bytesCame(now);
    }
    if (r.timer.over(r.done, now)) {
        m_readPending = false;
        completeLocked(r.overlapped, 0, r.done);
    }
}

void PosixDevice::serviceWaitLocked() {
    if (m_waitPending && m_history != 0) {
        *m_wait.mask = m_history;
        m_history = 0;
        m_waitPending = false;
        completeLocked(m_wait.overlapped, 0, 0);
    }
}

void PosixDevice::completeLocked(Overlapped* overlapped, int status, std::uint32_t count) {
    overlapped->Internal = static_cast<std::uintptr_t>(status);
    overlapped->InternalHigh = count;
    if (auto signal = findSignal(overlapped->hEvent)) {
        signal->detachSource();
        signal->set();
    }
    // Nothing pending any more: nobody may read the line from here on. The input thread
    // takes over once the readers have been quiet for a moment.
    if (!m_waitPending && !m_readPending && m_inputWatch == InputWatch::Completion) {
        m_inputWatch = InputWatch::Quiet;
        setInputTimerLocked(Clock::now() + kQuiet);
    }
}

std::uint32_t PosixDevice::takeLocked(char* buffer, std::uint32_t count) {
    const std::uint32_t n =
        static_cast<std::uint32_t>(std::min<std::size_t>(count, queuedLocked()));
    if (n > 0) {
        std::memcpy(buffer, m_queue.data() + m_head, n);
        m_head += n;
    }
    if (m_head == m_queue.size()) {
        m_queue.clear();  // keeps the allocation for the next bytes
        m_head = 0;
    } else if (m_head >= kCompactAfter && m_head >= queuedLocked()) {
        m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(m_head));
        m_head = 0;
    }
    if (m_above80 && queuedLocked() * 5 < m_capacity * 4) {
        m_above80 = false;
    }
    if (n > 0 && queuedLocked() + n >= m_capacity && queuedLocked() < m_capacity) {
        // One wake-up is enough: whoever stopped reads the line again.
        const std::uint64_t one = 1;
        if (m_roomWatched) {
            m_roomWatched = false;
            [[maybe_unused]] const ssize_t w = ::write(m_roomFd, &one, sizeof one);
        }
        if (m_inputRoomWatched) {
            m_inputRoomWatched = false;
            [[maybe_unused]] const ssize_t w = ::write(m_inputRoomFd, &one, sizeof one);
        }
    }
    return n;
}

}  // namespace platform::posix
