#include "platform/ProcessLauncher.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/LastError.h"

extern char** environ;

namespace platform {

// A double fork: a short-lived middle process gives the program a session of its own and
// ends at once, so the program is left to init (or the session's subreaper), which reaps it.
// We keep nothing of it: no descriptor, no child, however long it runs. A close-on-exec pipe
// brings back why the start failed, or closes when it succeeded.
//
// The program has other threads: between fork and exec only async-signal-safe calls, on
// data prepared before the fork.

namespace {

struct Launch {
    const char* path;
    char* const* argv;
    char* const* envp;
    int report;  // the pipe's write end
};

[[noreturn]] void fail(int report) {
    const int error = errno;
    // Four bytes on a pipe go whole or not at all.
    [[maybe_unused]] const ssize_t n = ::write(report, &error, sizeof error);
    ::_exit(127);
}

// Nothing of ours goes with it: no other descriptor, no handler, no ignored or blocked
// signal (the launcher may have been started with nohup, or block some as it launches).
[[noreturn]] void runProgram(const Launch& launch) {
    int report = launch.report;
    if (report <= STDERR_FILENO) {
        // We were started with a standard descriptor closed: keep the report off 0 to 2.
        report = ::fcntl(report, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (report < 0) {
            fail(launch.report);
        }
    }
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        ::sigaction(signal, &standard, nullptr);  // refused for SIGKILL, SIGSTOP and libc's own
    }
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0) {
        fail(report);
    }
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::dup2(null, fd) < 0) {
            fail(report);
        }
    }
    // Descriptors the launcher was itself given open (a parent's pipe, say) stay with the
    // launcher; its own are all close-on-exec. Kernels before 5.9 lack close_range(): those
    // then go along, as they did before.
    const auto kept = static_cast<unsigned>(report);
    ::close_range(STDERR_FILENO + 1, kept - 1, 0);
    ::close_range(kept + 1, UINT_MAX, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(launch.path, launch.argv, launch.envp);
    fail(report);
}

// The middle process: its own session (so none of our terminal's or group's signals reach
// the program, and it can never take a controlling terminal), then gone.
[[noreturn]] void startInSession(const Launch& launch) {
    ::setsid();
    // _Fork: plain fork() would run atfork handlers, which are not async-signal-safe.
    const pid_t pid = ::_Fork();
    if (pid == 0) {
        runProgram(launch);
    }
    if (pid < 0) {
        fail(launch.report);
    }
    ::_exit(0);
}

}  // namespace

bool startDetached(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        setLastError(errno);
        return false;
    }
    const Launch launch{program.c_str(), argv.data(), environ, report[1]};

    // No handler of ours may run in a child before its signals are back to the defaults.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t middle = ::fork();
    if (middle == 0) {
        startInSession(launch);
    }
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(report[1]);
    if (middle < 0) {
        ::close(report[0]);
        setLastError(forkError);
        return false;
    }
    // It ends at once; another waitpid(-1) in the process may have taken it (ECHILD).
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t n = 0;
    do {
        n = ::read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof error)) {
        setLastError(error);
        return false;
    }
    return true;
}

}  // namespace platform
