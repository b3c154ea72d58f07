// SPDX-License-Identifier: Apache-2.0
// The engine and the reader module over a pseudo-terminal, against brix-sim
// paced at 19200 baud.
#include "BenchRig.h"
#include "Benches.h"
#include "SimReaderProcess.h"
#include "textenc/modByte.h"
#include "protocol/ucCOMM.h"

namespace benches {
namespace {

const QString kGetRegister = QStringLiteral("serial GetRegister x200");
const QString kDumpPair = QStringLiteral("serial Dump pair 2x512 B");
const QString kQuickRead = QStringLiteral("serial GetBrixInfo quick");
const QString kSlowRead = QStringLiteral("serial GetBrixInfo by register");
const QString kUnchangedWrite = QStringLiteral("serial SetBrixInfo quick, unchanged");
const QString kChangedWrite = QStringLiteral("serial SetBrixInfo quick, all changed");
const QString kDumpWait = QStringLiteral("CPU/wall serial 10 s dump wait");
const QString kIdle = QStringLiteral("CPU/wall idle engine 5 s, port open");
const QString kReadLatency = QStringLiteral("event latency serial GetBrixInfo by register");
const QString kFloorSuffix = QStringLiteral(" / floor");
const QString kShortGaps = QStringLiteral("serial gaps < CommandInterval, by register");

// Same names in the same order as serialRows adds them when all goes well, so a set-up failure
// still fills every table row. A row added there needs its name here.
QStringList rowNames()
{
    return {kGetRegister, kGetRegister + kFloorSuffix, kDumpPair, kQuickRead, kSlowRead, kSlowRead + kFloorSuffix,
            kShortGaps, kUnchangedWrite, kChangedWrite, kChangedWrite + kFloorSuffix};
}

bool readRegisters(ucCOMM &engine)
{
    // Registers 0 to 199, one request each; the values are dropped because only the time matters,
    // and the first failure ends the run.
    for (qint32 r = 0; r < 200; ++r) {
        quint8 value = 0;
        if (!engine.GetRegister(r, value))
            return false;
    }
    return true;
}

const QString kDifferentRead = QStringLiteral("the configuration read back differs from the one written");

/// A read that must give back what was written.
BenchRow measureRead(BenchRig &rig, const QString &szName, bool bQuick, const ReaderSettings &written)
{
    // Lives outside the lambda so that the last run's result is still there to compare once the
    // timing is over.
    ReaderSettings read;
    BenchRow row = rig.measureTime(szName, [&] { return rig.brix().GetBrixInfo(read, bQuick); });
    // A mismatch is reported only if the read itself succeeded, so an earlier failure keeps its
    // own reason.
    if (row.failure.isEmpty() && !sameConfiguration(read, written))
        row.failure = kDifferentRead;
    return row;
}

void addPaired(std::vector<BenchRow> &rows, const BenchRig::Paired &paired)
{
    rows.push_back(paired.wire);
    rows.push_back(paired.floor);
}

/// The read register by register beside the floor, and its gaps.
void measureSlowRead(BenchRig &rig, const ReaderSettings &written, std::vector<BenchRow> &rows)
{
    ReaderSettings read;
    BenchRig::Paired paired = rig.measureWithFloor(kSlowRead, kSlowRead + kFloorSuffix,
                                                   [&] { return rig.brix().GetBrixInfo(read, false); });
    // Wrong data spoils the comparison as a whole, so the wire row and its floor row both carry
    // the failure.
    if (paired.wire.failure.isEmpty() && !sameConfiguration(read, written))
        paired.wire.failure = paired.floor.failure = kDifferentRead;
    addPaired(rows, paired);
    BenchRow gaps;
    gaps.name = kShortGaps;
    gaps.kind = BenchRow::Kind::Count;
    gaps.measured = paired.shortGaps;
    gaps.limit = paired.gaps;
    // Taken after the comparison above, so the gaps row also fails when the read gave back the
    // wrong configuration.
    gaps.failure = paired.wire.failure;
    gaps.note = QStringLiteral("gaps from a reply's last byte to the next frame, over the engine's runs of the "
                               "read; the shortest: %1 ms")
                    .arg(paired.shortestGapMs, 0, 'f', 3);
    rows.push_back(gaps);
}

/// Every parameter differs from what an erased reader holds.
BenchRig::Paired measureChangedWrite(BenchRig &rig, SimReaderProcess &sim, const ReaderSettings &changed)
{
    ReaderSettings toWrite;
    bool bErased = true;
    BenchRig::Paired paired = rig.measureWithFloor(
        kChangedWrite, kChangedWrite + kFloorSuffix, [&] { return rig.brix().SetBrixInfo(toWrite, true); },
        [&] {
            toWrite = changed;
            // 1024 F digits stand for 512 bytes of FF. The load command comes first in the
            // expression, so it is sent even after an earlier refusal, and one refusal keeps
            // bErased false to the end.
            bErased = sim.commandOk(QStringLiteral("load ") + QString(1024, QLatin1Char('F'))) && bErased;
        });
    if (paired.wire.failure.isEmpty() && !bErased)
        paired.wire.failure = paired.floor.failure = QStringLiteral("brix-sim refused to erase its registers");
    return paired;
}

// Needs a reader that already holds the written configuration, which measureChangedWrite leaves
// behind; otherwise more registers than 217 would be written.
BenchRow measureUnchangedWrite(BenchRig &rig, SimReaderProcess &sim, const ReaderSettings &written)
{
    ReaderSettings again;
    BenchRow row = rig.measureTime(
        kUnchangedWrite, [&] { return rig.brix().SetBrixInfo(again, true); },
        [&] {
            again = written;
            // Empties the reader's write log, so that the check after the timing doesn't see
            // writes from before this preparation.
            sim.commandOk(QStringLiteral("clear-writes"));
        });
    const QString writes = sim.command(QStringLiteral("writes"));
    if (row.failure.isEmpty() && writes != QLatin1String("OK 217"))
        row.failure = QStringLiteral("expected only register 217 written, the reader logged \"%1\"").arg(writes);
    return row;
}

BenchRow measureDumpWait(BenchRig &rig, SimReaderProcess &sim)
{
    if (!sim.setFault(QStringLiteral("silent"), true))
        return failedRow(kDumpWait, QStringLiteral("brix-sim refused the silent fault"), BenchRow::Kind::Cpu);
    BenchRow row = BenchRig::measureCpu(kDumpWait, [&] {
        QByteArray buffer(512, '\0');
        // The result is negated because running out of time is the outcome wanted here: a Dump
        // that succeeds makes the run count as failed.
        return !rig.engine().Dump(buffer); // nothing comes: the 10 s first-byte wait runs out
    });
    row.note = QStringLiteral("Dump to a reader that stays silent, until its first-byte limit; ") + row.note;
    // Lifted again so that the reader answers whatever is asked of it after this row.
    sim.setFault(QStringLiteral("silent"), false);
    return row;
}

} // namespace

// Runs the serial benchmarks on one simulated reader and one rig. The order matters, since the
// changed write gives the reader the configuration that the later reads and the unchanged write
// rely on. Rows are collected first and added to the table at the end.
void serialRows(Context &ctx)
{
    SimReaderProcess sim;
    BenchRig rig;
    QString why;
    if (!sim.start({}) || !rig.openSerial(sim.portPath(), &why)) {
        // When the simulator doesn't start, openSerial is not called and why stays empty, so the
        // reason comes from the simulator instead.
        const QString reason = why.isEmpty() ? sim.errorString() : why;
        for (const QString &name : rowNames())
            ctx.table.add(failedRow(name, reason));
        ctx.waits.push_back(failedRow(kDumpWait, reason, BenchRow::Kind::Cpu));
        ctx.waits.push_back(failedRow(kIdle, reason, BenchRow::Kind::Cpu));
        ctx.waits.push_back(failedRow(kReadLatency, reason, BenchRow::Kind::Latency));
        // Leaves ctx.bConfigured as it was. If that is empty, the HID and memory benchmarks start
        // their simulators without a register file, and the HID rows write the configuration
        // themselves.
        return;
    }
    ucCOMM &engine = rig.engine();
    const ReaderSettings changed = changedSettings();

    std::vector<BenchRow> rows;
    addPaired(rows, rig.measureWithFloor(kGetRegister, kGetRegister + kFloorSuffix,
                                         [&] { return readRegisters(engine); }));
    rows.push_back(rig.measureTime(kDumpPair, [&] {
        QByteArray buffer(512, '\0');
        return engine.Dump(buffer);
    }));
    // Measured before the reads, which expect its configuration in the reader, but its rows are
    // held back until after the unchanged write to keep the order of rowNames.
    const BenchRig::Paired changedWrite = measureChangedWrite(rig, sim, changed);
    rows.push_back(measureRead(rig, kQuickRead, true, changed));
    measureSlowRead(rig, changed, rows);
    rows.push_back(measureUnchangedWrite(rig, sim, changed));
    addPaired(rows, changedWrite);
    ReaderSettings read;
    const BenchRow readLatency = BenchRig::measureLatency(
        kReadLatency, [&] { return rig.brix().GetBrixInfo(read, false); });
    // Comes after the last timed read, because the reader is silent while this runs.
    const BenchRow dumpWait = measureDumpWait(rig, sim);
    // What the engine costs with nothing to wait for: the floor under the wait rows.
    const BenchRow idle = BenchRig::measureCpu(kIdle, [] {
        BenchRig::settle(5000);
        return true;
    });
    // Saves the configured registers as hex while the simulator is still running; the HID and
    // memory benchmarks write this text to configured.hex and start their own simulators from it.
    ctx.bConfigured = modByte::BytesToHex(sim.registers()).toLatin1();

    for (const BenchRow &row : rows)
        ctx.table.add(row);
    ctx.waits.push_back(dumpWait);
    ctx.waits.push_back(idle);
    ctx.waits.push_back(readLatency);
    windowLatencyRows(ctx);
}

} // namespace benches
