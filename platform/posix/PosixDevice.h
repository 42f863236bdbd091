// One open serial device on Linux as a Windows serial driver presents it, over a line that
// carries the bytes (a tty): its own input queue, pending line errors, the event history
// between waits, one pending event wait and one pending read.
//
// Input is taken as a driver takes it, whoever is waiting. A waiter on a pending operation
// reads the line itself, so a completion costs no hand-over between threads, and so does a
// reader. While neither has touched the device for a moment (a handler at work, asleep or
// starting uploaders), a thread of the device's own takes what comes into the queue, so the
// bytes are there even if the line goes away before anyone reads: a tty drops what it holds
// at a hang-up. That thread stays out of the way of a busy reader, and an idle device with a
// pending wait wakes no thread at all.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/SerialApi.h"
#include "platform/posix/PosixSignal.h"
#include "platform/posix/ReadTimer.h"
#include "platform/posix/SerialLine.h"

namespace platform::posix {

class PosixDevice final : public KernelObject,
                          public WakeSource,
                          private LineInput,
                          public std::enable_shared_from_this<PosixDevice> {
public:
    // A tty; errno-style error in `error` when the result is null.
    static std::shared_ptr<PosixDevice> open(const std::string& path, int& error);
    // Any line; errno-style error in `error` when the result is null.
    static std::shared_ptr<PosixDevice> over(std::unique_ptr<SerialLine> line, int& error);
    ~PosixDevice() override;

    int setupQueues(std::uint32_t inputSize, std::uint32_t outputSize);
    int setLineSettings(const Dcb& dcb);
    void setTimeouts(const CommTimeouts& timeouts);
    void setEventMask(std::uint32_t mask);
    int startEventWait(std::uint32_t* mask, Overlapped* overlapped, bool& completed);
    int queryStatus(std::uint32_t* errors, ComStat* stat);
    int modemStatus(std::uint32_t* status);
    int startRead(void* buffer, std::uint32_t count, std::uint32_t* read, Overlapped* overlapped,
                  bool& completed);
    int transferResult(Overlapped* overlapped, std::uint32_t* transferred, bool wait);
    int purge(std::uint32_t flags);
    // Ends the pending wait or read started with `overlapped`, as aborted.
    int cancel(Overlapped* overlapped);
    void close();

    void prepareWait(std::vector<pollfd>& fds, Clock::time_point& deadline) override;
    void serviceWait(std::span<const pollfd> fds) override;

private:
    explicit PosixDevice(std::unique_ptr<SerialLine> line);

    struct PendingWait {
        std::uint32_t* mask = nullptr;
        Overlapped* overlapped = nullptr;
    };
    struct PendingRead {
        char* buffer = nullptr;
        std::uint32_t count = 0;
        std::uint32_t done = 0;
        Overlapped* overlapped = nullptr;
        ReadTimer timer;
    };

    // The device's input thread: sleeps on the line and takes what comes.
    void takeInput();
    // Where the input thread stands, after it looked at the device.
    enum class InputWatch {
        Line,       // asleep on the line: nobody else reads it
        Quiet,      // asleep until the readers have been quiet for kQuiet
        Completion  // an operation is pending, its waiter reads the line: asleep until it ends
    };
    void settleInputWatchLocked(Clock::time_point now);
    void setInputTimerLocked(Clock::time_point when);
    void watchLineLocked(bool on);
    void linesChanged(std::uint32_t events);
    void pumpLocked();
    // The device went away: what was received stays readable and reported; then every
    // call fails with `error`.
    void hangUpLocked(int error);
    // Bytes that need no decoding (no marks, no NULs to drop) on a working device.
    bool plainLocked() const;
    // Reads up to `count` bytes from the line straight into `out`, with an empty queue,
    // until the line has no more.
    std::uint32_t readDirectLocked(char* out, std::uint32_t count);
    // Called with the lock held, by the line's decode() and countErrors().
    void received(const unsigned char* bytes, std::size_t count) override;
    void receivedWithError(unsigned char byte, std::uint32_t error) override;
    void breakReceived() override;
    void errorsCounted(std::uint32_t errors) override;
    void noteEventsLocked(std::uint32_t events);
    void failLocked(int error);
    void serviceReadLocked(Clock::time_point now);
    void serviceWaitLocked();
    void completeLocked(Overlapped* overlapped, int status, std::uint32_t count);
    std::uint32_t takeLocked(char* buffer, std::uint32_t count);
    std::size_t queuedLocked() const { return m_queue.size() - m_head; }
    bool fullLocked() const { return queuedLocked() >= m_capacity; }

    std::mutex m_mutex;
    std::unique_ptr<SerialLine> m_line;  // null once closed
    // Readable when a read made room in a full queue: wakes whoever stopped reading the
    // line, so the bytes left there come in.
    int m_roomFd = -1;
    bool m_roomWatched = false;  // someone waits on m_roomFd: a read that makes room tells it
    int m_stopFd = -1;           // ends the input thread
    // The same for the input thread, which reads the line only while nobody else does.
    int m_inputRoomFd = -1;
    bool m_inputRoomWatched = false;
    int m_epollFd = -1;  // the input thread's wait
    int m_timerFd = -1;  // the end of the readers' quiet period
    InputWatch m_inputWatch = InputWatch::Line;
    bool m_lineWatched = true;
    Clock::time_point m_lastTake{};  // when a reader or a waiter last read the line
    std::thread m_input;
    bool m_failed = false;
    int m_failError = 0;
    bool m_hungUp = false;  // failed by a hang-up: the queue is still read out
    // The input queue is m_queue from m_head on: one contiguous block, so bytes go in and
    // out by the run rather than one at a time.
    std::vector<char> m_queue;
    std::size_t m_head = 0;
    std::size_t m_capacity = 4096;
    bool m_above80 = false;
    Dcb m_dcb{};
    CommTimeouts m_timeouts{};
    std::uint32_t m_errors = 0;
    std::uint32_t m_mask = 0;
    std::uint32_t m_history = 0;
    // Line errors and events of the bytes being received (see pumpLocked).
    std::uint32_t m_batchErrors = 0;
    std::uint32_t m_batchEvents = 0;
    bool m_waitPending = false;
    PendingWait m_wait;
    bool m_readPending = false;
    PendingRead m_read;
};

}  // namespace platform::posix
