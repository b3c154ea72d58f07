// SPDX-License-Identifier: Apache-2.0
// brix-cli as a technician runs it, timed as whole processes against readers
// paced at their baud rates: a quick write of an unchanged file, and
// provisioning four readers at once.
#include <algorithm>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include "BenchRig.h"
#include "base/PacingClock.h"
#include "Benches.h"
#include "SimReaderProcess.h"
#include "protocol/ucCOMM.h"
#include "settingsfile/modInfoFile.h"

namespace benches {
namespace {

const QString kWriteName = QStringLiteral("brix-cli write, unchanged file");
const QString kFixedName = QStringLiteral("brix-cli fixed cost, start to first frame + last byte to exit");
const QList<qint32> kRates{19200, 14400, 9600, 4800, 2400};
/// The rates at which brix-cli read runs as a whole process.
const QList<qint32> kCliRates{19200, 2400};
const QString kProvisionName = QStringLiteral("brix-cli provision, 4 readers at once");
constexpr int kRuns = 3;
/// Four readers at once may take this many times the slowest one alone.
constexpr double kParallelGoal = 1.3;

QString cliPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("brix-cli"));
}

/// Wall seconds of one brix-cli run; negative when it failed (*why says how).
double timeCli(const QStringList &args, const QString &szPorts, QString *why)
{
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BRIX_SERIAL_PORTS"), szPorts);
    cli.setProcessEnvironment(env);
    cli.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    cli.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    cli.start(cliPath(), QStringList{QStringLiteral("-q")} + args);
    if (!cli.waitForFinished(300000) || cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0) {
        *why = QStringLiteral("brix-cli %1 failed (exit %2)").arg(args.join(QLatin1Char(' '))).arg(cli.exitCode());
        return -1;
    }
    return double(clock.nsecsElapsed()) / 1e9;
}

/// A brix-cli run timed against the reader's own view of its line.
struct CliTimes {
    double seconds = -1;  ///< start to exit; negative when it failed
    double startNs = 0;   ///< start to the first byte the reader heard
    double exitNs = 0;    ///< the reader's last byte to exit
};

CliTimes timeCliOnLine(const QStringList &args, SimReaderProcess &sim, QString *why)
{
    sim.command(QStringLiteral("line-times")); // forget what came before
    CliTimes times;
    const qint64 start = pacingclock::nowNs();
    times.seconds = timeCli(args, QString(), why);
    const qint64 end = pacingclock::nowNs();
    const QStringList line = sim.command(QStringLiteral("line-times")).split(QLatin1Char(' '));
    if (times.seconds < 0)
        return times;
    if (line.size() != 3 || line.at(1).toLongLong() < start || line.at(2).toLongLong() > end) {
        *why = QStringLiteral("brix-sim gave no line times");
        times.seconds = -1;
        return times;
    }
    times.startNs = double(line.at(1).toLongLong() - start);
    times.exitNs = double(end - line.at(2).toLongLong());
    return times;
}

/// The median of kRuns runs; negative when one failed.
double medianCli(const QStringList &args, const QString &szPorts, QString *why)
{
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        const double t = timeCli(args, szPorts, why);
        if (t < 0)
            return t;
        times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    return times[kRuns / 2];
}

/// brix-sim's arguments for a reader holding the configured registers,
/// saved as szFile in the work folder; none when there are none to hold.
QStringList configuredReader(const Context &ctx, const QString &szFile)
{
    const QString regs = QDir(ctx.szWorkDir).filePath(szFile);
    QFile file(regs);
    if (ctx.bConfigured.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(ctx.bConfigured) != 1024)
        return {};
    return {QStringLiteral("--registers"), regs};
}

/// One register written by the engine itself, the median of kRuns.
double oneRegisterSeconds(const QString &szPty, QString *why)
{
    BenchRig rig;
    if (!rig.openSerial(szPty, why))
        return -1;
    const BenchRow row = rig.measureTime(QStringLiteral("one register"),
                                         [&rig] { return rig.engine().SetRegister(217, 0xFF); });
    rig.engine().setPortOpen(false);
    if (!row.failure.isEmpty()) {
        *why = row.failure;
        return -1;
    }
    return row.measured;
}

void writeRow(Context &ctx)
{
    const QStringList simArgs = configuredReader(ctx, QStringLiteral("cli-configured.hex"));
    SimReaderProcess sim;
    if (!sim.start(simArgs)) {
        ctx.table.add(failedRow(kWriteName, sim.errorString()));
        return;
    }
    const QString saved = QDir(ctx.szWorkDir).filePath(QStringLiteral("cli-saved.txt"));
    const QStringList port{QStringLiteral("--port"), sim.portPath()};
    QString why;
    const double oneRegister = oneRegisterSeconds(sim.portPath(), &why);
    const double read = oneRegister < 0 ? -1 : medianCli(port + QStringList{"read", "-o", saved}, QString(), &why);
    const double write = read < 0 ? -1 : medianCli(port + QStringList{"write", saved}, QString(), &why);
    if (write < 0) {
        ctx.table.add(failedRow(kWriteName, why));
        return;
    }
    BenchRow row;
    row.name = kWriteName;
    row.measured = write;
    // The write reads the reader first and reads it back at the end.
    row.limit = 2 * read + oneRegister;
    row.note = QStringLiteral("whole processes, median of %1; limit = two brix-cli reads of the same reader "
                              "(the write's own and its read-back) + one register written by the engine").arg(kRuns);
    ctx.table.add(row);
}

void provisionRow(Context &ctx)
{
    const QList<int> rates{19200, 9600, 19200, 4800};
    std::vector<std::unique_ptr<SimReaderProcess>> sims;
    QStringList entries, names;
    for (int rate : rates) {
        sims.push_back(std::make_unique<SimReaderProcess>());
        if (!sims.back()->start({QStringLiteral("--baud"), QString::number(rate)})) {
            ctx.table.add(failedRow(kProvisionName, sims.back()->errorString()));
            return;
        }
        names << QStringLiteral("COM%1").arg(entries.size() + 1);
        entries << names.last() + QLatin1Char('=') + sims.back()->portPath();
    }
    const QString file = QDir(ctx.szWorkDir).filePath(QStringLiteral("cli-provision.txt"));
    const ReaderSettings settings = changedSettings();
    QString why;
    if (!modInfoFile::SaveInfoFile(file, settings, ConvertRows::Of(settings), false, &why)) {
        ctx.table.add(failedRow(kProvisionName, why));
        return;
    }
    const QString ports = entries.join(QLatin1Char(':'));
    const QStringList provision{QStringLiteral("provision"), file, QStringLiteral("--all")};
    // Each run writes the file anew: the readers start erased every time.
    const auto erase = [&] {
        for (auto &sim : sims)
            sim->commandOk(QStringLiteral("load ") + QString(1024, QLatin1Char('F')));
    };
    std::vector<double> all, alone;
    for (int i = 0; i < kRuns && why.isEmpty(); ++i) {
        erase();
        all.push_back(timeCli(QStringList{"--port", names.join(QLatin1Char(','))} + provision, ports, &why));
        erase();
        alone.push_back(timeCli(QStringList{"--port", names.last()} + provision, ports, &why));
    }
    if (!why.isEmpty()) {
        ctx.table.add(failedRow(kProvisionName, why));
        return;
    }
    std::sort(all.begin(), all.end());
    std::sort(alone.begin(), alone.end());
    BenchRow row;
    row.name = kProvisionName;
    row.measured = all[kRuns / 2];
    // The goal is 1.3 times the slowest reader alone; scaled so that the
    // table's target for times (1.05) states it.
    row.limit = alone[kRuns / 2] * kParallelGoal / 1.05;
    row.note = QStringLiteral("readers at 19200, 9600, 19200 and 4800 baud; limit = %1 x the 4800 one provisioned "
                              "alone (%2 s) / 1.05; medians of %3")
                   .arg(kParallelGoal)
                   .arg(alone[kRuns / 2], 0, 'f', 3)
                   .arg(kRuns);
    ctx.table.add(row);
}

/// What the engine itself does for `brix-cli --port P read`: the poll that
/// checks a reader answers, then the quick read. Measured in this process
/// on the same reader, for its wire limit.
BenchRow engineRead(const QString &szName, SimReaderProcess &sim, qint32 lBaud)
{
    BenchRig rig;
    QString why;
    if (!rig.openSerial(sim.portPath(), &why, lBaud))
        return failedRow(szName, why);
    ReaderSettings read;
    BenchRow row = rig.measureTime(szName, [&] {
        return !rig.engine().Polling(0, true).isEmpty() && rig.brix().GetBrixInfo(read, true);
    });
    rig.engine().setPortOpen(false);
    return row;
}

struct CliRead {
    std::vector<double> seconds, startNs, exitNs;
};

/// Reads at one rate: the engine's own rows, and brix-cli's as a process.
void readRowsAt(Context &ctx, qint32 lBaud, const QStringList &simArgs, std::vector<BenchRow> &cliRows,
                CliRead &fixed)
{
    const QString rate = QString::number(lBaud);
    const QString engineName = QStringLiteral("serial read at %1 baud, poll + quick").arg(rate);
    const QString cliName = QStringLiteral("brix-cli read at %1 baud, whole process").arg(rate);
    const bool bCli = kCliRates.contains(lBaud);
    SimReaderProcess sim;
    if (!sim.start(simArgs + QStringList{QStringLiteral("--baud"), rate})) {
        ctx.table.add(failedRow(engineName, sim.errorString()));
        if (bCli)
            cliRows.push_back(failedRow(cliName, sim.errorString()));
        return;
    }
    const BenchRow engine = engineRead(engineName, sim, lBaud);
    ctx.table.add(engine);
    if (!bCli)
        return;
    if (!engine.failure.isEmpty()) {
        cliRows.push_back(failedRow(cliName, engine.failure));
        return;
    }
    QString why;
    CliRead runs;
    const QStringList args{QStringLiteral("--port"), sim.portPath(), QStringLiteral("--baud"), rate,
                           QStringLiteral("read")};
    for (int i = 0; i < kRuns; ++i) {
        const CliTimes times = timeCliOnLine(args, sim, &why);
        if (times.seconds < 0) {
            cliRows.push_back(failedRow(cliName, why));
            return;
        }
        runs.seconds.push_back(times.seconds);
        runs.startNs.push_back(times.startNs);
        runs.exitNs.push_back(times.exitNs);
        if (lBaud == kCliRates.first()) {
            fixed.startNs.push_back(times.startNs);
            fixed.exitNs.push_back(times.exitNs);
            fixed.seconds.push_back(times.startNs + times.exitNs);
        }
    }
    std::sort(runs.seconds.begin(), runs.seconds.end());
    BenchRow row;
    row.name = cliName;
    row.measured = runs.seconds[kRuns / 2];
    row.limit = engine.limit;
    row.note = QStringLiteral("median of %1 processes; limit: the wire limit of the engine's own poll and quick "
                              "read of the same reader (%2 s in this process)")
                   .arg(kRuns)
                   .arg(engine.measured, 0, 'f', 3);
    cliRows.push_back(row);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

/// A read at every rate against its wire limit, brix-cli read at two of
/// them as whole processes, and what a process costs besides its traffic.
void readRows(Context &ctx)
{
    const QStringList simArgs = configuredReader(ctx, QStringLiteral("cli-read.hex"));
    std::vector<BenchRow> cliRows;
    CliRead fixed;
    for (qint32 lBaud : kRates)
        readRowsAt(ctx, lBaud, simArgs, cliRows, fixed);
    for (const BenchRow &row : cliRows)
        ctx.table.add(row);
    BenchRow row;
    row.name = kFixedName;
    row.kind = BenchRow::Kind::Seconds;
    if (fixed.seconds.empty()) {
        row.failure = QStringLiteral("brix-cli read at 19200 was not measured");
    } else {
        row.measured = median(fixed.seconds) / 1e9;
        row.note = QStringLiteral("brix-cli read at 19200, as the reader's line saw it; medians of %1: start to "
                                  "the first byte heard %2 ms, the last byte sent to exit %3 ms")
                       .arg(kRuns)
                       .arg(median(fixed.startNs) / 1e6, 0, 'f', 1)
                       .arg(median(fixed.exitNs) / 1e6, 0, 'f', 1);
    }
    ctx.table.add(row);
}

} // namespace

void cliRows(Context &ctx)
{
    readRows(ctx);
    writeRow(ctx);
    provisionRow(ctx);
}

} // namespace benches
