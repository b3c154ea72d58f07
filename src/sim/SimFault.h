// SPDX-License-Identifier: Apache-2.0
#pragma once
// The misbehaviours the simulated reader can be switched into, by flag
// ("--fault NAME[=ARG]") or by control command ("fault NAME[=ARG] on|off").
#include <optional>

#include <QString>
#include <QStringList>

enum class SimFault {
    N07FirstWrite, ///< the first write of each register answers N07 (EEPROM busy)
    N05,           ///< every register command answers N05
    Silent,        ///< no answer to any command
    BadRxChecksum, ///< wrong checksum digits on "B" answers
    DumpPause,     ///< 700 ms of silence after half of each dump
    DumpDiffer,    ///< every second dump differs at register ARG
    Delay,         ///< ARG ms of silence before each answer
    Garbage,       ///< random bytes (seed ARG, default 1) instead of each answer
    StopDump,      ///< a dump stops after ARG bytes
    Stall,         ///< command ARG (counted from 1) is answered after ARG2 ms; later answers queue behind it
    Lose,          ///< command ARG (counted from 1) is never answered
    Jitter,        ///< ARG to ARG2 ms of silence before each answer, at random (seeded)
    IgnoreWrite,   ///< a write of register ARG is answered "A" and not stored (a worn EEPROM cell)
};

/// A fault switch as written on the command line or the control channel.
struct SimFaultSetting {
    SimFault fault = SimFault::Silent;
    int arg = 0;
    int arg2 = 0; ///< stall: the milliseconds of silence; jitter: the longest
};

namespace simfault {

/// Parses "NAME", "NAME=ARG" or, for stall and jitter, "NAME=ARG:ARG2". On failure returns nothing and says why.
std::optional<SimFaultSetting> parse(const QString &text, QString *error);
/// The names accepted by parse, for help texts.
QStringList names();

} // namespace simfault
