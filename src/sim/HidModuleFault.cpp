// SPDX-License-Identifier: Apache-2.0
#include "HidModuleFault.h"

#include <array>

namespace {

struct FaultName {
    const char *name;
    HidModuleFault fault;
    // When false, an argument is still accepted but may be left out.
    bool argRequired;
};

// The size is spelled out, so a new fault needs it raised too; a size too large would leave an
// entry with a null name.
constexpr std::array<FaultName, 6> kFaults{{
    {"nak-baud", HidModuleFault::NakBaud, false},
    {"not-supported", HidModuleFault::NotSupported, false},
    {"no-reply", HidModuleFault::NoReply, false},
    {"slow-reply", HidModuleFault::SlowReply, true},
    {"keyboard", HidModuleFault::Keyboard, false},
    {"hold-write", HidModuleFault::HoldWrite, false},
}};

// Takes the part before the first "=", trimmed and in lower case, so " Slow-Reply = 40" gives
// "slow-reply".
QString nameOf(const QString &text)
{
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    return (eq < 0 ? text : text.left(eq)).trimmed().toLower();
}

} // namespace

namespace hidmodulefault {

bool isModuleFault(const QString &text)
{
    const QString name = nameOf(text);
    for (const FaultName &entry : kFaults) {
        if (name == QLatin1String(entry.name))
            return true;
    }
    return false;
}

// Every failing path writes to error, so it must not be null.
std::optional<HidModuleFaultSetting> parse(const QString &text, QString *error)
{
    const QString name = nameOf(text);
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    for (const FaultName &entry : kFaults) {
        if (name != QLatin1String(entry.name))
            continue;
        HidModuleFaultSetting setting{entry.fault, -1};
        if (eq >= 0) {
            bool ok = false;
            const QString value = text.mid(eq + 1).trimmed();
            // "0x0B" loses its prefix and is read as 11. Without the prefix the base is fixed at
            // 10, so "010" is ten, not eight.
            setting.arg = value.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? value.mid(2).toInt(&ok, 16)
                                                                                      : value.toInt(&ok, 10);
            // Negative numbers are refused because -1 already stands for a missing argument.
            // "slow-reply=" fails here as well, since an empty text is no number.
            if (!ok || setting.arg < 0) {
                *error = QStringLiteral("fault %1 needs a number, not \"%2\"").arg(name, value);
                return std::nullopt;
            }
        } else if (entry.argRequired) {
            *error = QStringLiteral("fault %1 needs an argument: %1=MS").arg(name);
            return std::nullopt;
        }
        return setting;
    }
    *error = QStringLiteral("unknown module fault \"%1\"").arg(name);
    return std::nullopt;
}

QStringList names()
{
    QStringList list;
    for (const FaultName &entry : kFaults)
        list << QLatin1String(entry.name) + (entry.argRequired ? QStringLiteral("=MS") : QString());
    return list;
}

} // namespace hidmodulefault
