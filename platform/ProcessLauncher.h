// Starts a program detached and lets it go: it runs in a session of its own, its standard
// input, output and error on the null device (no console on Windows), and the launcher
// keeps nothing of it (no descriptor or handle, no child to reap) however long it runs.
#pragma once

#include <string>
#include <vector>

namespace platform {

// True when the program started; false with lastError() when it could not be (no such
// file, no rights, not a program). Arguments reach it exactly as given, one each.
bool startDetached(const std::string& program, const std::vector<std::string>& arguments);

// The kinds of failed start a user is told apart, from startDetached's lastError() (the
// values differ by platform: errno here, GetLastError there).
enum class LaunchError { NotFound, NoPermission, NotAProgram, Other };
LaunchError launchErrorKind(int error);

}  // namespace platform
