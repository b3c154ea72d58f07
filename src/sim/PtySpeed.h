// SPDX-License-Identifier: Apache-2.0
#pragma once
// The line speed a host set on a pseudo-terminal, read from the master side.
// Kept apart because the kernel's termios2 header cannot share a file with
// <termios.h>.

namespace ptyspeed {

/// Bits per second of the terminal behind fd (rates without a B constant,
/// such as 14400, included); -1 when it cannot be read.
int lineSpeed(int fd);

} // namespace ptyspeed
