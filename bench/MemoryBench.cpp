// SPDX-License-Identifier: Apache-2.0
// Peak memory of brix-cli reading a configured reader, brix-cli's own: it is
// run through brix-bench-peak, whose small size is all it carries in from
// before its exec (run from this process, its figure would be the bench's).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include "Benches.h"
#include "SimReaderProcess.h"

namespace benches {
namespace {
const QString kName = QStringLiteral("brix-cli read peak RSS (MiB)");

QString besideBench(const QString &szProgram)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(szProgram);
}
} // namespace

void memoryRow(Context &ctx)
{
    QStringList args;
    QFile file(QDir(ctx.szWorkDir).filePath(QStringLiteral("configured.hex")));
    if (!ctx.bConfigured.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(ctx.bConfigured) == 1024) {
        file.close();
        args << QStringLiteral("--registers") << file.fileName();
    }
    SimReaderProcess sim;
    if (!sim.start(args)) {
        ctx.table.add(failedRow(kName, sim.errorString(), BenchRow::Kind::Memory));
        return;
    }
    QProcess peak;
    // Only the port named on the command line is of interest to this run.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("BRIX_SERIAL_PORTS"));
    peak.setProcessEnvironment(env);
    peak.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peak.start(besideBench(QStringLiteral("brix-bench-peak")),
               {besideBench(QStringLiteral("brix-cli")), QStringLiteral("--port"), sim.portPath(),
                QStringLiteral("read")});
    const bool bFinished = peak.waitForFinished(60000);
    const QList<QByteArray> report = peak.readAllStandardOutput().trimmed().split(' ');
    if (!bFinished || peak.exitStatus() != QProcess::NormalExit || peak.exitCode() != 0 || report.size() != 2) {
        ctx.table.add(failedRow(kName, QStringLiteral("brix-bench-peak did not run brix-cli (%1)").arg(peak.errorString()),
                                BenchRow::Kind::Memory));
        return;
    }
    const int exitCode = report.at(0).toInt();
    if (exitCode != 0) {
        ctx.table.add(failedRow(kName, QStringLiteral("brix-cli --port PTY read exited with %1").arg(exitCode),
                                BenchRow::Kind::Memory));
        return;
    }
    BenchRow row;
    row.name = kName;
    row.kind = BenchRow::Kind::Memory;
    row.measured = report.at(1).toDouble() / 1024.0;
    row.note = QStringLiteral("max RSS of the child from wait4, run by brix-bench-peak; a quick read of a "
                              "configured reader");
    ctx.table.add(row);
}

} // namespace benches
