#include "platform/Trace.h"

#include <unistd.h>

namespace platform {

void writeTraceLine(const std::string& line) {
    // One write, so that lines from several threads never mix.
    const std::string whole = line + "\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, whole.data(), whole.size());
}

}  // namespace platform
