// SPDX-License-Identifier: Apache-2.0
// The engine over the HID transport: the registry, the HID adapter, the
// Plexio component and the HID library's simulation socket to brix-sim --hid,
// whose module passes the reader's output on at 19200 baud.
#include <chrono>
#include <map>
#include <thread>

#include <QDir>
#include <QFile>

#include "BenchRig.h"
#include "Benches.h"
#include "SimReaderProcess.h"
#include "base/EventWait.h"
#include "hid/Plexio.h"
#include "protocol/ucCOMM.h"

namespace benches {
namespace {

const QString kDumpPair = QStringLiteral("HID Dump pair 2x512 B");
const QString kGetRegister = QStringLiteral("HID GetRegister x200");
const QString kQuickRead = QStringLiteral("HID GetBrixInfo quick");
const QString kUnchangedWrite = QStringLiteral("HID SetBrixInfo quick, unchanged");
const QString kTransactionWait = QStringLiteral("CPU/wall HID transaction wait 5x1 s");
const QString kDumpLatency = QStringLiteral("event latency HID dump transaction");
const QString kIdleProcess = QStringLiteral("HID idle wake-ups/s, process");
const QString kIdleReader = QStringLiteral("HID idle wake-ups/s, read thread");
constexpr int kWaits = 5;
constexpr int kIdleSeconds = 10;
// Where no udevd runs the periodic scan wakes the process; it is kept slow.
constexpr double kIdleProcessBudget = 2.0;

QStringList moduleArguments(const Context &ctx, const QString &szSocket)
{
    QStringList args{QStringLiteral("--hid"), szSocket};
    if (ctx.bConfigured.isEmpty())
        return args;
    QFile file(QDir(ctx.szWorkDir).filePath(QStringLiteral("configured.hex")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(ctx.bConfigured) == 1024)
        args << QStringLiteral("--registers") << file.fileName();
    return args;
}

void engineRows(Context &ctx, SimReaderProcess &module, const HidRoute &route)
{
    const QString &suffix = route.szSuffix;
    BenchRig rig;
    QString why;
    if (!rig.openHid(&why, route.szLibraryDir)) {
        for (const QString &name : {kDumpPair, kGetRegister, kQuickRead, kUnchangedWrite})
            ctx.table.add(failedRow(name + suffix, why));
        return;
    }
    ucCOMM &engine = rig.engine();
    const ReaderSettings changed = changedSettings();
    if (ctx.bConfigured.isEmpty()) {
        ReaderSettings first = changed;
        rig.brix().SetBrixInfo(first, true);
    }

    ctx.table.add(rig.measureTime(kDumpPair + suffix, [&] {
        QByteArray buffer(512, '\0');
        return engine.Dump(buffer);
    }));
    ctx.table.add(rig.measureTime(kGetRegister + suffix, [&] {
        for (qint32 r = 0; r < 200; ++r) {
            quint8 value = 0;
            if (!engine.GetRegister(r, value))
                return false;
        }
        return true;
    }));
    ReaderSettings read;
    BenchRow quick = rig.measureTime(kQuickRead + suffix, [&] { return rig.brix().GetBrixInfo(read, true); });
    if (quick.failure.isEmpty() && !sameConfiguration(read, changed))
        quick.failure = QStringLiteral("the configuration read back differs from the one written");
    ctx.table.add(quick);

    ReaderSettings again;
    BenchRow unchanged = rig.measureTime(
        kUnchangedWrite + suffix, [&] { return rig.brix().SetBrixInfo(again, true); },
        [&] {
            again = changed;
            module.commandOk(QStringLiteral("clear-writes"));
        });
    const QString writes = module.command(QStringLiteral("writes"));
    if (unchanged.failure.isEmpty() && writes != QLatin1String("OK 217"))
        unchanged.failure = QStringLiteral("expected only register 217 written, the reader logged \"%1\"").arg(writes);
    ctx.table.add(unchanged);
}

/// Opens HID1 on a component of the bench's own, through the route's library.
bool openModule(Plexio &plexio, const HidRoute &route)
{
    plexio.setLibraryDirectory(route.szLibraryDir);
    plexio.ReadProperties(true);
    plexio.setCommPort(QStringLiteral("HID1"));
    plexio.setPortOpen(true);
    return plexio.PortOpen();
}

/// The component's own Zelnet transaction to a reader that stays silent: each
/// runs to its 1000 ms first-byte limit.
BenchRow transactionWait(SimReaderProcess &module, const HidRoute &route)
{
    const QString name = kTransactionWait + route.szSuffix;
    Plexio plexio;
    if (!openModule(plexio, route))
        return failedRow(name, QStringLiteral("HID1 did not open"), BenchRow::Kind::Cpu);
    if (!module.setFault(QStringLiteral("silent"), true))
        return failedRow(name, QStringLiteral("brix-sim refused the silent fault"), BenchRow::Kind::Cpu);
    BenchRow row = BenchRig::measureCpu(name, [&] {
        bool bAllTimedOut = true;
        for (int i = 0; i < kWaits; ++i) {
            QString szResult;
            bAllTimedOut = !plexio.SendHIDZelnetCmd(QStringLiteral("V"), false, szResult, false)
                           && bAllTimedOut;
        }
        return bAllTimedOut;
    });
    row.note = QStringLiteral("Plexio::SendHIDZelnetCmd(\"V\") to a silent reader, each to its 1000 ms limit; ") + row.note;
    module.setFault(QStringLiteral("silent"), false);
    plexio.setPortOpen(false);
    return row;
}

/// The component's own dump transaction, which streams 512 bytes at 19200
/// baud and ends 250 ms after the last.
BenchRow dumpLatency(const HidRoute &route)
{
    const QString name = kDumpLatency + route.szSuffix;
    Plexio plexio;
    if (!openModule(plexio, route))
        return failedRow(name, QStringLiteral("HID1 did not open"), BenchRow::Kind::Latency);
    BenchRow row = BenchRig::measureLatency(name, [&] {
        QByteArray buffer(512, '\0');
        return plexio.SendHIDZelnetDumpCmd(buffer);
    });
    plexio.setPortOpen(false);
    return row;
}

/// Voluntary context switches of each thread of this process, by thread ID,
/// and the IDs of the HID library's reader.
std::map<qint64, qint64> voluntarySwitches(QList<qint64> *readers = nullptr)
{
    std::map<qint64, qint64> switches;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        if (readers && comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "plexio-read")
            *readers << task.toLongLong();
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                switches[task.toLongLong()] = line.mid(24).trimmed().toLongLong();
        }
    }
    return switches;
}

/// One module open and idle for 10 s: the wake-ups of the whole process and
/// of the library's reader, as voluntary context switches per second.
std::vector<BenchRow> idleWakeups(const HidRoute &route)
{
    const QString processName = kIdleProcess + route.szSuffix;
    const QString readerName = kIdleReader + route.szSuffix;
    Plexio plexio;
    if (!openModule(plexio, route))
        return {failedRow(processName, QStringLiteral("HID1 did not open"), BenchRow::Kind::Rate),
                failedRow(readerName, QStringLiteral("HID1 did not open"), BenchRow::Kind::Rate)};
    // What opening set going ends before counting, on this thread and on the
    // library's: its reader may still be handing over the set-up's last reply
    // (its first hand-over also makes it known to Qt), and would be counted
    // as it goes back to sleep.
    EventWait::Sleep(300);
    QList<qint64> readers;
    const std::map<qint64, qint64> before = voluntarySwitches(&readers);
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds)); // this thread: one switch
    const std::map<qint64, qint64> after = voluntarySwitches();
    qint64 process = 0;
    qint64 reader = 0;
    for (const auto &[tid, count] : after) {
        const auto was = before.find(tid);
        const qint64 woke = count - (was == before.end() ? 0 : was->second);
        process += woke;
        if (readers.contains(tid))
            reader += woke;
    }
    plexio.setPortOpen(false);
    BenchRow processRow{processName, BenchRow::Kind::Rate, double(process) / kIdleSeconds, kIdleProcessBudget, {},
                        QStringLiteral("voluntary context switches of all threads over %1 s, the periodic scan "
                                       "of a machine without udevd included")
                            .arg(kIdleSeconds),
                        std::nullopt};
    BenchRow readerRow{readerName, BenchRow::Kind::Rate, double(reader) / kIdleSeconds, 0, {}, {}, std::nullopt};
    if (readers.isEmpty())
        readerRow.failure = QStringLiteral("no plexio-read thread was found");
    return {processRow, readerRow};
}

} // namespace

void hidRowsThrough(Context &ctx, const HidRoute &route)
{
    static int s_routes = 0; // each route its own module
    const QString socket = QDir(ctx.szWorkDir).filePath(QStringLiteral("module%1.sock").arg(++s_routes));
    SimReaderProcess module;
    QString why;
    if (!module.start(moduleArguments(ctx, socket)))
        why = module.errorString();
    else if (!route.expose(socket, &why) && why.isEmpty())
        why = QStringLiteral("the module could not be made the HID device");
    if (!why.isEmpty()) {
        for (const QString &name : {kDumpPair, kGetRegister, kQuickRead, kUnchangedWrite})
            ctx.table.add(failedRow(name + route.szSuffix, why));
        ctx.waits.push_back(failedRow(kTransactionWait + route.szSuffix, why, BenchRow::Kind::Cpu));
        ctx.waits.push_back(failedRow(kDumpLatency + route.szSuffix, why, BenchRow::Kind::Latency));
        ctx.waits.push_back(failedRow(kIdleProcess + route.szSuffix, why, BenchRow::Kind::Rate));
        ctx.waits.push_back(failedRow(kIdleReader + route.szSuffix, why, BenchRow::Kind::Rate));
        return;
    }
    engineRows(ctx, module, route);
    ctx.waits.push_back(transactionWait(module, route));
    ctx.waits.push_back(dumpLatency(route));
    if (route.szLibraryDir.isEmpty())
        windowHidLatencyRows(ctx, module);
    for (const BenchRow &row : idleWakeups(route))
        ctx.waits.push_back(row);
    if (route.conceal)
        route.conceal();
}

void hidRows(Context &ctx)
{
    HidRoute simulation;
    // The HID library reads this when a component creates its handle.
    simulation.expose = [](const QString &szSocket, QString *) {
        qputenv("PLEXIO_SIM", QFile::encodeName(szSocket));
        return true;
    };
    simulation.conceal = [] { qunsetenv("PLEXIO_SIM"); };
    hidRowsThrough(ctx, simulation);
    hidDoubleRows(ctx);
}

} // namespace benches
