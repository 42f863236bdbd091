// Where a trace for the field goes: standard error on Linux (the session's log, or a file the
// support person redirects it to), the debugger output on Windows (read with a debug-output
// viewer; a program started from the Start menu has no standard error).
#pragma once

#include <string>

namespace platform {

// One line, written whole; `line` has no line end.
void writeTraceLine(const std::string& line);

}  // namespace platform
