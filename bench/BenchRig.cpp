// SPDX-License-Identifier: Apache-2.0
#include "BenchRig.h"

#include <algorithm>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryFile>
#include <QTimer>

#include "ProcessUsage.h"
#include "WireLedger.h"
#include "hid/Plexio.h"
#include "protocol/ucCOMM.h"
#include "session/EngineSetup.h"
#include "transport/TransportFactory.h"
#include "transport/clsCommPorts.h"
#include "transport/clsPlexComm.h"

namespace {
// Drives one ucCOMM engine against a reader and condenses what happens into BenchRow figures.
// openSerial() or openHid() must succeed first: they build the engine, bind the reader module to
// it and hang a ledger on its traffic, and the timed measurements read all three. timeOnce() is
// the core: it clears the ledger and the collected error lines, runs the operation, then takes the
// limit from the traffic that run caused. measureTime() repeats it and keeps the median, while
// measureWithFloor() pairs each run with an external client replaying the frames. measureCpu() and
// measureLatency() are static and touch no rig state.
constexpr qint32 kBaudRate = 19200;
/// The main window's pacing between transactions.
constexpr qint32 kCommandIntervalMs = EngineSetup::kCommandInterval;
/// Longer than the command interval, so a measurement starts unpaced.
constexpr int kSettleMs = 30;
/// Runs per timed row; the median damps the scheduling noise of one run.
constexpr int kRuns = 3;
/// How much slower than the floor client the engine may be.
constexpr double kFloorTarget = 1.02;
} // namespace

BenchRig::BenchRig() = default;

// The port is closed in the body, before any member is destroyed, so the ledger, the reader module
// and the HID adapter still exist while the engine closes it. The engine is null if neither open
// method was called.
BenchRig::~BenchRig()
{
    if (m_engine && m_engine->PortOpen())
        m_engine->setPortOpen(false);
}

// Both error sources end up in m_ngLines: the engine's OnError messages, and those lines of the
// reader module that contain " NG". failureText() and the traffic note are built from that list.
// The engine is also the context object of the connection, so the connection ends with it.
void BenchRig::createEngine()
{
    m_engine = std::make_unique<ucCOMM>(TransportFactory::Platform());
    m_engine->CommandInterval = kCommandIntervalMs;
    m_engine->ByteInterval = 0;
    m_engine->setMSCommMode(false);
    QObject::connect(m_engine.get(), &ucCOMM::OnError, m_engine.get(),
                     [this](const QString &szMessage) { m_ngLines << szMessage; });
    m_brix.InitBrix7(m_engine.get(), [this](const QString &szLine) {
        if (szLine.contains(QLatin1String(" NG")))
            m_ngLines << szLine;
    });
}

bool BenchRig::openSerial(const QString &szPtyPath, QString *why, qint32 lBaud)
{
    // Maps the name COM1 to the pseudo-terminal for this whole process, before the engine is
    // created, so that nothing the engine does can meet an older mapping.
    qputenv("BRIX_SERIAL_PORTS", QStringLiteral("COM1=%1").arg(szPtyPath).toLocal8Bit());
    createEngine();
    m_lBaud = lBaud;
    // The ledger is in place before the port opens. If opening fails, the engine and ledger
    // remain, but the rig has no line to measure on.
    m_ledger = std::make_unique<WireLedger>(*m_engine, lBaud, true);
    m_szPort = QStringLiteral("COM1");
    m_szPtyPath = szPtyPath;
    m_engine->setCommPort(m_szPort);
    m_engine->setBaudRate(lBaud);
    m_engine->setPortOpen(true);
    if (!m_engine->PortOpen()) {
        *why = QStringLiteral("COM1 did not open: %1").arg(m_engine->LastPortError());
        return false;
    }
    return true;
}

bool BenchRig::openHid(QString *why, const QString &szLibraryDir)
{
    createEngine();
    clsIMScomm *ports = m_engine->CommPorts();
    // Asks for the list anew at every call, because attaching an adapter further down can add
    // names to it. Returns an empty string when no name starts with "HID".
    const auto firstHid = [ports]() -> QString {
        const qint32 n = ports->NumberOfCommPorts();
        for (qint32 i = 0; i < n; ++i) {
            const QString name = ports->EnumCommPort(i);
            if (name.startsWith(QLatin1String("HID")))
                return name;
        }
        return QString();
    };
    // A given library folder skips the lookup on purpose: a HID name already listed would belong
    // to the engine's own adapter, not to the library asked for.
    m_szPort = szLibraryDir.isEmpty() ? firstHid() : QString();
    if (m_szPort.isEmpty()) {
        // The folder is set before ReadProperties(), and only after that call is the library's
        // presence checked. Both objects are members because the engine keeps referring to them
        // after this method returns.
        m_plexio = std::make_unique<Plexio>();
        m_plexio->setLibraryDirectory(szLibraryDir);
        m_plexio->ReadProperties(true);
        if (!m_plexio->IsLibraryLoaded()) {
            *why = QStringLiteral("libplexio.so was not found in %1")
                       .arg(szLibraryDir.isEmpty() ? QStringLiteral("brix-bench's folder") : szLibraryDir);
            return false;
        }
        m_plexComm = std::make_unique<clsPlexComm>();
        // A library of its own goes first, before the engine's adapter that claims the same names.
        m_engine->AttachCommObject(m_plexComm.get(), m_plexio.get(), !szLibraryDir.isEmpty());
        m_szPort = firstHid();
    }
    if (m_szPort.isEmpty()) {
        *why = QStringLiteral("no HID device in the merged port list");
        return false;
    }
    m_ledger = std::make_unique<WireLedger>(*m_engine, kBaudRate, false);
    m_engine->setCommPort(m_szPort);
    m_engine->setPortOpen(true);
    if (!m_engine->PortOpen()) {
        *why = QStringLiteral("%1 did not open").arg(m_szPort);
        return false;
    }
    m_engine->setBaudRate(kBaudRate);
    return true;
}

// Runs a nested event loop that a single-shot timer ends, so timers and notifiers of this thread
// are served during the wait. Callers must expect their own slots to run here.
void BenchRig::settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

QString BenchRig::failureText() const
{
    return m_ngLines.isEmpty() ? QStringLiteral("the operation failed")
                               : QStringLiteral("the operation failed: ") + m_ngLines.join(QStringLiteral("; "));
}

// The limit cannot be known in advance: it is computed from the bytes, transactions and pauses the
// ledger saw during work(). The clock is read directly after work(), so building the traffic text
// costs the run nothing.
BenchRig::Run BenchRig::timeOnce(const std::function<bool()> &work)
{
    settle(kSettleMs);
    // Cleared after the settling time, so that late events of an earlier operation are charged
    // neither to this run's errors nor to its traffic.
    m_ngLines.clear();
    m_ledger->reset();
    QElapsedTimer clock;
    clock.start();
    Run run;
    run.ok = work();
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    run.limit = m_ledger->limitSeconds();
    run.traffic = QStringLiteral("%1 transactions, %2 dump requests, %3 B out, %4 B in, %5 ms pauses")
                      .arg(m_ledger->transactions())
                      .arg(m_ledger->dumpRequests())
                      .arg(m_ledger->bytesWritten())
                      .arg(m_ledger->bytesRead())
                      .arg(m_ledger->pauseMs(), 0, 'f', 0);
    // A run can succeed and still have had errors, when a retry helped. Its time then includes
    // pauses that its limit does not, so the note says so.
    if (m_ledger->errors() > 0)
        run.traffic += QStringLiteral("; %1 engine errors, their retry pauses not in the limit: %2")
                           .arg(m_ledger->errors())
                           .arg(m_ngLines.join(QStringLiteral("; ")));
    return run;
}

BenchRow BenchRig::measureTime(const QString &szName, const std::function<bool()> &work,
                               const std::function<void()> &prepare)
{
    BenchRow row;
    row.name = szName;
    std::vector<Run> runs;
    // The first failed run ends the measurement and gives a row with a failure text and no
    // figures; a median of fewer runs is not attempted.
    for (int i = 0; i < kRuns; ++i) {
        if (prepare)
            prepare();
        runs.push_back(timeOnce(work));
        if (!runs.back().ok) {
            row.failure = failureText();
            return row;
        }
    }
    // Collected before the sort, so the note lists the ratios in the order the runs took place.
    QStringList ratios;
    for (const Run &run : runs)
        ratios << QString::number(run.seconds / run.limit, 'f', 3);
    // Sorted by ratio rather than by seconds, since the traffic, and with it the limit, may differ
    // between runs. Ratios of 1.04, 1.01 and 1.10 sort to 1.01, 1.04, 1.10, and index 3 / 2 = 1
    // picks the 1.04 run, whose seconds, limit and traffic all go into the row together.
    std::sort(runs.begin(), runs.end(), [](const Run &a, const Run &b) {
        return a.seconds / a.limit < b.seconds / b.limit;
    });
    const Run &median = runs.at(runs.size() / 2);
    row.measured = median.seconds;
    row.limit = median.limit;
    row.note = median.traffic + QStringLiteral("; ratios of the %1 runs: %2")
                                    .arg(kRuns)
                                    .arg(ratios.join(QStringLiteral(", ")));
    return row;
}

// Lateness is the gap between two ticks minus the 10 ms interval: a tick 27 ms after the last one
// is 17 ms late, a ratio of 17 / 20 = 0.85. work() must let this thread's event loop run. If no
// tick arrives during it, the row is reported as failed even when work() returned true.
BenchRow BenchRig::measureLatency(const QString &szName, const std::function<bool()> &work)
{
    constexpr int kTickMs = 10;
    constexpr double kLimitMs = 20.0;
    // Ticks before work() starts are not counted: the timer's own start and
    // whatever the event loop still had to do belong to no operation.
    constexpr int kWarmUpMs = 5 * kTickMs;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(kTickMs);
    QElapsedTimer clock;
    qint64 lastNs = 0;
    double worstMs = 0;
    int ticks = 0;
    bool bMeasuring = false;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (bMeasuring) {
            worstMs = std::max(worstMs, double(now - lastNs) / 1e6 - kTickMs);
            ++ticks;
        }
        // Updated during the warm-up too, so the first counted tick has a valid predecessor.
        lastNs = now;
    });
    clock.start();
    tick.start();
    settle(kWarmUpMs);
    // The first tick counted is timed from the last one before work().
    bMeasuring = true;
    QElapsedTimer working;
    working.start();
    const bool ok = work();
    // The tick still due is already late by this much: work that ends the
    // operation (a result shown) delays it as much as any other.
    worstMs = std::max(worstMs, double(clock.nsecsElapsed() - lastNs) / 1e6 - kTickMs);
    tick.stop();

    BenchRow row;
    row.name = szName;
    row.kind = BenchRow::Kind::Latency;
    row.measured = worstMs;
    row.limit = kLimitMs;
    row.note = QStringLiteral("%1 ticks of a 10 ms timer, %2 s").arg(ticks).arg(working.elapsed() / 1000.0, 0, 'f', 1);
    if (!ok || ticks == 0)
        row.failure = QStringLiteral("the operation failed");
    return row;
}

// CPU time covers all threads of the process, so the ratio could exceed 1 on several cores. The
// CPU counters are read outside the clock's start and stop, so the CPU span encloses the wall
// span. For example, 0.03 CPU seconds over 10 s give 0.003.
BenchRow BenchRig::measureCpu(const QString &szName, const std::function<bool()> &work)
{
    settle(kSettleMs);
    QElapsedTimer clock;
    const double cpuStart = processusage::selfCpuSeconds();
    const double threadStart = processusage::threadCpuSeconds();
    clock.start();
    const bool ok = work();
    const double wall = double(clock.nsecsElapsed()) / 1e9;
    const double cpu = processusage::selfCpuSeconds() - cpuStart;
    const double thread = processusage::threadCpuSeconds() - threadStart;

    BenchRow row;
    row.name = szName;
    row.kind = BenchRow::Kind::Cpu;
    row.measured = cpu;
    row.limit = wall;
    // The rest is the HID library's and the serial port's own threads.
    row.note = QStringLiteral("the waiting thread's own share: %1 %").arg(100.0 * thread / wall, 0, 'f', 2);
    if (!ok)
        row.failure = QStringLiteral("the wait did not run as set up");
    return row;
}

// Needs a rig opened with openSerial(), which supplies the path and baud rate passed on here. Each
// frame becomes one line of hex digits, so the bytes 01 A2 are written as "01a2".
BenchRig::FloorRun BenchRig::runFloor(const QList<QByteArray> &frames)
{
    FloorRun run;
    QTemporaryFile list;
    if (!list.open()) {
        run.why = QStringLiteral("cannot write the floor client's frames");
        return run;
    }
    for (const QByteArray &frame : frames)
        list.write(frame.toHex() + '\n');
    // The client opens the file by name from another process, so buffered lines must reach it
    // first. The file is removed when this method returns, after the wait for the client.
    list.flush();
    m_engine->setPortOpen(false);
    settle(kSettleMs);
    QProcess floor;
    floor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    floor.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("brix-bench-floor")),
                {m_szPtyPath, QString::number(m_lBaud), QString::number(kCommandIntervalMs), list.fileName()});
    const bool finished = floor.waitForFinished(120000);
    const QStringList values = QString::fromLatin1(floor.readAllStandardOutput()).split(QLatin1Char(' '));
    // Reopened before the result is checked, so the engine gets its port back on the failure path
    // as well.
    m_engine->setPortOpen(true);
    if (!finished || floor.exitCode() != 0 || values.size() != 2) {
        run.why = QStringLiteral("the floor client failed (exit %1)").arg(floor.exitCode());
        return run;
    }
    // The client must print exactly two values separated by a space. The first is its time in
    // seconds; the second is not used here.
    run.seconds = values.at(0).toDouble(&run.ok);
    return run;
}

BenchRig::Paired BenchRig::measureWithFloor(const QString &szName, const QString &szFloorName,
                                            const std::function<bool()> &work,
                                            const std::function<void()> &prepare)
{
    struct Pair {
        Run engine;
        double floor;
    };
    Paired paired;
    paired.wire.name = szName;
    paired.floor.name = szFloorName;
    std::vector<Pair> pairs;
    for (int i = 0; i < kRuns; ++i) {
        if (prepare)
            prepare();
        Run engine = timeOnce(work);
        if (!engine.ok) {
            paired.wire.failure = paired.floor.failure = failureText();
            return paired;
        }
        paired.shortGaps += m_ledger->shortGaps();
        paired.gaps += m_ledger->gaps();
        // The first run is taken unconditionally, because the initial 0 would otherwise beat every
        // real gap.
        if (i == 0 || m_ledger->shortestGapMs() < paired.shortestGapMs)
            paired.shortestGapMs = m_ledger->shortestGapMs();
        if (prepare)
            prepare();
        const FloorRun floor = runFloor(m_ledger->frames());
        if (!floor.ok) {
            paired.wire.failure = paired.floor.failure = floor.why;
            return paired;
        }
        pairs.push_back({engine, floor.seconds});
    }
    QStringList wireRatios, floorRatios, floorWire;
    for (const Pair &pair : pairs) {
        wireRatios << QString::number(pair.engine.seconds / pair.engine.limit, 'f', 3);
        floorRatios << QString::number(pair.engine.seconds / pair.floor, 'f', 3);
        floorWire << QString::number(pair.floor / pair.engine.limit, 'f', 3);
    }
    // One pair, chosen by engine time over floor time, fills both rows, so they describe the same
    // run. The ratio lists above keep the run order.
    std::sort(pairs.begin(), pairs.end(),
              [](const Pair &a, const Pair &b) { return a.engine.seconds / a.floor < b.engine.seconds / b.floor; });
    const Pair &median = pairs.at(pairs.size() / 2);
    paired.wire.measured = paired.floor.measured = median.engine.seconds;
    paired.wire.limit = median.engine.limit;
    // With an engine time of 2.05 s, a floor of 2.02 s and a wire limit of 2.00 s, the wire ratio
    // is 1.025 against a target of 1.01 x 1.02 = 1.0302, and the floor ratio is 1.015 against
    // 1.02. Both comparisons reduce to engine against floor x 1.02, so the two rows agree up to
    // rounding.
    paired.wire.customTarget = median.floor / median.engine.limit * kFloorTarget;
    paired.floor.limit = median.floor;
    paired.floor.customTarget = kFloorTarget;
    paired.wire.note = median.engine.traffic
                       + QStringLiteral("; ratios of the %1 runs: %2; the floor client's: %3 (target: the median "
                                        "pair's x %4)")
                             .arg(kRuns)
                             .arg(wireRatios.join(QStringLiteral(", ")), floorWire.join(QStringLiteral(", ")))
                             .arg(kFloorTarget);
    paired.floor.note = QStringLiteral("the floor client, run after each engine run on the same reader: %1 s; "
                                       "engine / floor of the %2 pairs: %3")
                            .arg(median.floor, 0, 'f', 3)
                            .arg(kRuns)
                            .arg(floorRatios.join(QStringLiteral(", ")));
    return paired;
}
