// SPDX-License-Identifier: Apache-2.0
#pragma once
// Port numbers for the system's serial devices. The devices are those the
// system lists plus the paths in BRIX_SERIAL_PORTS (separated by ':'; an
// entry is PATH or COMn=PATH, which pins the number). A device without a pin
// keeps the number it got the first time it was seen (the lowest free one
// from 1), remembered in the per-user settings store. A remembered
// pseudo-terminal counts only while BRIX_SERIAL_PORTS names it: its number is
// reused by the system for other programs' terminals. When the store cannot
// be written (no writable home), new numbers hold for the process only.
#include <functional>

#include <QList>
#include <QString>

class SerialPortNames
{
public:
    struct Port
    {
        int iNumber = 0;
        QString szPath;      ///< "/dev/ttyUSB0"
        QString szShortName; ///< "ttyUSB0"; "pts/3" for a pseudo-terminal
    };
    struct EnvEntry
    {
        int iNumber = 0;     ///< 0 when the entry pins no number
        QString szPath;
    };

    /// The devices present now, numbered, in order of number.
    static QList<Port> ports();
    /// The number of a device path, assigning and remembering one if new; 0
    /// for an empty path or an existing one that is not a serial device
    /// (isSerialDevice). A pseudo-terminal that BRIX_SERIAL_PORTS does not
    /// name is numbered for this process only, as with addListedPath().
    static int numberForPath(const QString &szPath);
    /// The device path of a port number; empty when the number is unknown or
    /// names a remembered pseudo-terminal that BRIX_SERIAL_PORTS does not.
    static QString pathForNumber(int iNumber);
    /// Whether szPath is a terminal device: a character device that, opened,
    /// is a tty. One this process may not open counts, so that opening it
    /// reports the permission problem.
    static bool isSerialDevice(const QString &szPath);
    /// Whether the port ("COM3", "COM3 (pts/0)") is a path added with
    /// addListedPath() or numbered while the store was unwritable: such a
    /// port is for this process only, never remembered.
    static bool isListedOnly(const QString &szName);
    /// "COM3 (ttyUSB0)".
    static QString displayName(const Port &port);
    /// 3 for "COM3", "com3" or "COM3 (ttyUSB0)"; 0 when the text names no port.
    static int numberFromName(const QString &szName);
    /// The entries of a BRIX_SERIAL_PORTS value; malformed entries are skipped.
    static QList<EnvEntry> parseEnvironment(const QString &szValue);
    /// The path without "/dev/".
    static QString shortName(const QString &szPath);
    /// Lists a device for the rest of this process as if it stood, without a
    /// number, at the end of BRIX_SERIAL_PORTS: a simulated reader's port.
    /// Its number is not remembered.
    static void addListedPath(const QString &szPath);
    /// Called once, with a line for the user, when the store turns out not
    /// to be writable and numbers start to hold for this process only. May
    /// be called on any thread that numbers ports.
    static void setStoreWarningHandler(std::function<void(const QString &)> handler);
};
