// SPDX-License-Identifier: Apache-2.0
#pragma once
// A pseudo-terminal made by the test itself: the port under test opens the
// slave, the test plays the far end on the master. The master also reads
// and writes the slave's line settings.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <asm/termbits.h>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

class PtyPair
{
public:
    PtyPair()
    {
        m_fd = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_fd < 0 || ::grantpt(m_fd) != 0 || ::unlockpt(m_fd) != 0)
            return;
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        m_szSlave = QString::fromLocal8Bit(::ptsname(m_fd));
    }
    ~PtyPair()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isValid() const { return m_fd >= 0 && !m_szSlave.isEmpty(); }
    QString slavePath() const { return m_szSlave; }

    bool write(const QByteArray &bData) const
    {
        return ::write(m_fd, bData.constData(), size_t(bData.size())) == bData.size();
    }

    /// Reads until lCount bytes came or iMs passed.
    QByteArray read(qsizetype lCount, int iMs = 2000) const
    {
        QByteArray bOut;
        QDeadlineTimer deadline(iMs);
        char buf[4096];
        while (bOut.size() < lCount && !deadline.hasExpired()) {
            pollfd pfd{m_fd, POLLIN, 0};
            if (::poll(&pfd, 1, int(deadline.remainingTime())) <= 0)
                break;
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n > 0)
                bOut.append(buf, n);
        }
        return bOut;
    }

    /// The slave's line settings as the master sees them.
    bool termios(struct termios2 &tio) const { return ::ioctl(m_fd, TCGETS2, &tio) == 0; }
    bool setTermios(const struct termios2 &tio) const { return ::ioctl(m_fd, TCSETS2, &tio) == 0; }

private:
    int m_fd = -1;
    QString m_szSlave;
};
