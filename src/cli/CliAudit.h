// SPDX-License-Identifier: Apache-2.0
#pragma once
// What a run of brix-cli records of the readers it touched: the --log file
// with one record per operation, the --backup folder made ready, and the
// changes of a write as lines for stderr.
#include <QString>
#include <QStringList>
#include <QVector>

#include "session/AuditLog.h"
#include "session/AuditRecord.h"

class ConfigurationWrite;
class ConsoleLog;
struct CliOptions;
struct ReaderSettings;

class CliAudit
{
public:
    /// Opens --log and makes the --backup folder ready, before any reader is
    /// touched: ExitOk, or ExitUsage with the reason printed.
    int prepare(const CliOptions &options);
    /// Whether --log was given.
    bool enabled() const { return m_log.isOpen(); }

    /// The record of the run's own reader (not of provisioned ones).
    AuditRecord &record() { return m_record; }
    /// The command went to a reader: its record is appended at the end.
    /// port as the engine names it; device its path.
    void connected(const QString &szPort, const QString &szDevice);
    /// The reader's identity, from its version and poll replies or a read.
    void identify(const QString &szProduct, const QString &szSerial, const QString &szVersion);
    /// A write ran (whatever its result): its changes and its backup.
    void wrote(const ConfigurationWrite &write);
    /// Why the operation failed, when the command knows better than its
    /// last NG line.
    void fail(const QString &szReason) { m_record.reason = szReason; }
    /// Keeps the last NG line of the run, the reason of a failure that no
    /// command named.
    void noteLine(const QString &szText);

    /// Appends the run's record when the command went to a reader. Returns
    /// rc, or ExitFailed when the record did not reach the log.
    int finish(const QString &szCommand, int rc, const ConsoleLog &log);
    /// Appends another record (one reader of a provisioning); false when it
    /// did not reach the log, having said so.
    bool append(const AuditRecord &record, const ConsoleLog &log) const;

    /// The unit in a backup's name: the port's device ("pts/3", "ttyUSB0"),
    /// else the port.
    static QString Unit(const QString &szPort, const QString &szDevice);
    /// "Changed Language: 255 -> 2", one line per parameter; one line
    /// saying so when nothing changed.
    static QStringList ChangeLines(const QVector<SettingDifference> &changes);

private:
    AuditLog m_log;
    AuditRecord m_record;
    bool m_bTouched = false;
    QString m_szLastNg;
};
