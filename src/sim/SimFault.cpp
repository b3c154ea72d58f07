// SPDX-License-Identifier: Apache-2.0
#include "SimFault.h"

#include <array>

namespace {

// Translates the written form of a fault switch into a SimFaultSetting. kFaults ties each name to
// its fault and to the kind of value it takes; parse() finds the entry, then lets that kind decide
// whether a missing or given value is an error and how it is read. names() lists the same table,
// so help texts and parser agree.
enum class Arg { None, Required, Optional, Pair };

struct FaultName {
    const char *name;
    SimFault fault;
    Arg arg;
};

// The size must match the number of entries: too many do not compile, and too few would leave
// entries with a null name. A new fault needs its row here to be accepted by parse().
constexpr std::array<FaultName, 13> kFaults{{
    {"n07-first-write", SimFault::N07FirstWrite, Arg::None},
    {"n05", SimFault::N05, Arg::None},
    {"silent", SimFault::Silent, Arg::None},
    {"bad-rx-checksum", SimFault::BadRxChecksum, Arg::None},
    {"dump-pause", SimFault::DumpPause, Arg::None},
    {"dump-differ", SimFault::DumpDiffer, Arg::Required},
    {"delay", SimFault::Delay, Arg::Required},
    {"garbage", SimFault::Garbage, Arg::Optional},
    {"stop-dump", SimFault::StopDump, Arg::Required},
    {"stall", SimFault::Stall, Arg::Pair},
    {"lose", SimFault::Lose, Arg::Required},
    {"jitter", SimFault::Jitter, Arg::Pair},
    {"ignore-write", SimFault::IgnoreWrite, Arg::Required},
}};

// Base 0 lets the prefix choose the base: "0x10" is 16 and "010" is octal 8. The target is
// overwritten even when the result is false.
bool parseNumber(const QString &text, int *value)
{
    bool ok = false;
    *value = text.trimmed().toInt(&ok, 0);
    return ok && *value >= 0;
}

} // namespace

namespace simfault {

std::optional<SimFaultSetting> parse(const QString &text, QString *error)
{
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    const QString name = (eq < 0 ? text : text.left(eq)).trimmed().toLower();
    for (const FaultName &entry : kFaults) {
        if (name != QLatin1String(entry.name))
            continue;
        // The default of 1 survives only when "garbage" is written without "=".
        SimFaultSetting setting{entry.fault, entry.fault == SimFault::Garbage ? 1 : 0};
        // Without "=", only the kinds None and Optional get through to the return.
        if (eq < 0) {
            if (entry.arg == Arg::Pair) {
                *error = entry.fault == SimFault::Jitter
                             ? QStringLiteral("fault %1 needs two values: %1=MIN:MAX").arg(name)
                             : QStringLiteral("fault %1 needs two values: %1=COMMAND:MS").arg(name);
                return std::nullopt;
            }
            if (entry.arg == Arg::Required) {
                *error = QStringLiteral("fault %1 needs a value: %1=N").arg(name);
                return std::nullopt;
            }
            return setting;
        }
        if (entry.arg == Arg::None) {
            *error = QStringLiteral("fault %1 takes no value").arg(name);
            return std::nullopt;
        }
        // A value that is present must also be valid, even an optional one: "garbage=" is refused,
        // not given its default.
        const QString value = text.mid(eq + 1);
        if (entry.arg == Arg::Pair) {
            const QStringList parts = value.split(QLatin1Char(':'));
            if (entry.fault == SimFault::Jitter) {
                // The count is tested first so that at(1) exists, and the range last, once both
                // numbers are read. "jitter=20:50" gives arg 20 and arg2 50; equal limits are
                // allowed.
                if (parts.size() != 2 || !parseNumber(parts.at(0), &setting.arg)
                    || !parseNumber(parts.at(1), &setting.arg2) || setting.arg2 < setting.arg) {
                    *error = QStringLiteral("fault %1: \"%2\" is not MIN:MAX (0 <= MIN <= MAX, in ms)")
                                 .arg(name, value);
                    return std::nullopt;
                }
                return setting;
            }
            // Commands are counted from 1, so command 0 is refused while a delay of 0 ms is fine.
            // "stall=3:500" gives arg 3 and arg2 500.
            if (parts.size() != 2 || !parseNumber(parts.at(0), &setting.arg)
                || !parseNumber(parts.at(1), &setting.arg2) || setting.arg < 1) {
                *error = QStringLiteral("fault %1: \"%2\" is not COMMAND:MS (COMMAND >= 1, MS >= 0)")
                             .arg(name, value);
                return std::nullopt;
            }
            return setting;
        }
        if (!parseNumber(value, &setting.arg)) {
            *error = QStringLiteral("fault %1: \"%2\" is not a number >= 0").arg(name, text.mid(eq + 1));
            return std::nullopt;
        }
        return setting;
    }
    *error = QStringLiteral("unknown fault \"%1\" (known: %2)").arg(name, names().join(QStringLiteral(", ")));
    return std::nullopt;
}

QStringList names()
{
    QStringList result;
    for (const FaultName &entry : kFaults)
        result << QLatin1String(entry.name);
    return result;
}

} // namespace simfault
