// SPDX-License-Identifier: Apache-2.0
#include "cli/CliAudit.h"

#include <QDateTime>

#include "cli/CliOptions.h"
#include "cli/Commands.h"
#include "cli/ConsoleLog.h"
#include "cli/ExitCode.h"
#include "session/BackupFolder.h"
#include "session/ConfigurationWrite.h"
#include "textenc/MessageTone.h"

namespace {

/// The reason of a failure nothing else explained, from how the command ended.
QString reasonOf(int rc)
{
    // Codes without a case of their own, ExitFailed among them, end as plain "failed".
    switch (rc) {
    case ExitNoReader:
        return QStringLiteral("no reader answered");
    case ExitPortUnavailable:
        return QStringLiteral("the port could not be opened");
    case ExitInterrupted:
        return QStringLiteral("interrupted");
    default:
        break;
    }
    return QStringLiteral("failed");
}

} // namespace

int CliAudit::prepare(const CliOptions &options)
{
    QString error;
    // The log comes first, so a log that cannot be opened ends the run before the backup folder is
    // prepared.
    if (!options.log.isEmpty() && !m_log.open(options.log, &error))
        return usageError(error, options.command);
    if (!options.backup.isEmpty() && !BackupFolder::Prepare(options.backup, &error))
        return usageError(error, options.command);
    return ExitOk;
}

void CliAudit::connected(const QString &szPort, const QString &szDevice)
{
    // Without this mark finish() appends nothing, so a run that ended before reaching a reader
    // leaves no record.
    m_bTouched = true;
    m_record.port = szPort;
    m_record.device = szDevice;
}

void CliAudit::identify(const QString &szProduct, const QString &szSerial, const QString &szVersion)
{
    m_record.product = szProduct;
    m_record.serial = szSerial;
    m_record.version = szVersion;
}

void CliAudit::wrote(const ConfigurationWrite &write)
{
    m_record.bWrite = true;
    m_record.changes = write.account().changed;
    m_record.partial = write.account().partial;
    m_record.notWritten = write.account().notWritten;
    m_record.backup = write.backupPath();
}

void CliAudit::noteLine(const QString &szText)
{
    // Each later NG line replaces the one before.
    if (textenc::toneOf(szText) == textenc::MessageTone::Ng)
        m_szLastNg = szText;
}

int CliAudit::finish(const QString &szCommand, int rc, const ConsoleLog &log)
{
    if (!enabled() || !m_bTouched)
        return rc;
    m_record.time = QDateTime::currentDateTimeUtc();
    m_record.command = szCommand;
    m_record.bOk = rc == ExitOk;
    m_record.iExitCode = rc;
    // A reason set through fail() is dropped if the command succeeded after all.
    if (m_record.bOk)
        m_record.reason.clear();
    else if (m_record.reason.isEmpty())
        m_record.reason = rc == ExitFailed && !m_szLastNg.isEmpty() ? m_szLastNg : reasonOf(rc);
    const bool bAppended = append(m_record, log);
    // A lost record turns success into ExitFailed, while a run that had already failed keeps its
    // own, more telling code.
    return bAppended || rc != ExitOk ? rc : int(ExitFailed);
}

bool CliAudit::append(const AuditRecord &record, const ConsoleLog &log) const
{
    QString error;
    if (m_log.append(record, &error))
        return true;
    log.error(QStringLiteral("Log NG: %1").arg(error));
    return false;
}

QString CliAudit::Unit(const QString &szPort, const QString &szDevice)
{
    // Cuts the five characters of "/dev/", so "/dev/pts/3" gives "pts/3"; any other device path
    // falls back to the port name.
    return szDevice.startsWith(QLatin1String("/dev/")) ? szDevice.mid(5) : szPort;
}

QStringList CliAudit::ChangeLines(const QVector<SettingDifference> &changes)
{
    QStringList lines;
    for (const SettingDifference &d : changes)
        lines << QStringLiteral("Changed %1: %2 -> %3").arg(d.key, d.readerValue, d.fileValue);
    if (lines.isEmpty())
        lines << QStringLiteral("Changed nothing: the reader held these values already");
    return lines;
}
