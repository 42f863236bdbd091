// The process's environment variables, as text in the program's encoding (UTF-8), whatever
// the system keeps them in.
#pragma once

#include <string>

namespace platform {

// The variable's value as UTF-8; empty when it is not set.
std::string environmentVariable(const char* name);

}  // namespace platform
