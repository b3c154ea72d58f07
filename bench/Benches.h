// SPDX-License-Identifier: Apache-2.0
#pragma once
// The benchmark's sections. Each starts its own simulated readers (paced at
// 19200 baud) and adds its rows to the table.
#include <functional>
#include <vector>

#include <QByteArray>
#include <QString>

#include "BenchTable.h"
#include "reader/ReaderSettings.h"

class SimReaderProcess;

namespace benches {

struct Context {
    BenchTable &table;
    QString szWorkDir;        ///< a private temporary folder
    QByteArray bConfigured;   ///< the registers of a configured reader, 1024 hex digits
    std::vector<BenchRow> waits; ///< the CPU rows, shown together after the timed ones
};

/// A configuration in which every parameter differs from the factory value.
ReaderSettings changedSettings();
/// Whether a bulk read gave back what was written (identity fields aside).
bool sameConfiguration(const ReaderSettings &read, const ReaderSettings &written);
/// A row that could not be measured.
BenchRow failedRow(const QString &szName, const QString &szWhy, BenchRow::Kind kind = BenchRow::Kind::Time);

/// The engine and the reader module over a pseudo-terminal; leaves the
/// configured registers in the context.
void serialRows(Context &ctx);
/// How the HID rows reach the simulated interface module.
struct HidRoute {
    QString szSuffix;     ///< after each row's name
    QString szLibraryDir; ///< the folder of the libplexio.so to use; empty: brix-bench's own
    /// Makes the module listening at the socket the one HID device; false with why.
    std::function<bool(const QString &szSocket, QString *why)> expose;
    std::function<void()> conceal;
};

/// The same over the simulated HID interface module, and a HID transaction
/// wait: through the library's simulation socket, then through its hidraw
/// backend on the hidapi double.
void hidRows(Context &ctx);
/// The HID rows along one route.
void hidRowsThrough(Context &ctx, const HidRoute &route);
/// The HID rows through the hidraw backend on the hidapi double.
void hidDoubleRows(Context &ctx);
/// Peak memory of brix-cli reading a configured reader.
void memoryRow(Context &ctx);
/// AutoScan finding the reader on the fourth of six ports.
void scanRow(Context &ctx);
/// The window's timer lateness while the reader's thread reads register by
/// register, the window showing what it reports; first the same window idle.
void windowLatencyRows(Context &ctx);
/// The same during a HID quick read (its dump) and a Write that meets the
/// module holding the host's reports for 2 s; module listens as the one HID
/// device (PLEXIO_SIM).
void windowHidLatencyRows(Context &ctx, SimReaderProcess &module);
/// brix-cli processes: an unchanged quick write, parallel provisioning.
void cliRows(Context &ctx);
/// brix-cli watch with nothing to watch: its wake-ups per second, on a
/// serial port and on a HID module.
void watchRows(Context &ctx);
/// The provisioning station: eight readers plugged in one after another,
/// and all at once.
void stationRows(Context &ctx);

} // namespace benches
