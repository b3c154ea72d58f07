// SPDX-License-Identifier: Apache-2.0
#pragma once
// The serial driver's own flags of an open device (TIOCGSERIAL and
// TIOCSSERIAL): the one seam between the serial-port component and the
// driver, so that a test can stand in for a device that has such flags.
//
// The component asks for low latency while it holds a port: USB-serial
// bridges otherwise hold received bytes for up to 16 ms before passing them
// on, which a register transaction of a few bytes waits out every time.
class SerialDriverFlags
{
public:
    virtual ~SerialDriverFlags() = default;
    /// The device's ASYNC_* flags; false when it has none (a pseudo-terminal,
    /// a device whose driver does not answer).
    virtual bool read(int fd, int *flags) = 0;
    /// Sets them; false when the driver refuses.
    virtual bool write(int fd, int flags) = 0;

    /// The kernel's, for real devices.
    static SerialDriverFlags &kernel();
};

/// Low latency asked for while a port is held, the flags before it put back.
class LowLatencyRequest
{
public:
    /// ASYNC_LOW_LATENCY, for those who stand in for a driver.
    static const int kLowLatencyFlag;

    /// On opening fd: sets ASYNC_LOW_LATENCY when the driver has the flag and
    /// it is not set yet. A device that refuses is used as it is.
    void request(SerialDriverFlags &driver, int fd);
    /// Before closing fd: the flags as they were before request().
    void restore(SerialDriverFlags &driver, int fd);

private:
    bool m_bChanged = false;
    int m_iPrevious = 0;
};
