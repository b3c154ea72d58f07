// SPDX-License-Identifier: Apache-2.0
// AutoScan finding the reader on the fourth of six pseudo-terminals; the
// three before it are silent or run at a rate the scan never tries.
#include <memory>
#include <vector>

#include <QElapsedTimer>

#include "BenchRig.h"
#include "Benches.h"
#include "SimReaderProcess.h"
#include "WireLedger.h"
#include "protocol/ucCOMM.h"
#include "session/EngineSetup.h"
#include "transport/TransportFactory.h"

namespace benches {
namespace {

const QString kName = QStringLiteral("AutoScan, reader on 4th of 6 ports");
const QString kReaderPort = QStringLiteral("COM4");
/// The poll's time-out during a scan, and the pauses the engine must keep.
constexpr double kPollWaitMs = 500;
constexpr double kCommandIntervalMs = EngineSetup::kCommandInterval;
constexpr double kClosePauseMs = 50;

/// The port of an OnScan line "Scan COM1 (pts/3), BaudRate=19200".
QString scannedPort(const QString &szLine)
{
    QString port = szLine.mid(5);
    const qsizetype rate = port.lastIndexOf(QLatin1String(", BaudRate="));
    return rate < 0 ? port : port.left(rate);
}

/// What the scan algorithm itself takes before the last poll's own bytes:
/// every failed poll waits its time-out; a poll right after another on the
/// same port keeps the command interval; leaving a port closes it and pauses.
double mandatedMs(const QStringList &polls)
{
    double ms = 0;
    for (qsizetype k = 0; k < polls.size(); ++k) {
        if (k + 1 < polls.size())
            ms += kPollWaitMs;
        if (k > 0)
            ms += polls.at(k) == polls.at(k - 1) ? kCommandIntervalMs : kClosePauseMs;
    }
    return ms;
}

bool startSims(std::vector<std::unique_ptr<SimReaderProcess>> &sims, QString *why)
{
    const QStringList silent{QStringLiteral("--fault"), QStringLiteral("silent")};
    const QStringList elsewhere{QStringLiteral("--baud"), QStringLiteral("57600")};
    const QList<QStringList> flags{silent, elsewhere, silent, {}, elsewhere, silent};
    QStringList entries;
    for (const QStringList &f : flags) {
        sims.push_back(std::make_unique<SimReaderProcess>());
        if (!sims.back()->start(f)) {
            *why = sims.back()->errorString();
            return false;
        }
        entries << QStringLiteral("COM%1=%2").arg(entries.size() + 1).arg(sims.back()->portPath());
    }
    qputenv("BRIX_SERIAL_PORTS", entries.join(QLatin1Char(':')).toLocal8Bit());
    return true;
}

} // namespace

void scanRow(Context &ctx)
{
    std::vector<std::unique_ptr<SimReaderProcess>> sims;
    QString why;
    if (!startSims(sims, &why)) {
        ctx.table.add(failedRow(kName, why));
        return;
    }
    ucCOMM engine{TransportFactory::Platform()};
    engine.CommandInterval = int(kCommandIntervalMs);
    engine.setMSCommMode(false);
    WireLedger ledger(engine, 19200, true);
    QStringList polls;
    QObject::connect(&engine, &ucCOMM::OnScan, &engine, [&](const QString &szLine) {
        if (szLine.startsWith(QLatin1String("Scan "))) {
            polls << scannedPort(szLine);
            ledger.reset(); // keeps the bytes of the last poll only
        }
    });

    BenchRig::settle(30);
    QElapsedTimer clock;
    clock.start();
    const bool found = engine.AutoScan(QLatin1String(EngineSetup::kReaderPattern), true, EngineSetup::ScanRateList());
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const QString port = engine.CommPort();
    engine.setPortOpen(false);

    BenchRow row;
    row.name = kName;
    if (!found) {
        row.failure = polls.isEmpty() ? QStringLiteral("AutoScan returned false without polling a port; "
                                                       "the scan is not in the engine yet")
                                      : QStringLiteral("AutoScan did not find the reader after %1 polls")
                                            .arg(polls.size());
    } else if (!port.startsWith(kReaderPort)) {
        row.failure = QStringLiteral("AutoScan found a reader on %1, not on %2").arg(port, kReaderPort);
    }
    row.measured = seconds;
    row.limit = (mandatedMs(polls) / 1000.0) + ledger.limitSeconds();
    polls.removeDuplicates();
    row.note = QStringLiteral("ports polled in order: %1; limit = 500 ms per failed poll, 8 ms between polls "
                              "of a port, 50 ms per closed port, the found poll's bytes")
                   .arg(polls.join(QStringLiteral(", ")));
    ctx.table.add(row);
}

} // namespace benches
