// The system's request to end (SIGTERM, SIGINT, SIGHUP) once the program watches for it: it
// reaches the main thread's queue, and it interrupts no call another thread is in (the
// toolkit's display connection at start-up does not survive an interrupted wait).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/EndRequest.h"
#include "platform/MainThread.h"

namespace {

// In a child of its own: the watch is for the rest of the process.
// 0: the request reached the queue and the wait ran its course; 1: the wait was cut short;
// 2: the request never came.
int requestDuringAWait(int signal) {
    int ready[2];
    if (::pipe(ready) != 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        bool ended = false;
        platform::watchEndRequests([&] { ended = true; });
        int idle[2];
        if (::pipe(idle) != 0) {
            ::_exit(3);
        }
        const char byte = 1;
        [[maybe_unused]] const ssize_t w = ::write(ready[1], &byte, 1);
        pollfd fd{idle[0], POLLIN, 0};
        const int polled = ::poll(&fd, 1, 500);  // the signal comes meanwhile
        const bool cut = polled < 0 && errno == EINTR;
        platform::serveMainThreadUntil([&] { return ended; }, 5000);
        ::_exit(cut ? 1 : ended ? 0 : 2);
    }
    char byte = 0;
    [[maybe_unused]] const ssize_t r = ::read(ready[0], &byte, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(child, signal);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(EndRequest, ReachesTheMainThreadWithoutCuttingAnyCallShort) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        EXPECT_EQ(requestDuringAWait(signal), 0) << ::strsignal(signal);
    }
}

}  // namespace
