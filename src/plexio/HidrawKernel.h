// SPDX-License-Identifier: Apache-2.0
#pragma once
// The calls that reach a hidraw node other than read, write and poll: open,
// the advisory lock, the HIDIOC* ioctls and close. They are this one seam so that
// tests can stand a socket pair in for the node (HidrawKernel.cpp is the
// real kernel; a test build links its own definitions instead).
namespace plexio {
namespace hidrawkernel {

/// open(2) for reading and writing, close-on-exec; -1 with errno.
int openNode(const char *path);
/// An exclusive, non-blocking flock(2) on the open node; -1 with errno.
int lockNode(int fd);
/// ioctl(2) on the open node; -1 with errno (ENOTTY: not a hidraw node).
int control(int fd, unsigned long request, void *argument);
/// close(2); the lock goes with it.
int closeNode(int fd);

} // namespace hidrawkernel
} // namespace plexio
