/*
 * Holds the installed exception handler and message processor. The handler is read and replaced
 * under a mutex; the processor has no lock.
 */
#include "runtime/ApplicationHooks.h"

#include <cstdio>
#include <mutex>

#include "runtime/Exception.h"

namespace {

std::mutex g_handlerMutex;
TExceptionHandler g_handler;
TMessageProcessor g_processor;  // main thread only

}  // namespace

void SetApplicationExceptionHandler(TExceptionHandler handler) {
    std::lock_guard lock(g_handlerMutex);
    g_handler = std::move(handler);
}

void ApplicationHandleException(const std::exception_ptr& error) {
    TExceptionHandler handler;
    {
        std::lock_guard lock(g_handlerMutex);
        // The handler is copied under the lock and called outside it, so a handler that installs
        // another handler does not deadlock on the non-recursive mutex.
        handler = g_handler;
    }
    if (handler) {
        handler(error);
        return;
    }
    // With no handler installed, EAbort is dropped silently and any other exception goes to
    // stderr.
    try {
        std::rethrow_exception(error);
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "unknown exception\n");
    }
}

void SetApplicationMessageProcessor(TMessageProcessor processor) {
    g_processor = std::move(processor);
}

void ApplicationProcessMessages() {
    if (g_processor) {
        g_processor();
    }
}
