// SPDX-License-Identifier: Apache-2.0
#pragma once
// How a progress line is shown: " OK" lines in blue, " NG" lines in red, the
// rest in black. One rule for the message view and the command line alike.
#include <QString>

namespace textenc {

enum class MessageTone { Plain, Ok, Ng };

/// " OK" anywhere (any case) wins over " NG"; neither gives Plain.
inline MessageTone toneOf(const QString &szMsg)
{
    if (szMsg.contains(QLatin1String(" OK"), Qt::CaseInsensitive))
        return MessageTone::Ok;
    if (szMsg.contains(QLatin1String(" NG"), Qt::CaseInsensitive))
        return MessageTone::Ng;
    return MessageTone::Plain;
}

} // namespace textenc
