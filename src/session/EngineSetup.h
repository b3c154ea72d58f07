// SPDX-License-Identifier: Apache-2.0
#pragma once
// How every front end sets up its engine, and the reader it scans for. These
// numbers and texts live here once; the window, the command line, the
// benchmark and the tests all read them from here.
#include <functional>
#include <memory>

#include <QList>
#include <QString>
#include <QtGlobal>

class ucCOMM;

namespace EngineSetup {

/// Pause between the end of one transaction and the next frame, in ms.
constexpr qint32 kCommandInterval = 8;
/// Pause between the bytes of a frame, in ms; 0 writes a frame at once.
constexpr qint32 kByteInterval = 0;
/// How a HID port shows its device: "HID1 (Brix7 USB Module Kavo)".
constexpr char kDeviceNameFormat[] = " ({Name})";
/// The answer to a poll that identifies the reader (ScanPattern).
constexpr char kReaderPattern[] = "Brix*";
/// The baud rates a scan tries, in the order given after the remembered
/// one: the rates the reader can be set to, "2400,4800,9600,14400,19200".
QString ScanRateList();

/// Applies the pacing and the HID device-name format, and records the
/// engine in the open wire trace, if any (WireTrace). Call once, right after
/// the engine is created and before any port is opened.
void Apply(ucCOMM &engine);

/// An engine on the platform's serial ports and HID devices, with the device
/// watcher (TransportFactory::Platform), set up by Apply.
std::unique_ptr<ucCOMM> CreateEngine();

/// The rates a scan or a probe tries, in order: lOnlyRate alone when it is
/// positive, else the remembered rate first and then the others of
/// ScanRateList().
QList<qint32> ScanRates(qint32 lOnlyRate = 0);
/// Every rate of ScanRateList(), lFirstRate first.
QList<qint32> ScanRatesFrom(qint32 lFirstRate);

/// Where the port numbering's complaints about the per-user store go (it
/// could not be written, so numbers hold for this run only). Set it before
/// any port is numbered; an empty handler drops them.
void SetStoreWarningHandler(std::function<void(const QString &)> handler);

} // namespace EngineSetup
