// SPDX-License-Identifier: Apache-2.0
// provision FILE --all: write one configuration to every reader on every port
// (or on the ports of --port A,B,...), all ports at once, each in its own
// thread; verify each by reading it back, and print one summary row per reader.
#include <algorithm>
#include <memory>
#include <vector>

#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include "cli/CliAudit.h"
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/Commands.h"
#include "cli/ExitCode.h"
#include "cli/ProvisionWorker.h"
#include "protocol/ucCOMM.h"
#include "session/EngineSetup.h"
#include "session/ReaderSession.h"
#include "session/SettingsMerge.h"

namespace {

/// Most readers in the field run at 19200, so it is tried first.
constexpr qint32 kFirstRate = 19200;

QList<qint32> provisionRates(qint32 lOnlyRate)
{
    if (lOnlyRate > 0)
        return {lOnlyRate};
    return ucCOMM::ScanBaudRates(EngineSetup::ScanRateList(), kFirstRate);
}

QStringList rowCells(const ProvisionRow &r)
{
    return {r.port, r.baud ? QString::number(r.baud) : QStringLiteral("-"), r.product, r.serial, r.firmware,
            r.bPassed ? QStringLiteral("PASS") : QStringLiteral("FAIL"), r.reason};
}

/// The summary as a table whose columns are as wide as their content.
void printTable(const QVector<ProvisionRow> &rows)
{
    QList<QStringList> lines{{"PORT", "BAUD", "PRODUCT", "SERIAL", "FIRMWARE", "RESULT", "REASON"}};
    for (const ProvisionRow &r : rows)
        lines << rowCells(r);
    QList<int> widths(lines.first().size(), 0);
    for (const QStringList &cells : lines)
        for (int i = 0; i < cells.size(); ++i)
            widths[i] = qMax(widths[i], static_cast<int>(cells[i].size()));
    for (const QStringList &cells : lines) {
        QString text;
        for (int i = 0; i + 1 < cells.size(); ++i)
            text += cells[i].leftJustified(widths[i] + 2);
        stdOut().line((text + cells.last()).trimmed());
    }
}

void printJson(const QVector<ProvisionRow> &rows)
{
    QJsonArray readers;
    for (const ProvisionRow &r : rows)
        readers.append(QJsonObject{{"port", r.port}, {"baud", r.baud}, {"product", r.product},
                                   {"serial", r.serial}, {"firmware", r.firmware},
                                   {"result", r.bPassed ? "PASS" : "FAIL"}, {"reason", r.reason}});
    stdOut().write(QJsonDocument(QJsonObject{{"readers", readers}}).toJson());
}

// --- The audit trail's hooks: change lines and one record per reader ---------

void printChanges(CliSession &s, const ProvisionRow &row)
{
    if (!row.bWritten)
        return;
    for (const QString &line : CliAudit::ChangeLines(row.changes))
        s.log().message(QStringLiteral("%1: %2").arg(row.port, line));
}

void recordRow(CliSession &s, const ProvisionRow &row, const QString &file)
{
    if (!s.audit().enabled())
        return;
    AuditRecord record;
    record.time = QDateTime::currentDateTimeUtc();
    record.command = s.options().command;
    record.file = file;
    record.port = row.port;
    record.device = row.device;
    record.product = row.product;
    record.serial = row.serial;
    record.version = row.firmware;
    record.bOk = row.bPassed;
    record.reason = row.reason;
    record.bWrite = row.bWriteTried;
    record.changes = row.changes;
    record.backup = row.backup;
    s.audit().append(record, s.log());
}

// -----------------------------------------------------------------------------

/// Runs one worker per port, each in its own thread, and waits for all.
/// Rows come back in the order of ports.
QVector<ProvisionRow> provisionAll(CliSession &s, const QStringList &ports, const QString &file)
{
    qRegisterMetaType<ProvisionRow>();
    const QList<qint32> rates = provisionRates(s.options().baud);
    QVector<ProvisionRow> rows(ports.size());
    std::vector<std::unique_ptr<QThread>> threads;
    std::vector<std::unique_ptr<ProvisionWorker>> workers;
    QEventLoop loop;
    int running = static_cast<int>(ports.size());
    for (int i = 0; i < ports.size(); ++i) {
        threads.push_back(std::make_unique<QThread>());
        workers.push_back(std::make_unique<ProvisionWorker>(ports[i], file, rates, s.quick()));
        ProvisionWorker *worker = workers.back().get();
        worker->setBackupFolder(s.options().backup);
        worker->moveToThread(threads.back().get());
        QObject::connect(threads.back().get(), &QThread::started, worker, &ProvisionWorker::run);
        QObject::connect(&s, &CliSession::interruptReceived, worker, &ProvisionWorker::cancel);
        // Queued onto this thread: one line at a time, never two interleaved.
        QObject::connect(worker, &ProvisionWorker::message, &loop,
                         [&s](const QString &port, const QString &text, bool bError) {
                             const QString line = QStringLiteral("%1: %2").arg(port, text);
                             bError ? s.log().error(line) : s.log().message(line);
                         });
        QObject::connect(worker, &ProvisionWorker::progress, &loop,
                         [&s](const QString &port, const QString &text) { s.log().status(port, port + QStringLiteral(": ") + text); });
        QObject::connect(worker, &ProvisionWorker::finished, &loop, [&, i](const ProvisionRow &row) {
            s.log().endStatus(row.port);
            rows[i] = row;
            printChanges(s, row);
            if (row.bFound || !s.options().port.isEmpty()) // the rows the summary shows
                recordRow(s, row, file);
            if (row.bFound)
                s.log().message(QStringLiteral("%1: Provision %2").arg(row.port, row.bPassed ? "OK" : "NG"));
            if (--running == 0)
                loop.quit();
        });
    }
    for (auto &thread : threads)
        thread->start();
    if (running > 0)
        loop.exec();
    for (auto &thread : threads) {
        thread->quit();
        thread->wait();
    }
    return rows;
}

} // namespace

int cmdProvision(CliSession &s, const QStringList &args)
{
    if (args.size() != 2 || !args.contains(QLatin1String("--all")))
        return usageError(QStringLiteral("provision takes FILE --all"), s.options().command);
    const QString file = args[0] == QLatin1String("--all") ? args[1] : args[0];
    if (int rc = ExitUsage; emptyFileArgument(file, s.options().command, &rc))
        return rc;
    const QStringList named = s.options().port.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (!s.options().port.isEmpty() && named.isEmpty())
        return usageError(QStringLiteral("--port names no port: give A,B,..."), s.options().command);
    QString error;
    QStringList warnings;
    const bool bFileOk = SettingsMerge::CheckFile(file, &error, &warnings);
    for (const QString &w : warnings)
        s.log().error(w); // a mistyped key must show under -q too
    if (!bFileOk) {
        s.log().error(QStringLiteral("Open %1 NG: %2").arg(file, error));
        return ExitFailed;
    }
    // Named ports each get a row; of the whole list only those with a reader.
    const bool bNamed = !s.options().port.isEmpty();
    const QStringList ports = bNamed ? named : s.scanPortList();
    QVector<ProvisionRow> rows;
    for (const ProvisionRow &row : provisionAll(s, ports, file))
        if (bNamed || row.bFound)
            rows << row;

    if (s.interrupted())
        return ExitInterrupted;
    s.options().json ? printJson(rows) : printTable(rows);
    if (rows.isEmpty() || std::none_of(rows.cbegin(), rows.cend(), [](const ProvisionRow &r) { return r.bFound; })) {
        s.log().error(QStringLiteral("Missing Device"));
        return ExitNoReader;
    }
    for (const ProvisionRow &r : rows)
        if (!r.bPassed)
            return ExitFailed;
    return ExitOk;
}
