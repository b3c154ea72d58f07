// SPDX-License-Identifier: Apache-2.0
// How late the front end's thread runs a 10 ms timer while the reader's
// thread works: the window's whole promise, measured on the queued door.
#include <algorithm>

#include <QElapsedTimer>

#include "BenchRig.h"
#include "Benches.h"
#include "SimReaderProcess.h"
#include "session/ReaderClient.h"

namespace benches {

namespace {
const QString kReadRow = QStringLiteral("window event latency serial GetBrixInfo by register");
const QString kDumpRow = QStringLiteral("window event latency HID dump");
const QString kStallRow = QStringLiteral("window event latency HID write with a stalled report");
constexpr double kTargetMs = 5.0;
constexpr int kStallMs = 2000;

QString writeResultText(ReaderSession::WriteResult result)
{
    switch (result) {
    case ReaderSession::WriteResult::Written:
        return QStringLiteral("written");
    case ReaderSession::WriteResult::Refused:
        return QStringLiteral("refused");
    case ReaderSession::WriteResult::Failed:
        break;
    }
    return QStringLiteral("failed");
}

/// A Write that meets the module holding the host's reports: the row covers
/// the whole hold, however the write ends, since the window's thread must
/// stay free until the module takes reports again. The hold is timed in the
/// module, so no control line is sent from this thread while it is measured.
BenchRow stalledWrite(ReaderClient &client, SimReaderProcess &module)
{
    if (!module.commandOk(QStringLiteral("fault hold-write=%1 on").arg(kStallMs)))
        return failedRow(kStallRow, QStringLiteral("brix-sim refused the hold-write fault"), BenchRow::Kind::Latency);
    QElapsedTimer clock;
    clock.start();
    ReaderSession::WriteResult result = ReaderSession::WriteResult::Failed;
    BenchRow row = BenchRig::measureLatency(kStallRow, [&] {
        result = client.call<ReaderSession::WriteResult>([](ReaderSession &session) {
            ReaderSettings settings = changedSettings();
            return session.write(settings, false);
        });
        BenchRig::settle(int(std::max<qint64>(0, kStallMs + 200 - clock.elapsed())));
        return result != ReaderSession::WriteResult::Refused;
    });
    row.limit = kTargetMs;
    row.note += QStringLiteral(", the write %1").arg(writeResultText(result));
    return row;
}
} // namespace

void windowLatencyRows(Context &ctx)
{
    SimReaderProcess sim;
    if (!sim.start({})) {
        ctx.waits.push_back(failedRow(kReadRow, sim.errorString(), BenchRow::Kind::Latency));
        return;
    }
    SimReaderProcess::exposePorts({&sim});
    {
        ReaderClient client;
        const ConnectResult opened = client.call<ConnectResult>(
            [](ReaderSession &session) { return session.openPort(QStringLiteral("COM1"), 19200); });
        if (!opened.ok()) {
            ctx.waits.push_back(failedRow(kReadRow, opened.szMessage, BenchRow::Kind::Latency));
        } else {
            BenchRow row = BenchRig::measureLatency(kReadRow, [&] {
                return client.call<bool>([](ReaderSession &session) {
                    ReaderSettings settings;
                    return session.read(settings, false);
                });
            });
            row.limit = kTargetMs;
            ctx.waits.push_back(row);
        }
    }
    qunsetenv("BRIX_SERIAL_PORTS");
}

void windowHidLatencyRows(Context &ctx, SimReaderProcess &module)
{
    ReaderClient client;
    const ConnectResult opened = client.call<ConnectResult>(
        [](ReaderSession &session) { return session.openPort(QStringLiteral("HID1")); });
    if (!opened.ok()) {
        ctx.waits.push_back(failedRow(kDumpRow, opened.szMessage, BenchRow::Kind::Latency));
        ctx.waits.push_back(failedRow(kStallRow, opened.szMessage, BenchRow::Kind::Latency));
        return;
    }
    BenchRow dump = BenchRig::measureLatency(kDumpRow, [&] {
        return client.call<bool>([](ReaderSession &session) {
            ReaderSettings settings;
            return session.read(settings, true);
        });
    });
    dump.limit = kTargetMs;
    ctx.waits.push_back(dump);
    ctx.waits.push_back(stalledWrite(client, module));
}

} // namespace benches
