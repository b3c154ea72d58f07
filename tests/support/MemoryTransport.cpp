// SPDX-License-Identifier: Apache-2.0
#include "support/MemoryTransport.h"

#include <QTimer>

// Moves bytes between a test and the code that uses the port, with no device. Arrivals are
// appended to m_in and taken from its front, and a write is recorded before onWrite runs. Closing
// the port drops what was not read.
MemoryTransport::MemoryTransport(const QStringList &portNames, QObject *parent)
    : QObject(parent), ports(portNames)
{
    m_clock.start();
}

void MemoryTransport::feed(const QByteArray &bytes)
{
    if (!m_bOpen || bytes.isEmpty())
        return;
    m_in += bytes;
    lastEvent = CommEvents::DataReceived;
    if (m_relay)
        m_relay->RaiseOnComm(this);
}

void MemoryTransport::feedAt(int ms, const QByteArray &bytes)
{
    QTimer::singleShot(ms, Qt::PreciseTimer, this, [this, bytes] { feed(bytes); });
}

void MemoryTransport::raiseEvent(qint32 lCode)
{
    lastEvent = lCode;
    if (m_relay)
        m_relay->RaiseOnComm(this);
}

void MemoryTransport::clearWrites()
{
    m_written.clear();
    m_writeTimes.clear();
}

void MemoryTransport::setInBufferCount(qint32 v)
{
    // Only 0 has an effect, and it discards the unread bytes.
    if (v == 0)
        m_in.clear();
}

QByteArray MemoryTransport::CommInput()
{
    // With an InputLen of 4 and 10 bytes waiting, 4 are returned and 6 stay; 0 takes everything.
    const qsizetype n = m_lInputLen > 0 ? qMin<qsizetype>(m_lInputLen, m_in.size()) : m_in.size();
    const QByteArray out = m_in.left(n);
    m_in.remove(0, n);
    return out;
}

void MemoryTransport::CommOutput(const QByteArray &data)
{
    m_written.append(data);
    m_writeTimes.append(m_clock.nsecsElapsed());
    if (onWrite)
        onWrite(data);
}

void MemoryTransport::setPortOpen(bool v)
{
    log("PortOpen", v);
    m_bOpen = v;
    if (!v)
        m_in.clear();
}

void MemoryTransport::setSettings(const QString &v)
{
    log("Settings", v);
    // Without a comma only the speed changes: "19200" over "9600,N,8,1" gives "19200,N,8,1".
    if (v.contains(QLatin1Char(',')))
        m_szSettings = v;
    else
        m_szSettings = v + m_szSettings.mid(m_szSettings.indexOf(QLatin1Char(',')));
}

QString MemoryTransport::EnumCommPortEx(qint32 i)
{
    return i >= 0 && i < ports.size() ? QStringLiteral("/mem/") + ports.at(i) : QString();
}
