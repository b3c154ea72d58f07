// provision FILE --all: write one configuration to every reader on every port,
// verify each by reading it back, and print one summary row per reader.
#include <cstdio>

#include "cli/CliSession.h"
#include "cli/Commands.h"
#include "cli/ExitCode.h"
#include "protocol/ucCOMM.h"
#include "session/EngineSetup.h"
#include "session/ReaderSession.h"
#include "session/SettingsDiff.h"
#include "session/SettingsMerge.h"

namespace {

struct ProvisionRow {
    QString port, product, serial, firmware, result;
};

/// Writes the file onto the reader on the open port and reads it back.
ProvisionRow provisionReader(CliSession &s, const QString &port, const QString &file)
{
    ProvisionRow row{port, {}, {}, {}, QStringLiteral("FAIL")};
    ReaderSettings settings;
    const bool read = s.reader().read(settings, s.quick());
    row.product = settings.ProductName;
    row.serial = settings.ROMSN;
    row.firmware = settings.ROMVersion;
    if (!read || !mergeSettingsFile(s, file, settings) || writeSettings(s, settings) != ExitOk)
        return row;
    ReaderSettings readBack;
    if (!s.reader().read(readBack, s.quick()))
        return row;
    const auto differences = SettingsDiff::Between(readBack, settings);
    for (const SettingDifference &d : differences)
        s.log().message(QStringLiteral("Verify %1 NG: reader %2, file %3").arg(d.key, d.readerValue, d.fileValue));
    if (differences.isEmpty())
        row.result = QStringLiteral("PASS");
    return row;
}

void printTable(const QVector<ProvisionRow> &rows)
{
    const auto line = [](const ProvisionRow &r) {
        return QStringLiteral("%1 %2 %3 %4 %5\n")
            .arg(r.port.leftJustified(24), r.product.leftJustified(16), r.serial.leftJustified(14),
                 r.firmware.leftJustified(12), r.result);
    };
    std::fputs(qPrintable(line({"PORT", "PRODUCT", "SERIAL", "FIRMWARE", "RESULT"})), stdout);
    for (const ProvisionRow &r : rows)
        std::fputs(qPrintable(line(r)), stdout);
    std::fflush(stdout);
}

} // namespace

int cmdProvision(CliSession &s, const QStringList &args)
{
    if (args.size() != 2 || !args.contains(QLatin1String("--all")))
        return s.log().error(QStringLiteral("provision takes FILE --all")), ExitUsage;
    const QString file = args[0] == QLatin1String("--all") ? args[1] : args[0];
    QString error;
    QStringList warnings;
    const bool bFileOk = SettingsMerge::CheckFile(file, &error, &warnings);
    for (const QString &w : warnings)
        s.log().message(w);
    if (!bFileOk) {
        s.log().error(QStringLiteral("Open %1 NG: %2").arg(file, error));
        return ExitFailed;
    }
    const QList<qint32> rates = EngineSetup::ScanRates(s.options().baud);
    // The list is taken once: opening ports must not reshuffle it under us.
    const QStringList ports = s.reader().portList();

    QVector<ProvisionRow> rows;
    for (const QString &port : ports) {
        if (s.interrupted())
            break;
        if (s.reader().probePort(port, rates) != ReaderSession::ProbeResult::Found)
            continue;
        rows.append(provisionReader(s, port, file));
        s.log().message(QStringLiteral("Provision %1 %2").arg(port, rows.last().result == QLatin1String("PASS")
                                                                        ? QStringLiteral("OK")
                                                                        : QStringLiteral("NG")));
        s.engine().setPortOpen(false);
    }
    printTable(rows);
    if (rows.isEmpty()) {
        s.log().error(QStringLiteral("Missing Device"));
        return ExitNoReader;
    }
    for (const ProvisionRow &r : rows)
        if (r.result != QLatin1String("PASS") || s.interrupted())
            return ExitFailed;
    return ExitOk;
}
