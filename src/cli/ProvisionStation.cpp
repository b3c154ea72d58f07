// SPDX-License-Identifier: Apache-2.0
#include "cli/ProvisionStation.h"

#include "cli/CliSession.h"
#include "session/PortArrivals.h"
#include "session/ReaderSession.h"

ProvisionStation::ProvisionStation(CliSession &session, const QString &szFile,
                                   std::function<void(const ProvisionRow &)> report)
    : m_session(session), m_report(std::move(report)), m_pool(session, szFile)
{
    connect(&m_pool, &ProvisionPool::finished, this, &ProvisionStation::onFinished);
    connect(&m_session, &CliSession::interruptReceived, this, &ProvisionStation::onInterrupt);
    // The demo station provisions its own reader only, never the machine's.
    if (!m_session.options().demo) {
        m_arrivals = new PortArrivals(this);
        connect(m_arrivals, &PortArrivals::arrived, this, &ProvisionStation::onArrival);
    }
}

ProvisionStation::~ProvisionStation() = default;

QVector<ProvisionRow> ProvisionStation::run()
{
    if (!m_arrivals || m_arrivals->isReady())
        startPresent();
    else
        connect(m_arrivals, &PortArrivals::ready, this, &ProvisionStation::startPresent);
    m_session.interrupted(); // takes a Ctrl-C that came before the loop runs
    if (!m_bStopping || m_pool.running() > 0)
        m_loop.exec();
    return m_rows;
}

void ProvisionStation::startPresent()
{
    // Ports that appear from now on are announced; those here already are
    // listed, so none falls between the two.
    if (m_bStopping)
        return;
    for (const QString &szPort : m_session.scanPortList())
        m_present.insert(m_pool.start(szPort));
    m_session.log().message(QStringLiteral("Waiting for readers to be plugged in; Ctrl-C ends"));
}

void ProvisionStation::onArrival(const QString &szPort, const QString &szOpen)
{
    if (m_bStopping)
        return;
    const QString szName = listedName(szPort);
    const QString szOther = szOpen == szPort ? QString() : szOpen;
    // A worker on the port may have looked before the reader was there (a
    // listed port is listed before its device exists): once it is done,
    // the port is looked at again unless it found the reader.
    if (m_pool.isRunning(szName))
        m_owed.insert(szName, szOther);
    else
        m_pool.start(szName, szOther);
}

void ProvisionStation::onFinished(int iIndex, const ProvisionRow &row)
{
    // A port that was there at the start without a reader (one of the
    // machine's own) is no news; one that appeared is.
    if (!m_present.remove(iIndex) || row.bFound) {
        m_rows << row;
        m_report(row);
    }
    if (m_owed.contains(row.port)) {
        const QString szOpen = m_owed.take(row.port);
        if (!row.bFound && !m_bStopping)
            m_pool.start(row.port, szOpen);
    }
    if (m_bStopping && m_pool.running() == 0)
        m_loop.quit();
}

void ProvisionStation::onInterrupt()
{
    m_bStopping = true;
    if (m_pool.running() == 0)
        m_loop.quit();
}

QString ProvisionStation::listedName(const QString &szPort)
{
    for (const QString &szListed : m_session.call([](ReaderSession &r) { return r.portList(); }))
        if (szListed == szPort || szListed.startsWith(szPort + QStringLiteral(" (")))
            return szListed;
    return szPort;
}
