// SPDX-License-Identifier: Apache-2.0
#pragma once
// The global options of brix-cli and the command with its own arguments.
#include <QString>
#include <QStringList>

enum class ColorMode { Auto, Always, Never };

struct CliOptions {
    QString port;            ///< --port: "COM3", "COM3 (ttyUSB0)", a HID name or a device path
    qint32 baud = 0;         ///< --baud, one of the scan's rates: 0 = the scan's or the remembered rate
    bool noQuick = false;    ///< --no-quick: read register by register, write everything
    bool noVerify = false;   ///< --no-verify: no read-back after write, defaults, restore, set
    bool demo = false;       ///< --demo: start a simulated reader and use it
    bool quiet = false;      ///< -q: no step lines on stderr
    bool help = false;
    bool version = false;    ///< --version: the program's version
    bool yes = false;        ///< --yes: erase without asking (test-eeprom, defaults)
    bool json = false;       ///< --json: one JSON document on stdout
    ColorMode color = ColorMode::Auto;
    QString log;             ///< --log FILE: append one JSON Lines record per operation on a reader
    QString backup;          ///< --backup DIR: save the reader's configuration before a write overwrites it
    QString trace;           ///< --trace: the wire trace's file; empty = none
    QString command;
    QStringList args;        ///< the command's own arguments
};

/// Parses argv (without the program name). The global options may stand
/// before or after the command; after "--" everything is the command's. A
/// value given empty ("--port ''", "-o ''") is a usage error. On a usage
/// error returns false and sets *error to a message for the user.
bool parseCliOptions(const QStringList &argv, CliOptions *options, QString *error);

/// Parses a register address or value: decimal or 0x-prefixed hexadecimal.
bool parseNumber(const QString &text, qint32 *value);
