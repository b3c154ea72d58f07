// SPDX-License-Identifier: Apache-2.0
// provision FILE --all: write one configuration to every reader on every port
// (or on the ports of --port A,B,...), all ports at once, each in its own
// thread; verify each by reading it back, and print one summary row per reader.
// provision FILE --watch: the same for each reader as it is plugged in, one
// result line each, until Ctrl-C; then the summary.
#include <algorithm>

#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli/CliAudit.h"
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/Commands.h"
#include "cli/ExitCode.h"
#include "cli/ProvisionPool.h"
#include "cli/ProvisionStation.h"
#include "session/SettingsMerge.h"

namespace {

QString cellText(const QString &szText) { return szText.isEmpty() ? QStringLiteral("-") : szText; }

QStringList rowCells(const ProvisionRow &r)
{
    return {r.port, cellText(r.unit.szDevice), r.baud ? QString::number(r.baud) : QStringLiteral("-"), r.product,
            r.serial, r.firmware, cellText(r.unit.szUsbSerial), cellText(r.unit.link()),
            r.bPassed ? QStringLiteral("PASS") : QStringLiteral("FAIL"), r.reason};
}

/// The summary as a table whose columns are as wide as their content.
void printTable(const QVector<ProvisionRow> &rows)
{
    QList<QStringList> lines{
        {"PORT", "DEVICE", "BAUD", "PRODUCT", "SERIAL", "FIRMWARE", "USB-SERIAL", "LINK", "RESULT", "REASON"}};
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
        readers.append(r.unit.toJson({{"port", r.port}, {"baud", r.baud}, {"product", r.product},
                                      {"serial", r.serial}, {"firmware", r.firmware},
                                      {"result", r.bPassed ? "PASS" : "FAIL"}, {"reason", r.reason}}));
    stdOut().write(QJsonDocument(QJsonObject{{"readers", readers}}).toJson());
}

// --- The audit trail's hooks: change lines and one record per reader ---------

void printChanges(CliSession &s, const ProvisionRow &row)
{
    if (row.bWritten) {
        for (const QString &line : CliAudit::ChangeLines(row.account.changed))
            s.log().message(QStringLiteral("%1: %2").arg(row.port, line));
        return;
    }
    // A write that stopped part-way: what may have changed is the result,
    // so even under -q.
    if (row.account.touched())
        for (const QString &line : row.account.lines())
            s.log().error(QStringLiteral("%1: %2").arg(row.port, line));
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
    record.portIdentity = row.unit.unitJson();
    record.product = row.product;
    record.serial = row.serial;
    record.version = row.firmware;
    record.bOk = row.bPassed;
    record.reason = row.reason;
    record.bWrite = row.bWriteTried;
    record.changes = row.account.changed;
    record.partial = row.account.partial;
    record.notWritten = row.account.notWritten;
    record.backup = row.backup;
    s.audit().append(record, s.log());
}

// -----------------------------------------------------------------------------

/// Runs one worker per port, each in its own thread, and waits for all.
/// Rows come back in the order of ports.
QVector<ProvisionRow> provisionAll(CliSession &s, const QStringList &ports, const QString &file)
{
    QVector<ProvisionRow> rows(ports.size());
    ProvisionPool pool(s, file);
    QEventLoop loop;
    QObject::connect(&pool, &ProvisionPool::finished, &loop, [&](int i, const ProvisionRow &row) {
        rows[i] = row;
        printChanges(s, row);
        if (row.bFound || !s.options().port.isEmpty()) // the rows the summary shows
            recordRow(s, row, file);
        if (pool.running() == 0)
            loop.quit();
    });
    for (const QString &port : ports)
        pool.start(port);
    if (pool.running() > 0)
        loop.exec();
    return rows;
}

/// One reader's result line in station mode, as it ends: its result first,
/// then the cells of its summary row.
void printResultLine(const CliSession &s, const ProvisionRow &r)
{
    QStringList cells = rowCells(r);
    cells.prepend(cells.takeAt(cells.size() - 2)); // PASS or FAIL
    cells.removeAll(QString());
    const QString line = cells.join(QLatin1String("  "));
    if (!s.options().json)
        stdOut().line(line);
    else if (r.bPassed)
        s.log().message(line);
    else
        s.log().error(line); // the document comes at the end; a FAIL must show now
}

int exitCodeOf(const QVector<ProvisionRow> &rows)
{
    // Ctrl-C that caught a port still being looked at, before any reader
    // answered on it, cut no reader's provisioning short.
    if (std::any_of(rows.cbegin(), rows.cend(), [](const ProvisionRow &r) { return r.bInterrupted && r.bFound; }))
        return ExitInterrupted;
    if (std::any_of(rows.cbegin(), rows.cend(), [](const ProvisionRow &r) { return !r.bPassed && !r.bInterrupted; }))
        return ExitFailed;
    return ExitOk;
}

/// --watch: until Ctrl-C. Exit 1 when a reader failed, 130 when Ctrl-C cut
/// one short, else 0; 3 when no reader came at all.
int runStation(CliSession &s, const QString &file)
{
    s.setInterruptEndsCommand(true);
    ProvisionStation station(s, file, [&s, &file](const ProvisionRow &row) {
        printChanges(s, row);
        recordRow(s, row, file);
        printResultLine(s, row);
    });
    const QVector<ProvisionRow> rows = station.run();
    s.options().json ? printJson(rows) : printTable(rows);
    if (rows.isEmpty()) {
        s.log().error(QStringLiteral("Missing Device: no reader was plugged in"));
        return ExitNoReader;
    }
    return exitCodeOf(rows);
}

} // namespace

int cmdProvision(CliSession &s, const QStringList &args)
{
    const bool bWatch = args.contains(QLatin1String("--watch"));
    if (args.size() != 2 || !(bWatch || args.contains(QLatin1String("--all"))))
        return usageError(QStringLiteral("provision takes FILE --all or FILE --watch"), s.options().command);
    if (bWatch && !s.options().port.isEmpty())
        return usageError(QStringLiteral("--watch takes every port that appears; --port is for --all"),
                          s.options().command);
    const QString file = args[0].startsWith(QLatin1String("--")) ? args[1] : args[0];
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
        reportOpenFailure(s, file, error);
        return ExitFailed;
    }
    if (bWatch)
        return runStation(s, file);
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
