// SPDX-License-Identifier: Apache-2.0
#include "cli/ProvisionWorker.h"

#include "cli/CliAudit.h"
#include "cli/ProgressLine.h"
#include "protocol/ucCOMM.h"
#include "reader/modBrix7.h"
#include "session/ConfigurationWrite.h"
#include "session/EngineSetup.h"
#include "session/ReaderSession.h"
#include "session/SettingsDiff.h"
#include "session/SettingsMerge.h"
#include "textenc/MessageTone.h"
#include "transport/TransportFactory.h"

/// The engine, module and session of one run, created in the worker's
/// thread so that their timers and port notifications run there.
class ProvisionWorker::Job
{
public:
    explicit Job(ProvisionWorker &worker) : m_worker(worker)
    {
        EngineSetup::Apply(m_engine);
        m_module.InitBrix7(&m_engine, [this](const QString &m) { log(m); });
        QObject::connect(&m_engine, &ucCOMM::OnError, &m_engine, [this](const QString &m) { log(m); });
        QObject::connect(&m_engine, &ucCOMM::OnScan, &m_engine, [this](const QString &m) { log(m); });
    }

    void log(const QString &szText)
    {
        if (m_worker.m_bCancelled)
            return; // what fails after Ctrl-C is no news
        if (textenc::toneOf(szText) == textenc::MessageTone::Ng)
            m_szLastNg = m_szRefusal.isEmpty() ? szText : QStringLiteral("%1 (%2)").arg(szText, m_szRefusal);
        noteRefusal(szText);
        Q_EMIT m_worker.message(m_worker.m_szPort, szText, false);
    }
    void error(const QString &szText) { Q_EMIT m_worker.message(m_worker.m_szPort, szText, true); }

    void cancel()
    {
        m_engine.Cancel = true;
        m_engine.setPortOpen(false); // whatever follows fails at once
    }

    ProvisionRow provision();

private:
    bool found(ProvisionRow &row);
    /// Lays the file over settings (what the reader holds: current) and
    /// writes it.
    bool write(ReaderSettings &settings, const ReaderSettings &current, ProvisionRow &row);
    bool verify(const ReaderSettings &written, ProvisionRow &row);
    bool fail(ProvisionRow &row, const QString &szReason)
    {
        row.reason = m_szLastNg.isEmpty() ? szReason : m_szLastNg;
        return false;
    }

    /// Keeps the reader's refusal code ("Err=N05") of the step under way, so
    /// that its NG line can carry it; a step that ends OK forgets it.
    void noteRefusal(const QString &szText)
    {
        const qsizetype lAt = szText.indexOf(QLatin1String("Err=N"));
        if (lAt >= 0)
            m_szRefusal = szText.mid(lAt).section(QLatin1Char(' '), 0, 0);
        else if (textenc::toneOf(szText) != textenc::MessageTone::Plain)
            m_szRefusal.clear();
    }

    ProvisionWorker &m_worker;
    ucCOMM m_engine{TransportFactory::Platform()};
    modBrix7 m_module;
    ReaderSession m_session{m_engine, m_module};
    ProgressLine m_progress{m_engine, m_module,
                            [this](const QString &szText) { Q_EMIT m_worker.progress(m_worker.m_szPort, szText); }};
    QString m_szLastNg;   ///< the last NG line: the step that failed, with its refusal code
    QString m_szRefusal;  ///< "Err=N05" since the last OK or NG line
};

ProvisionRow ProvisionWorker::Job::provision()
{
    // One operation: a Cancel from Ctrl-C stays set to the end.
    const ReaderSession::Operation operation(m_session);
    ProvisionRow row;
    row.port = m_worker.m_szPort;
    row.device = m_session.devicePath(m_session.resolvePortName(row.port));
    if (!found(row))
        return row;
    row.baud = m_engine.BaudRate();
    ReaderSettings settings;
    const bool bRead = m_session.read(settings, m_worker.m_bQuick);
    row.product = settings.ProductName;
    row.serial = settings.ROMSN;
    row.firmware = settings.ROMVersion;
    if (!bRead) {
        fail(row, QStringLiteral("read NG"));
        return row;
    }
    const ReaderSettings current = settings;
    row.bPassed = write(settings, current, row) && verify(settings, row);
    m_engine.setPortOpen(false);
    return row;
}

bool ProvisionWorker::Job::found(ProvisionRow &row)
{
    const QString szPort = m_session.resolvePortName(row.port);
    if (szPort.isEmpty())
        return fail(row, QStringLiteral("no such port"));
    switch (m_session.probePort(szPort, m_worker.m_Rates)) {
    case ReaderSession::ProbeResult::Found:
        row.bFound = true;
        return true;
    case ReaderSession::ProbeResult::NotOpened:
        return fail(row, QStringLiteral("Open NG: %1").arg(m_engine.LastPortError()));
    case ReaderSession::ProbeResult::NotFound:
        return fail(row, QStringLiteral("no reader answered"));
    case ReaderSession::ProbeResult::Cancelled:
        break;
    }
    return fail(row, QStringLiteral("interrupted"));
}

bool ProvisionWorker::Job::write(ReaderSettings &settings, const ReaderSettings &current, ProvisionRow &row)
{
    QString szError;
    if (!SettingsMerge::MergeFile(m_worker.m_szFile, settings, &szError)) {
        error(QStringLiteral("Open %1 NG: %2").arg(m_worker.m_szFile, szError));
        return fail(row, szError);
    }
    // The record's hook: backup, check and write in one, its changes kept.
    ConfigurationWrite writer(m_session, m_worker.m_szBackupFolder, CliAudit::Unit(row.port, row.device));
    const ConfigurationWrite::Result result = writer.write(settings, current, m_worker.m_bQuick);
    row.bWriteTried = true;
    row.changes = writer.changes();
    row.backup = writer.backupPath();
    const ValueReport &report = writer.report();
    for (const QString &szWarning : report.Warnings)
        log(szWarning);
    for (const QString &szError : report.Errors)
        error(szError);
    if (!report.ok())
        return fail(row, QStringLiteral("refused: %1").arg(report.Errors.join(QLatin1String("; "))));
    if (result == ConfigurationWrite::Result::NotBackedUp) {
        error(QStringLiteral("Backup NG: %1; nothing was written").arg(writer.error()));
        row.reason = QStringLiteral("backup NG: %1").arg(writer.error());
        return false;
    }
    row.bWritten = result == ConfigurationWrite::Result::Written;
    return row.bWritten || fail(row, QStringLiteral("write NG"));
}

bool ProvisionWorker::Job::verify(const ReaderSettings &written, ProvisionRow &row)
{
    ReaderSettings readBack;
    if (!m_session.read(readBack, m_worker.m_bQuick))
        return fail(row, QStringLiteral("read back NG"));
    const auto differences = SettingsDiff::Between(readBack, written);
    QStringList keys;
    for (const SettingDifference &d : differences) {
        log(QStringLiteral("Verify %1 NG: reader %2, file %3").arg(d.key, d.readerValue, d.fileValue));
        keys << d.key;
    }
    if (keys.isEmpty())
        return true;
    row.reason = QStringLiteral("verify NG: %1").arg(keys.join(QLatin1String(", ")));
    return false;
}

ProvisionWorker::ProvisionWorker(const QString &szPort, const QString &szFile, const QList<qint32> &rates,
                                 bool bQuick)
    : m_szPort(szPort), m_szFile(szFile), m_Rates(rates), m_bQuick(bQuick)
{
}

void ProvisionWorker::run()
{
    ProvisionRow row;
    {
        Job job(*this);
        m_pJob = &job;
        if (m_bCancelled)
            job.cancel();
        row = job.provision();
        m_pJob = nullptr;
    }
    Q_EMIT finished(row);
}

void ProvisionWorker::cancel()
{
    m_bCancelled = true;
    if (m_pJob)
        m_pJob->cancel();
}
