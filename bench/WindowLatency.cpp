// SPDX-License-Identifier: Apache-2.0
// How late the front end's thread runs a 10 ms timer while the reader's
// thread works: the window's whole promise, measured on the queued door.
#include "BenchRig.h"
#include "Benches.h"
#include "SimReaderProcess.h"
#include "session/ReaderClient.h"

namespace benches {

namespace {
const QString kReadRow = QStringLiteral("window event latency serial GetBrixInfo by register");
constexpr double kTargetMs = 5.0;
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

} // namespace benches
