// SPDX-License-Identifier: Apache-2.0
#include "cli/ProvisionWorker.h"

#include "cli/CliAudit.h"
#include "session/ConfigurationWrite.h"
#include "session/PortArrivals.h"
#include "session/ProgressLine.h"
#include "session/ReaderClient.h"
#include "session/ReaderSession.h"
#include "session/SettingsDiff.h"
#include "session/SettingsMerge.h"
#include "textenc/MessageTone.h"

/// What the job hands back: the row, and whether its reason should be the
/// NG line of the step that failed, which only the worker's own thread has
/// seen (the lines arrive there before the outcome).
struct ProvisionWorker::Outcome {
    ProvisionRow row;
    bool bStepReason = false;
};

/// The job on the reader thread, over that thread's session and engine.
class ProvisionWorker::Job
{
public:
    Job(ProvisionWorker &worker, ReaderSession &session)
        : m_worker(worker), m_session(session)
    {
    }

    Outcome provision();

private:
    bool found();
    /// Lays the file over settings (what the reader holds).
    bool merge(ReaderSettings &settings);
    /// Writes settings; current is what the reader holds.
    bool write(ReaderSettings &settings, const ReaderSettings &current);
    bool verify(const ReaderSettings &written);
    /// Fails the row with why szOperation ended: Ctrl-C, the port gone from
    /// under it, or the step that went NG (szReason when none did).
    bool fail(const QString &szOperation, const QString &szReason)
    {
        ProvisionRow &row = m_outcome.row;
        if (m_worker.m_cancelled) {
            row.bInterrupted = true;
            row.reason = QStringLiteral("interrupted");
        } else if (row.bFound && !m_session.portOpen()) {
            row.reason = QStringLiteral("unplugged during %1").arg(szOperation);
        } else {
            row.reason = szReason;
            m_outcome.bStepReason = true;
        }
        return false;
    }
    /// Emitted from this thread, queued to the worker's: shown even with -q.
    void error(const QString &szText) { Q_EMIT m_worker.message(m_worker.m_szPort, szText, true); }

    ProvisionWorker &m_worker;
    ReaderSession &m_session;
    Outcome m_outcome;
};

ProvisionWorker::Outcome ProvisionWorker::Job::provision()
{
    ProvisionRow &row = m_outcome.row;
    row.port = m_worker.m_szPort;
    row.unit = PortDetails::Of(m_session, m_session.resolvePortName(m_worker.m_szOpen.isEmpty() ? row.port : m_worker.m_szOpen));
    row.device = row.unit.szDevice;
    if (m_worker.m_cancelled) { // Ctrl-C came before the thread got here
        fail(QStringLiteral("Scan"), QString());
        return m_outcome;
    }
    // One operation: a Cancel from Ctrl-C stays set to the end.
    const ReaderSession::Operation operation(m_session);
    if (!found())
        return m_outcome;
    row.baud = m_session.baudRate();
    ReaderSettings settings;
    const bool bRead = m_session.read(settings, m_worker.m_bQuick);
    row.product = settings.ProductName;
    row.serial = settings.ROMSN;
    row.firmware = settings.ROMVersion;
    if (!bRead) {
        fail(QStringLiteral("Read"), QStringLiteral("read NG"));
        return m_outcome;
    }
    const ReaderSettings current = settings;
    if (!merge(settings))
        return m_outcome;
    if (SettingsDiff::Between(current, settings).isEmpty()) {
        // Nothing to write: a reader set up before keeps its EEPROM unworn.
        m_session.log(QStringLiteral("%1 is already set").arg(m_worker.m_szFile));
        row.bPassed = true;
        row.reason = QStringLiteral("already set");
    } else {
        row.bPassed = write(settings, current) && verify(settings);
    }
    m_session.closePort();
    return m_outcome;
}

bool ProvisionWorker::Job::found()
{
    const QString szPort =
        m_session.resolvePortName(m_worker.m_szOpen.isEmpty() ? m_worker.m_szPort : m_worker.m_szOpen);
    ProvisionRow &row = m_outcome.row;
    if (szPort.isEmpty()) {
        row.bGone = true; // a HID device that went is no longer listed
        return fail(QStringLiteral("Open"), QStringLiteral("no such port"));
    }
    // Taken before the open: should the node change in between, the
    // station looks at the port once more rather than miss the new one.
    row.node = PortArrivals::nodeOf(m_session.devicePath(szPort));
    switch (m_session.probePort(szPort, m_worker.m_Rates)) {
    case ReaderSession::ProbeResult::Found:
        row.bFound = true;
        return true;
    case ReaderSession::ProbeResult::NotOpened: {
        // Gone: no longer listed (a HID module), or its node went (a serial
        // port stays listed); a device still there failed for a reason.
        const QString szDevice = m_session.devicePath(szPort);
        row.bGone = szDevice.isEmpty() || (szDevice.startsWith(QLatin1Char('/')) && PortArrivals::nodeOf(szDevice).isEmpty());
        return fail(QStringLiteral("Open"), QStringLiteral("Open NG: %1").arg(m_session.lastPortError()));
    }
    case ReaderSession::ProbeResult::NotFound:
        return fail(QStringLiteral("Scan"), QStringLiteral("no reader answered"));
    case ReaderSession::ProbeResult::Cancelled:
        break;
    }
    return fail(QStringLiteral("Scan"), QStringLiteral("interrupted"));
}

bool ProvisionWorker::Job::merge(ReaderSettings &settings)
{
    QString szError;
    if (SettingsMerge::MergeFile(m_worker.m_szFile, settings, &szError))
        return true;
    error(QStringLiteral("Open %1 NG: %2").arg(m_worker.m_szFile, szError));
    return fail(QStringLiteral("Open"), szError);
}

bool ProvisionWorker::Job::write(ReaderSettings &settings, const ReaderSettings &current)
{
    ProvisionRow &row = m_outcome.row;
    // The record's hook: backup, check and write in one, its changes kept.
    ConfigurationWrite writer(m_session, m_worker.m_szBackupFolder, CliAudit::Unit(row.port, row.device));
    const ConfigurationWrite::Result result = writer.write(settings, current, m_worker.m_bQuick);
    row.bWriteTried = true;
    row.account = writer.account();
    row.backup = writer.backupPath();
    const ValueReport &report = writer.report();
    for (const QString &szWarning : report.Warnings)
        m_session.log(szWarning);
    for (const QString &szError : report.Errors)
        error(szError);
    if (!report.ok())
        return fail(QStringLiteral("Write"), QStringLiteral("refused: %1").arg(report.Errors.join(QLatin1String("; "))));
    if (result == ConfigurationWrite::Result::NotBackedUp) {
        error(QStringLiteral("Backup NG: %1; nothing was written").arg(writer.error()));
        row.reason = QStringLiteral("backup NG: %1").arg(writer.error());
        return false;
    }
    row.bWritten = result == ConfigurationWrite::Result::Written;
    return row.bWritten || fail(QStringLiteral("Write"), QStringLiteral("write NG"));
}

bool ProvisionWorker::Job::verify(const ReaderSettings &written)
{
    ReaderSettings readBack;
    if (!m_session.read(readBack, m_worker.m_bQuick))
        return fail(QStringLiteral("Read back"), QStringLiteral("read back NG"));
    const auto differences = SettingsDiff::Between(readBack, written);
    QStringList keys;
    for (const SettingDifference &d : differences) {
        m_session.log(QStringLiteral("Verify %1 NG: reader %2, file %3").arg(d.key, d.readerValue, d.fileValue));
        keys << d.key;
    }
    if (keys.isEmpty())
        return true;
    m_outcome.row.reason = QStringLiteral("verify NG: %1").arg(keys.join(QLatin1String(", ")));
    return false;
}

ProvisionWorker::ProvisionWorker(const QString &szPort, const QString &szFile, const QList<qint32> &rates,
                                 bool bQuick, const QString &szOpen)
    : m_szPort(szPort), m_szOpen(szOpen), m_szFile(szFile), m_Rates(rates), m_bQuick(bQuick)
{
}

ProvisionWorker::~ProvisionWorker()
{
    m_cancelled = true;
    m_client.reset(); // cancels, waits for the job and ends the thread
}

void ProvisionWorker::run()
{
    m_client = std::make_unique<ReaderClient>();
    connect(m_client.get(), &ReaderClient::logLine, this, &ProvisionWorker::onLine);
    connect(m_client.get(), &ReaderClient::engineError, this, &ProvisionWorker::onLine);
    connect(m_client.get(), &ReaderClient::scanLine, this, &ProvisionWorker::onLine);
    new ProgressLine(*m_client, [this](const QString &szText) { Q_EMIT progress(m_szPort, szText); }, this);
    m_client->run<Outcome>([this](ReaderSession &session) { return Job(*this, session).provision(); },
                           [this](const Outcome &outcome) { onOutcome(outcome); });
}

void ProvisionWorker::cancel()
{
    m_cancelled = true;
    if (m_client)
        m_client->cancel();
}

void ProvisionWorker::onLine(const QString &szText)
{
    if (m_cancelled)
        return; // what fails after Ctrl-C is no news
    if (textenc::toneOf(szText) == textenc::MessageTone::Ng)
        m_szLastNg = m_szRefusal.isEmpty() ? szText : QStringLiteral("%1 (%2)").arg(szText, m_szRefusal);
    // Keeps the reader's refusal code ("Err=N05") of the step under way, so
    // that its NG line can carry it; a step that ends OK forgets it.
    const qsizetype lAt = szText.indexOf(QLatin1String("Err=N"));
    if (lAt >= 0)
        m_szRefusal = szText.mid(lAt).section(QLatin1Char(' '), 0, 0);
    else if (textenc::toneOf(szText) != textenc::MessageTone::Plain)
        m_szRefusal.clear();
    Q_EMIT message(m_szPort, szText, false);
}

void ProvisionWorker::onOutcome(const Outcome &outcome)
{
    ProvisionRow row = outcome.row;
    if (outcome.bStepReason && !m_szLastNg.isEmpty())
        row.reason = m_szLastNg;
    Q_EMIT finished(row);
}
