// The number of descriptors this process has open: a leak of the device layer moves it.
#pragma once

#include <fcntl.h>

inline int openDescriptorCount() {
    int count = 0;
    for (int fd = 0; fd < 4096; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) {
            ++count;
        }
    }
    return count;
}
