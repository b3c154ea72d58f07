// SPDX-License-Identifier: Apache-2.0
// Peak memory of brix-cli reading a configured reader, as its parent sees it.
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "Benches.h"
#include "ProcessUsage.h"
#include "SimReaderProcess.h"

namespace benches {
namespace {
const QString kName = QStringLiteral("brix-cli read peak RSS (MiB)");
}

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
    const QByteArray program =
        QFile::encodeName(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("brix-cli")));
    QByteArray port = QFile::encodeName(sim.portPath());
    QByteArray portFlag("--port"), command("read");
    char *argv[] = {const_cast<char *>(program.constData()), portFlag.data(), port.data(), command.data(),
                    nullptr};
    // Only the port named on the command line is of interest to this run.
    qunsetenv("BRIX_SERIAL_PORTS");
    long peakKiB = 0;
    const int exitCode = processusage::runChild(program.constData(), argv, &peakKiB);
    if (exitCode != 0) {
        ctx.table.add(failedRow(kName, QStringLiteral("brix-cli --port PTY read exited with %1").arg(exitCode),
                                BenchRow::Kind::Memory));
        return;
    }
    BenchRow row;
    row.name = kName;
    row.kind = BenchRow::Kind::Memory;
    row.measured = double(peakKiB) / 1024.0;
    row.note = QStringLiteral("max RSS of the child from wait4; a quick read of a configured reader");
    ctx.table.add(row);
}

} // namespace benches
