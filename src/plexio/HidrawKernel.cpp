// SPDX-License-Identifier: Apache-2.0
#include "HidrawKernel.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace plexio {
namespace hidrawkernel {

// Passes open, lock, ioctl and close for hidraw nodes straight to the system calls, with result
// and errno unchanged, so callers judge the errors themselves.
int openNode(const char *path)
{
    return ::open(path, O_RDWR | O_CLOEXEC | O_NOCTTY);
}

int lockNode(int fd)
{
    return ::flock(fd, LOCK_EX | LOCK_NB);
}

int control(int fd, unsigned long request, void *argument)
{
    return ::ioctl(fd, request, argument);
}

int closeNode(int fd)
{
    return ::close(fd);
}

} // namespace hidrawkernel
} // namespace plexio
