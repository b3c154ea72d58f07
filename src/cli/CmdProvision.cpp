// provision FILE --all: write one configuration to every reader on every port,
// verify each by reading it back, and print one summary row per reader.
#include <cstdio>

#include "cli/CliSession.h"
#include "cli/Commands.h"
#include "cli/ExitCode.h"
#include "cli/SettingsDiff.h"
#include "protocol/ScanPattern.h"
#include "protocol/ucCOMM.h"
#include "reader/modBrix7.h"
#include "settingsfile/modInfoFile.h"
#include "transport/clsCommPorts.h"

namespace {

struct ProvisionRow {
    QString port, product, serial, firmware, result;
};

/// Opens the port and polls it at each rate until a reader answers.
bool findReaderOn(CliSession &s, const QString &port, const QStringList &rates)
{
    ucCOMM &e = s.engine();
    e.setCommPort(port);
    e.setPortOpen(true);
    if (!e.PortOpen())
        return false;
    const bool bRatesApply = e.CommPort_IsBaudrateSupported(port);
    for (const QString &rate : rates) {
        if (s.interrupted())
            break;
        e.setBaudRate(rate.toInt());
        s.log().message(bRatesApply ? QStringLiteral("Scan %1, BaudRate=%2").arg(port, rate)
                                    : QStringLiteral("Scan %1").arg(port));
        if (ScanPattern::Accepts(e.Polling(0, true).toUpper(), QStringLiteral("BRIX*")))
            return true;
        if (!bRatesApply)
            break;
    }
    e.setPortOpen(false);
    return false;
}

/// Writes the file onto the reader on the open port and reads it back.
ProvisionRow provisionReader(CliSession &s, const QString &port, const QString &file)
{
    ProvisionRow row{port, {}, {}, {}, QStringLiteral("FAIL")};
    modBrix7 brix;
    brix.InitBrix7(&s.engine(), [&s](const QString &m) { s.log().message(m); });
    const bool quick = !s.options().noQuick;
    ReaderSettings settings;
    const bool read = brix.GetBrixInfo(settings, quick);
    row.product = settings.ProductName;
    row.serial = settings.ROMSN;
    row.firmware = settings.ROMVersion;
    if (!read || !mergeSettingsFile(s, file, settings) || !brix.SetBrixInfo(settings, quick))
        return row;
    ReaderSettings readBack;
    if (!brix.GetBrixInfo(readBack, quick))
        return row;
    const auto differences = diffSettings(readBack, settings);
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
    ReaderSettings check;
    QString error;
    if (!modInfoFile::OpenInfoFile(file, check, nullptr, &error)) {
        s.log().error(QStringLiteral("Open %1 NG: %2").arg(file, error));
        return ExitFailed;
    }
    ucCOMM &e = s.engine();
    e.setMSCommMode(false);
    const QStringList rates = s.scanRateList().split(QLatin1Char(','));
    // The list is taken once: opening ports must not reshuffle it under us.
    QStringList ports;
    const qint32 n = e.CommPorts()->NumberOfCommPorts();
    for (qint32 i = 0; i < n; ++i)
        ports << e.CommPorts()->EnumCommPort(i);

    QVector<ProvisionRow> rows;
    for (const QString &port : ports) {
        if (s.interrupted())
            break;
        if (!findReaderOn(s, port, rates))
            continue;
        rows.append(provisionReader(s, port, file));
        s.log().message(QStringLiteral("Provision %1 %2").arg(port, rows.last().result == QLatin1String("PASS")
                                                                        ? QStringLiteral("OK")
                                                                        : QStringLiteral("NG")));
        e.setPortOpen(false);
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
