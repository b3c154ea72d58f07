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

void ProvisionStation::onArrival(const QString &szPort, const QString &szOpen, const QString &szNode)
{
    if (m_bStopping)
        return;
    const QString szOther = szOpen == szPort ? QString() : szOpen;
    // A worker on the port is done with it only once it ends: what came
    // meanwhile, a reader that replaces the one it was on or the device it
    // looked for before it was there, is looked at then. Asked before the
    // port list, whose call lets that worker's end come first.
    if (m_pool.isRunning(szPort)) {
        m_owed.insert(szPort, {szOther, szNode});
        return;
    }
    if (!isProvisioned(szPort, szNode))
        m_pool.start(listedName(szPort), szOther);
}

bool ProvisionStation::isProvisioned(const QString &szPort, const QString &szNode) const
{
    // A device whose node is not known is looked at: once too often rather
    // than never.
    return !szNode.isEmpty() && m_opened.value(szPort) == szNode;
}

void ProvisionStation::onFinished(int iIndex, const ProvisionRow &row)
{
    const bool bPresent = m_present.remove(iIndex);
    const QString szPort = ProvisionPool::portOf(row.port);
    m_opened.insert(szPort, row.node);
    // A port that was there at the start without a reader (one of the
    // machine's own) is no news; one that appeared is, and ends in one line:
    // its row, or that it went before there was a reader to look at.
    if (row.bGone && !row.bInterrupted) {
        if (!bPresent) // shown under -q too: it is all this arrival gets
            m_session.log().error(QStringLiteral("%1: gone before it could be opened").arg(row.port));
    } else if (!bPresent || row.bFound) {
        m_rows << row;
        m_report(row);
    }
    // Whatever this worker found: a device that came while it ran and is
    // not the one it opened is another reader.
    if (m_owed.contains(szPort)) {
        const Arrival arrival = m_owed.take(szPort);
        if (!m_bStopping && !isProvisioned(szPort, arrival.szNode))
            m_pool.start(row.port, arrival.szOpen);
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
