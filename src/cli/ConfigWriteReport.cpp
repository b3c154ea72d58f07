// SPDX-License-Identifier: Apache-2.0
// A configuration written with its record: the backup before it, the value
// check's findings, the read-back after it, the parameters it changed on
// stderr (for a write that stopped part-way, which of them reached the
// reader), and all of it in the run's audit record.
#include <functional>
#include <optional>

#include "cli/CliAudit.h"
#include "cli/CliSession.h"
#include "cli/Commands.h"
#include "cli/ExitCode.h"
#include "session/ConfigurationWrite.h"
#include "session/ReaderSession.h"

namespace {

/// Runs write with a writer of the run's backup folder and unit on the
/// reader's session; the writer is left in writer for the report.
ConfigurationWrite::Result writeRecorded(CliSession &s, std::optional<ConfigurationWrite> &writer,
                                         const std::function<ConfigurationWrite::Result(ConfigurationWrite &)> &write,
                                         ConfigurationWrite::Verify verify = ConfigurationWrite::Verify::Configuration)
{
    const AuditRecord &record = s.audit().record();
    const QString szBackup = s.options().backup;
    const QString szUnit = CliAudit::Unit(record.port, record.device);
    if (s.options().noVerify)
        verify = ConfigurationWrite::Verify::None;
    return s.call([&](ReaderSession &r) {
        writer.emplace(r, szBackup, szUnit, verify);
        return write(*writer);
    });
}

QString keysOf(const QVector<SettingDifference> &differences)
{
    QStringList keys;
    for (const SettingDifference &d : differences)
        keys << d.key;
    return keys.join(QLatin1String(", "));
}

/// Prints how the write went and records it. Returns the exit code.
int report(CliSession &s, const ConfigurationWrite &writer, ConfigurationWrite::Result result)
{
    s.audit().wrote(writer);
    // Its warnings, and for a refusal its errors with "Nothing was written".
    s.reportValues(writer.report());
    switch (result) {
    case ConfigurationWrite::Result::Written:
        for (const QString &line : CliAudit::ChangeLines(writer.changes()))
            s.log().message(line);
        return ExitOk;
    case ConfigurationWrite::Result::NotBackedUp:
        s.log().error(QStringLiteral("Backup NG: %1").arg(writer.error()));
        s.log().error(QStringLiteral("Nothing was written; the backup must be saved first."));
        s.audit().fail(QStringLiteral("backup NG: %1").arg(writer.error()));
        return ExitFailed;
    case ConfigurationWrite::Result::Refused:
        if (!writer.error().isEmpty()) {
            s.log().error(writer.error());
            s.audit().fail(writer.error());
        } else {
            s.audit().fail(QStringLiteral("refused: %1").arg(writer.report().Errors.join(QLatin1String("; "))));
        }
        break;
    case ConfigurationWrite::Result::Failed:
        // The result of the run, so even under -q: what may have changed.
        for (const QString &line : writer.account().lines())
            s.log().error(line);
        break;
    case ConfigurationWrite::Result::Differs:
        // Its "Read back NG" lines are the session's; the changes it made are
        // what the reader was sent, and it holds other values for some.
        for (const QString &line : CliAudit::ChangeLines(writer.account().changed))
            s.log().message(line);
        s.log().error(QStringLiteral("Write NG: the reader does not hold %1 as written; write again or Read to check")
                          .arg(keysOf(writer.readBack().differences)));
        s.audit().fail(QStringLiteral("read back NG: the reader did not keep %1").arg(keysOf(writer.readBack().differences)));
        break;
    case ConfigurationWrite::Result::NotReadBack:
        for (const QString &line : CliAudit::ChangeLines(writer.changes()))
            s.log().message(line);
        s.audit().fail(QStringLiteral("read back NG: %1").arg(writer.readBack().szError));
        break;
    }
    return ExitFailed;
}

} // namespace

int readBeforeWrite(CliSession &s, const QString &szFile, ReaderSettings &current)
{
    s.audit().record().file = szFile;
    if (const int rc = s.connectReader())
        return rc;
    return readSettings(s, current) ? int(ExitOk) : int(ExitFailed);
}

int writeConfiguration(CliSession &s, ReaderSettings &settings, const ReaderSettings &current, bool bOnlyWritten)
{
    s.audit().identify(current.ProductName, current.ROMSN, current.ROMVersion);
    const bool bQuick = s.quick();
    std::optional<ConfigurationWrite> writer;
    const auto result = writeRecorded(
        s, writer, [&](ConfigurationWrite &w) { return w.write(settings, current, bQuick); },
        bOnlyWritten ? ConfigurationWrite::Verify::Registers : ConfigurationWrite::Verify::Configuration);
    return report(s, *writer, result);
}

int writeDefaultsRecorded(CliSession &s, const QString &szPath)
{
    s.audit().record().file = szPath;
    ReaderSettings current;
    if (!readSettings(s, current))
        return ExitFailed;
    s.audit().identify(current.ProductName, current.ROMSN, current.ROMVersion);
    const bool bQuick = s.quick();
    std::optional<ConfigurationWrite> writer;
    ReaderSettings written;
    const auto result = writeRecorded(
        s, writer, [&](ConfigurationWrite &w) { return w.writeDefaults(szPath, current, written, bQuick); });
    return report(s, *writer, result);
}
