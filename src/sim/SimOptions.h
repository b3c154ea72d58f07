// SPDX-License-Identifier: Apache-2.0
#pragma once
// The command-line options shared by every front end of brix-sim: which front
// end runs and whether standard input controls it, and those that describe
// the reader itself (not its line).
#include <QString>

class QCommandLineParser;
class SimReader;

namespace simoptions {

/// Adds --hid (the HID interface module instead of a pseudo-terminal) and
/// --no-control.
void addFrontEndOptions(QCommandLineParser &parser);

/// True unless --no-control: standard input carries control commands, and
/// its end ends the program.
bool controlled(const QCommandLineParser &parser);

/// Adds --registers, --version, --poll, --fault and --write-log.
void addReaderOptions(QCommandLineParser &parser);

/// Applies them to the reader; false (with the reason) on a bad value or an
/// unreadable register file.
bool applyReaderOptions(const QCommandLineParser &parser, SimReader &reader, QString *error);

} // namespace simoptions
