// SPDX-License-Identifier: Apache-2.0
#include "PtySpeed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace {

// Turns a terminal's speed setting into bits per second. lineSpeed() fetches the settings with one
// ioctl, takes the kernel's number as it is for a custom rate, and otherwise looks the code up
// through rateOf(), which returns -1 for a code outside its table.
int rateOf(unsigned code)
{
    switch (code) {
    case B0: return 0;
    case B50: return 50;
    case B75: return 75;
    case B110: return 110;
    case B134: return 134;
    case B150: return 150;
    case B200: return 200;
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B1800: return 1800;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    case B921600: return 921600;
    default: return -1;
    }
}

} // namespace

namespace ptyspeed {

int lineSpeed(int fd)
{
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return -1;
    const unsigned code = tio.c_cflag & CBAUD;
    // The kernel keeps c_ospeed for custom rates; the table covers terminals
    // set through the classic interface.
    if (code == BOTHER)
        return int(tio.c_ospeed);
    const int rate = rateOf(code);
    // B0 yields 0, which is a valid result, so only a code missing from the table falls back to
    // c_ospeed.
    return rate >= 0 ? rate : int(tio.c_ospeed);
}

} // namespace ptyspeed
