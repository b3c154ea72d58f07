// SPDX-License-Identifier: Apache-2.0
#include "PtyLink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include "PtySpeed.h"

namespace {

constexpr qint64 kBatchNs = 2000000;

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

/// A pseudo-terminal's number is handed out again as soon as it is free, and
/// a program killed while it takes a serial port's lock leaves an empty lock
/// file that its peers honour for half a minute. Nobody can hold the lock of
/// a terminal created this instant, so any lock file naming it is left over
/// and would only make the host see the new reader as busy.
void removeLeftoverLocks(const QString &slavePath)
{
    QString device = slavePath;
    device.remove(0, int(qstrlen("/dev/"))).replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const QString &dir : {QStringLiteral("/var/lock"), QStringLiteral("/etc/locks"),
                               QStringLiteral("/var/spool/locks"), QStringLiteral("/var/spool/uucp"),
                               QDir::tempPath()})
        QFile::remove(dir + QStringLiteral("/LCK..") + device);
}

} // namespace

PtyLink::PtyLink(QObject *parent)
    : QObject(parent)
{
    connect(&m_pumpAlarm, &PreciseAlarm::fired, this, &PtyLink::pump);
    connect(&m_deliverAlarm, &PreciseAlarm::fired, this, &PtyLink::deliver);
    m_retryRead.setSingleShot(true);
    m_retryRead.setInterval(100);
    connect(&m_retryRead, &QTimer::timeout, this, [this] { m_readNotifier->setEnabled(true); });
}

PtyLink::~PtyLink()
{
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

bool PtyLink::open(QString *error)
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        *error = systemError("cannot create a pseudo-terminal");
        return false;
    }
    char name[128] = {};
    if (::ptsname_r(m_master, name, sizeof name) != 0) {
        *error = systemError("cannot name the pseudo-terminal");
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    if (m_slavePath.startsWith(QLatin1String("/dev/")))
        removeLeftoverLocks(m_slavePath);
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0) {
        *error = systemError("cannot open the pseudo-terminal's slave side");
        return false;
    }
    // Raw, so that nothing the reader sends is echoed back or translated;
    // speed 0 until a host sets its own, so that no one is heard before.
    struct termios tio {};
    ::tcgetattr(m_slave, &tio);
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B0);
    ::cfsetospeed(&tio, B0);
    ::tcsetattr(m_slave, TCSANOW, &tio);

    m_readNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &PtyLink::onReadable);
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Write);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, [this] {
        m_writeNotifier->setEnabled(false);
        pump();
    });
    return true;
}

int PtyLink::lineSpeed() const
{
    return m_master >= 0 ? ptyspeed::lineSpeed(m_master) : -1;
}

void PtyLink::onReadable()
{
    char buffer[4096];
    const ssize_t n = ::read(m_master, buffer, sizeof buffer);
    if (n > 0) {
        if (!speedMatches())
            return;
        // A pty hands the host's bytes over at once; a real reader hears the
        // last of them only after their time on the wire.
        const qint64 now = PreciseAlarm::now();
        if (m_firstReadNs < 0)
            m_firstReadNs = now;
        m_heardDoneNs = std::max(now, m_heardDoneNs) + byteNs() * n;
        m_heard.append(buffer, int(n));
        if (m_heardDoneNs <= now)
            deliver();
        else
            m_deliverAlarm.startAt(m_heardDoneNs);
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // EIO: no one holds the slave side. Should not happen while we keep it
    // open ourselves, but never spin on it.
    m_readNotifier->setEnabled(false);
    m_retryRead.start();
}

void PtyLink::deliver()
{
    const QByteArray heard = m_heard;
    m_heard.clear();
    if (heard.isEmpty())
        return;
    // A real reader answers from the moment the last byte arrived, not from
    // whenever this process got to run after it; an answer sent while the
    // block is heard starts from there.
    m_answerFromNs = m_heardDoneNs;
    emit received(heard);
    m_answerFromNs = -1;
}

QString PtyLink::takeLineTimes()
{
    const QString times = QStringLiteral("%1 %2").arg(m_firstReadNs).arg(m_lastWriteNs);
    m_firstReadNs = m_lastWriteNs = -1;
    return times;
}

void PtyLink::send(const QByteArray &bytes, int pauseMs)
{
    Chunk chunk;
    chunk.bytes = bytes;
    const qint64 now = PreciseAlarm::now();
    chunk.queuedNs = m_answerFromNs >= 0 ? std::min(m_answerFromNs, now) : now;
    chunk.pauseNs = qint64(std::max(pauseMs, 0)) * 1000000;
    m_queue.push_back(chunk);
    if (m_queue.size() == 1)
        pump();
}

qint64 PtyLink::byteNs() const
{
    return m_paced && m_baud > 0 ? 10 * qint64(1000000000) / m_baud : 0;
}

void PtyLink::pump()
{
    while (!m_queue.empty()) {
        Chunk &chunk = m_queue.front();
        const qint64 now = PreciseAlarm::now();
        if (chunk.startNs < 0)
            chunk.startNs = std::max(m_lineFreeNs, chunk.queuedNs) + chunk.pauseNs;
        // Byte i has fully crossed the line at start + (i + 1) byte times.
        const qint64 perByte = byteNs();
        const qint64 elapsed = now - chunk.startNs;
        const int due = elapsed < 0 ? 0
                        : perByte == 0 ? int(chunk.bytes.size())
                                       : int(std::min<qint64>(chunk.bytes.size(), elapsed / perByte));
        if (due > chunk.written) {
            if (!speedMatches()) {
                m_lineFreeNs = now; // a host at another speed hears nothing of it
                m_queue.pop_front();
                continue;
            }
            const ssize_t n = ::write(m_master, chunk.bytes.constData() + chunk.written, size_t(due - chunk.written));
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    m_writeNotifier->setEnabled(true); // the host is not reading; wait until it does
                    return;
                }
                m_queue.pop_front();
                continue;
            }
            chunk.written += int(n);
            m_lastWriteNs = PreciseAlarm::now();
        }
        if (chunk.written >= chunk.bytes.size()) {
            m_lineFreeNs = chunk.startNs + perByte * chunk.bytes.size();
            m_queue.pop_front();
            continue;
        }
        // Wake for a few bytes at a time, but exactly when the last is due:
        // that is the byte a host waits for.
        const qint64 batch = std::max<qint64>(1, kBatchNs / std::max<qint64>(perByte, 1));
        const qint64 next = std::min<qint64>(chunk.bytes.size(), chunk.written + batch);
        m_pumpAlarm.startAt(chunk.startNs + perByte * next);
        return;
    }
}
