// SPDX-License-Identifier: Apache-2.0
#include "cli/ProvisionPool.h"

#include "cli/CliSession.h"
#include "session/EngineSetup.h"

namespace {

/// Most readers in the field run at 19200, so it is tried first.
constexpr qint32 kFirstRate = 19200;

QList<qint32> provisionRates(qint32 lOnlyRate)
{
    // A rate given by the user is the only one tried; otherwise the scan list is used.
    if (lOnlyRate > 0)
        return {lOnlyRate};
    return EngineSetup::ScanRatesFrom(kFirstRate);
}

} // namespace

ProvisionPool::ProvisionPool(CliSession &session, const QString &szFile)
    : m_session(session), m_szFile(szFile), m_Rates(provisionRates(session.options().baud))
{
    // Lets a ProvisionRow be carried by a queued signal from one thread to another.
    qRegisterMetaType<ProvisionRow>();
}

ProvisionPool::~ProvisionPool()
{
    // All stop at once; each worker then waits for its own thread.
    for (auto &[index, running] : m_running)
        running.worker->cancel();
}

int ProvisionPool::start(const QString &szPort, const QString &szOpen)
{
    // Numbers are not reused after a worker ends, so one that finished() carried still means the
    // same worker to the caller.
    const int iIndex = m_iNext++;
    Running &r = m_running[iIndex];
    r.szPort = szPort;
    r.worker = std::make_unique<ProvisionWorker>(szPort, m_szFile, m_Rates, m_session.quick(), szOpen);
    ProvisionWorker *worker = r.worker.get();
    worker->setBackupFolder(m_session.options().backup);
    connect(&m_session, &CliSession::interruptReceived, worker, &ProvisionWorker::cancel);
    // Queued onto this thread: one line at a time, never two interleaved.
    connect(worker, &ProvisionWorker::message, this, [this](const QString &port, const QString &text, bool bError) {
        const QString line = QStringLiteral("%1: %2").arg(port, text);
        bError ? m_session.log().error(line) : m_session.log().message(line);
    });
    connect(worker, &ProvisionWorker::progress, this, [this](const QString &port, const QString &text) {
        m_session.log().status(port, port + QStringLiteral(": ") + text);
    });
    connect(worker, &ProvisionWorker::finished, this,
            [this, iIndex](const ProvisionRow &row) { onFinished(iIndex, row); });
    // Started only after all connections are made, so that no line and no result is lost.
    worker->run();
    return iIndex;
}

bool ProvisionPool::isRunning(const QString &szPort) const
{
    // A worker started as "COM3 (pts/5)" matches both that name and plain "COM3".
    for (const auto &[index, running] : m_running)
        if (running.szPort == szPort || portOf(running.szPort) == szPort)
            return true;
    return false;
}

QString ProvisionPool::portOf(const QString &szListed)
{
    // A name without " (" comes back whole.
    return szListed.section(QStringLiteral(" ("), 0, 0);
}

// Takes the worker out of m_running before finished() is emitted, so a receiver sees running()
// without it and may start another worker on the same port at once.
void ProvisionPool::onFinished(int iIndex, const ProvisionRow &row)
{
    const auto it = m_running.find(iIndex);
    if (it == m_running.end())
        return;
    // Reported from inside its reader door's own call: destroyed after it.
    m_ended.push_back(std::move(it->second.worker));
    m_running.erase(it);
    // Runs from the event loop, after the worker's signal has returned; deleting the worker here
    // would destroy the sender in the middle of its own emit.
    QMetaObject::invokeMethod(this, [this] { m_ended.clear(); }, Qt::QueuedConnection);
    // The status line goes first, so the result line is not followed by a stale one.
    m_session.log().endStatus(row.port);
    // A port where no reader was found gets no result line here; its row still goes out with
    // finished().
    if (row.bFound)
        m_session.log().message(QStringLiteral("%1: Provision %2").arg(row.port, row.bPassed ? "OK" : "NG"));
    Q_EMIT finished(iIndex, row);
}
