// SPDX-License-Identifier: Apache-2.0
#include "textenc/ControlNames.h"

namespace textenc {

namespace {
// Turns byte values into readable text from one table indexed by the control code. controlName
// guards the table's range, and the other two functions build on it for single characters and
// whole byte strings.
const char *const kNames[32] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
    "BS",  "TAB", "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
    "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
    "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};
} // namespace

QString controlName(int code)
{
    if (code < 0 || code > 31)
        return QString();
    return QString::fromLatin1(kNames[code]);
}

QString GetASCIIName(quint8 bChar)
{
    if (bChar < 32)
        return controlName(bChar);
    if (bChar == 32)
        return QStringLiteral("(SP)");
    // Code 127 comes back as the raw DEL character, not as a name.
    if (bChar <= 127)
        return QString(QChar(bChar));
    return QString();
}

QString bracketed(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<quint8>(c);
        if (b < 32)
            out += QLatin1Char('<') + controlName(b) + QLatin1Char('>');
        else
            out += QChar(b);
    }
    return out;
}

} // namespace textenc
