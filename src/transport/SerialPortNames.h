#pragma once
// Port numbers for the system's serial devices. The devices are those the
// system lists plus the paths in BRIX_SERIAL_PORTS (separated by ':'; an
// entry is PATH or COMn=PATH, which pins the number). A device without a pin
// keeps the number it got the first time it was seen (the lowest free one
// from 1), remembered in the per-user settings store.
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
    /// The number of a device path, assigning and remembering one if new; 0 for an empty path.
    static int numberForPath(const QString &szPath);
    /// The device path of a port number; empty when the number is unknown.
    static QString pathForNumber(int iNumber);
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
    static void addListedPath(const QString &szPath);
};
