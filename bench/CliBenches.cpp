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
#include "Benches.h"
#include "SimReaderProcess.h"
#include "protocol/ucCOMM.h"
#include "settingsfile/modInfoFile.h"

namespace benches {
namespace {

const QString kWriteName = QStringLiteral("brix-cli write, unchanged file");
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
    QStringList simArgs;
    const QString regs = QDir(ctx.szWorkDir).filePath(QStringLiteral("cli-configured.hex"));
    QFile file(regs);
    if (!ctx.bConfigured.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(ctx.bConfigured) == 1024) {
        file.close();
        simArgs << QStringLiteral("--registers") << regs;
    }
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
    row.limit = read + oneRegister;
    row.note = QStringLiteral("whole processes, median of %1; limit = brix-cli read of the same reader "
                              "+ one register written by the engine").arg(kRuns);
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

} // namespace

void cliRows(Context &ctx)
{
    writeRow(ctx);
    provisionRow(ctx);
}

} // namespace benches
