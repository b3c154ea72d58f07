// SPDX-License-Identifier: Apache-2.0
#include "textenc/modByte.h"
#include "textenc/Latin1.h"

namespace modByte {

// Converts text to single-byte strings through textenc::toBytes, and bytes to and from hexadecimal
// text. Writing goes through BytesToHex, while HexToString reads pair by pair through
// LeadingHexValue, which leaves the test of each digit to HexDigitValue. No state is kept between
// calls.
qint32 GetAnsiLength(const QString &szData) { return textenc::toBytes(szData).size(); }

QByteArray StringToBytes(const QString &szData) { return textenc::toBytes(szData); }

qint32 GetArrayCount(const QByteArray &bBuffer) { return bBuffer.size(); }

QString BytesToHex(const QByteArray &bBuffer, const QString &szSeparator)
{
    static const char kDigits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(bBuffer.size() * (2 + szSeparator.size()));
    for (qsizetype i = 0; i < bBuffer.size(); ++i) {
        if (i > 0)
            out += szSeparator;
        // Where char is signed, a byte from 0x80 up would give a negative index; as unsigned, 0xA7
        // picks "A" and then "7".
        const auto b = static_cast<quint8>(bBuffer[i]);
        out += QLatin1Char(kDigits[b >> 4]);
        out += QLatin1Char(kDigits[b & 0x0F]);
    }
    return out;
}

QString StringToHex(const QByteArray &szData, const QString &szSeparator)
{
    return BytesToHex(szData, szSeparator);
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

QByteArrayView TrimmedBlanks(QByteArrayView v)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!v.isEmpty() && isBlank(v.front()))
        v = v.sliced(1);
    while (!v.isEmpty() && isBlank(v.back()))
        v.chop(1);
    return v;
}

quint32 LeadingHexValue(QStringView text, bool *anyDigit)
{
    quint32 value = 0;
    bool any = false;
    for (QChar c : text) {
        // The range check comes before the narrowing, which would otherwise turn U+0141 into 0x41,
        // the digit "A".
        const int digit = c.unicode() < 128 ? HexDigitValue(char(c.unicode())) : -1;
        if (digit < 0)
            break;
        // Beyond eight digits the oldest are shifted out, so the last eight count.
        value = value * 16 + static_cast<quint32>(digit);
        any = true;
    }
    if (anyDigit)
        *anyDigit = any;
    return value;
}

QByteArray HexToString(const QString &szHex)
{
    QString digits = szHex;
    digits.remove(QLatin1Char(' '));
    QByteArray out;
    out.reserve((digits.size() + 1) / 2);
    // Each pair yields exactly one byte: "1G" gives 1, "G1" gives 0.
    for (qsizetype i = 0; i < digits.size(); i += 2)
        out += static_cast<char>(LeadingHexValue(QStringView(digits).mid(i, 2)) & 0xFF);
    return out;
}

} // namespace modByte
