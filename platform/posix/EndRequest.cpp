#include "platform/EndRequest.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

#include "platform/MainThread.h"

namespace platform {

void watchEndRequests(std::function<void()> onEnd) {
    mainThreadQueue();  // made on the caller's thread, the main one, before any request
    // The signals are blocked in this thread and so in every thread started from here on,
    // and taken by one thread that waits for nothing else: a handler would interrupt
    // whatever call another thread is in, and not every library resumes one (the display
    // connection being made at start-up fails and the toolkit aborts).
    sigset_t requests;
    sigemptyset(&requests);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&requests, signal);
    }
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &requests, &previous);
    try {
        // It hands each request to the main thread, which runs it once its current work
        // (a block being forwarded) is done.
        std::thread([requests, onEnd = std::move(onEnd)] {
            for (;;) {
                int signal = 0;
                if (::sigwait(&requests, &signal) == 0) {
                    mainThreadQueue().post(onEnd);
                }
            }
        }).detach();
    } catch (...) {
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);  // the default then holds
    }
}

}  // namespace platform
