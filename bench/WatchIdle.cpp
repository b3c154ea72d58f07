// SPDX-License-Identifier: Apache-2.0
// brix-cli watch while nothing happens: the reader sends nothing, so every
// wake-up of the process is one that no event asked for. On a serial port
// there is none; on a HID module only the HID library's periodic look for
// devices where no udevd runs.
#include <chrono>
#include <map>
#include <thread>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>

#include "Benches.h"
#include "SimReaderProcess.h"

namespace benches {
namespace {

const QString kSerialName = QStringLiteral("brix-cli watch idle wake-ups/s, serial");
const QString kHidName = QStringLiteral("brix-cli watch idle wake-ups/s, HID");
constexpr int kIdleSeconds = 5;
/// What wakes an idle watch beyond the events it waits for: nothing on a
/// serial port; the HID library's scan every 2 s where no udevd announces
/// devices, with room to spare.
constexpr double kSerialBudget = 0;
constexpr double kHidBudget = 2.0;
/// Set-up ends before counting: the last reply of the connect may still be
/// handed between the threads.
constexpr int kSettleMs = 500;

struct Threads {
    std::map<qint64, qint64> switches; ///< thread id -> voluntary + involuntary context switches
    QStringList names;
};

Threads threadsOf(qint64 pid)
{
    Threads threads;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        if (comm.open(QIODevice::ReadOnly))
            threads.names << QString::fromLocal8Bit(comm.readAll().trimmed());
        qint64 count = 0;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
                count += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
        threads.switches[task.toLongLong()] = count;
    }
    return threads;
}

bool waitForStderr(QProcess &cli, const QByteArray &text, QByteArray &seen, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!seen.contains(text)) {
        if (deadline.hasExpired() || cli.state() != QProcess::Running)
            return false;
        cli.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        seen += cli.readAllStandardError();
    }
    return true;
}

/// brix-cli watch on port, idle for kIdleSeconds: the context switches of
/// all its threads per second.
BenchRow idleWatch(const QString &szName, const QString &szPort, double budget, const QProcessEnvironment &env,
                   bool bSerial)
{
    BenchRow row{szName, BenchRow::Kind::Rate, 0, budget, {},
                 QStringLiteral("voluntary and involuntary context switches of all threads of brix-cli over %1 s%2")
                     .arg(kIdleSeconds)
                     .arg(bSerial ? QStringLiteral("; no HID device watching may run")
                                  : QStringLiteral(", the HID library's look for devices every 2 s included")),
                 std::nullopt};
    QProcess cli;
    cli.setProcessEnvironment(env);
    cli.setStandardOutputFile(QProcess::nullDevice());
    cli.setReadChannel(QProcess::StandardError);
    cli.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("brix-cli")),
              {QStringLiteral("--color=never"), QStringLiteral("--port"), szPort, QStringLiteral("watch")});
    QByteArray err;
    if (!cli.waitForStarted(10000) || !waitForStderr(cli, "Watching", err, 30000)) {
        cli.kill();
        cli.waitForFinished(5000);
        return failedRow(szName, QStringLiteral("brix-cli watch did not start watching (%1): %2")
                                     .arg(cli.errorString(), QString::fromLocal8Bit(err.trimmed().split('\n').last())),
                         BenchRow::Kind::Rate);
    }
    const qint64 pid = cli.processId();
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
    const Threads before = threadsOf(pid);
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    const Threads after = threadsOf(pid);
    qint64 woke = 0;
    for (const auto &[tid, count] : after.switches) {
        const auto was = before.switches.find(tid);
        woke += count - (was == before.switches.end() ? 0 : was->second);
    }
    row.measured = double(woke) / kIdleSeconds;
    if (bSerial && after.names.contains(QLatin1String("plexio-watch")))
        row.failure = QStringLiteral("a serial watch started the HID library's device watching (plexio-watch)");
    cli.terminate(); // SIGTERM ends a watch as Ctrl-C does
    if (!cli.waitForFinished(10000)) {
        cli.kill();
        cli.waitForFinished(5000);
        row.failure = QStringLiteral("brix-cli watch did not end on SIGTERM");
    }
    return row;
}

} // namespace

void watchRows(Context &ctx)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("PLEXIO_SIM"));
    env.remove(QStringLiteral("BRIX_SERIAL_PORTS"));
    {
        SimReaderProcess reader;
        if (reader.start())
            ctx.waits.push_back(idleWatch(kSerialName, reader.portPath(), kSerialBudget, env, true));
        else
            ctx.waits.push_back(failedRow(kSerialName, reader.errorString(), BenchRow::Kind::Rate));
    }
    const QString socket = QDir(ctx.szWorkDir).filePath(QStringLiteral("watch-module.sock"));
    SimReaderProcess module;
    if (!module.start({QStringLiteral("--hid"), socket})) {
        ctx.waits.push_back(failedRow(kHidName, module.errorString(), BenchRow::Kind::Rate));
        return;
    }
    env.insert(QStringLiteral("PLEXIO_SIM"), socket);
    ctx.waits.push_back(idleWatch(kHidName, QStringLiteral("HID1"), kHidBudget, env, false));
}

} // namespace benches
