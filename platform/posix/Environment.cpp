#include "platform/Environment.h"

#include <cstdlib>

namespace platform {

// The environment's bytes are the locale's, UTF-8 on the systems the program runs on.
std::string environmentVariable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : std::string();
}

}  // namespace platform
