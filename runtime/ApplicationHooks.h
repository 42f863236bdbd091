// What the program as a whole decides for every component: where an exception that escapes a
// handler goes, and how pending messages are processed at once. The application installs
// both; components call them without knowing the toolkit.
#pragma once

#include <exception>
#include <functional>

// Where an exception that escapes a handler ends up: the application's central exception
// handling. Until the application installs its own, the error is written to stderr.
using TExceptionHandler = std::function<void(std::exception_ptr)>;
void SetApplicationExceptionHandler(TExceptionHandler handler);
void ApplicationHandleException(const std::exception_ptr& error);

// Processes the messages waiting in the main thread's queue, as the application's loop would
// (a lamp repainted at once). Nothing happens until the application installs its own.
using TMessageProcessor = std::function<void()>;
void SetApplicationMessageProcessor(TMessageProcessor processor);
void ApplicationProcessMessages();
