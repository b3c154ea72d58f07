// SPDX-License-Identifier: Apache-2.0
#pragma once
// Misbehaviours of the simulated USB interface module's command set, by flag
// ("--fault NAME[=ARG]") or control line ("fault NAME[=ARG] on|off").
#include <optional>

#include <QString>
#include <QStringList>

enum class HidModuleFault {
    NakBaud,      ///< the baud-rate command is refused with a NAK
    NotSupported, ///< commands (all, or code ARG) answer NAK with error code 4
    NoReply,      ///< commands (all, or code ARG) get no reply at all
    SlowReply,    ///< every reply comes ARG ms late
    Keyboard,     ///< a keyboard is attached (direction byte bit 4)
    HoldWrite,    ///< the module stops taking the host's reports, so the host's writes stall
};

struct HidModuleFaultSetting {
    HidModuleFault fault = HidModuleFault::NoReply;
    int arg = -1; ///< -1 when none was given
};

namespace hidmodulefault {

/// Parses "NAME" or "NAME=ARG"; nothing when NAME is not a module fault, or
/// (with the reason in error) when its argument is wrong.
std::optional<HidModuleFaultSetting> parse(const QString &text, QString *error);
/// True when the name before any "=" is one of the module's faults.
bool isModuleFault(const QString &text);
QStringList names();

} // namespace hidmodulefault
