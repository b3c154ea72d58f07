// SPDX-License-Identifier: Apache-2.0
#include "transport/SerialDriverFlags.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace {

// Reads and writes a serial device's driver flags by ioctl, and on top of that keeps the
// low-latency bit set while a port is held. request() records the old flags and whether its write
// succeeded; restore() acts on that record alone, so it needs the same device, still open.
class KernelDriverFlags : public SerialDriverFlags
{
public:
    bool read(int fd, int *flags) override
    {
        serial_struct info{};
        if (::ioctl(fd, TIOCGSERIAL, &info) != 0)
            return false;
        *flags = info.flags;
        return true;
    }
    bool write(int fd, int flags) override
    {
        // The request carries the whole structure: change the flags alone.
        serial_struct info{};
        if (::ioctl(fd, TIOCGSERIAL, &info) != 0)
            return false;
        info.flags = flags;
        return ::ioctl(fd, TIOCSSERIAL, &info) == 0;
    }
};

} // namespace

const int LowLatencyRequest::kLowLatencyFlag = ASYNC_LOW_LATENCY;

SerialDriverFlags &SerialDriverFlags::kernel()
{
    static KernelDriverFlags driver;
    return driver;
}

void LowLatencyRequest::request(SerialDriverFlags &driver, int fd)
{
    m_bChanged = false;
    int flags = 0;
    // If the bit is already set, m_bChanged stays false and restore() leaves it set.
    if (fd < 0 || !driver.read(fd, &flags) || (flags & ASYNC_LOW_LATENCY) != 0)
        return;
    // Reached only with the bit clear, so restore() in effect clears it and keeps the driver's
    // other current flags.
    m_iPrevious = flags;
    m_bChanged = driver.write(fd, flags | ASYNC_LOW_LATENCY);
}

void LowLatencyRequest::restore(SerialDriverFlags &driver, int fd)
{
    if (!m_bChanged || fd < 0)
        return;
    // Cleared before the driver calls, so a second restore() does nothing even if this one fails.
    m_bChanged = false;
    int flags = 0;
    // Only our bit goes back; anything else changed meanwhile is someone else's.
    if (driver.read(fd, &flags))
        driver.write(fd, (flags & ~ASYNC_LOW_LATENCY) | (m_iPrevious & ASYNC_LOW_LATENCY));
}
