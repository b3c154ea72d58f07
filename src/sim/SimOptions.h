#pragma once
// The command-line options of the simulated reader that describe the reader
// itself (not its line), shared by every front end of brix-sim.
#include <QString>

class QCommandLineParser;
class SimReader;

namespace simoptions {

/// Adds --registers, --version, --poll, --fault and --write-log.
void addReaderOptions(QCommandLineParser &parser);

/// Applies them to the reader; false (with the reason) on a bad value or an
/// unreadable register file.
bool applyReaderOptions(const QCommandLineParser &parser, SimReader &reader, QString *error);

} // namespace simoptions
