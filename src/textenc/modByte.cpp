// SPDX-License-Identifier: Apache-2.0
#include "textenc/modByte.h"
#include "textenc/Latin1.h"

namespace modByte {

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

quint32 LeadingHexValue(QStringView text, bool *anyDigit)
{
    quint32 value = 0;
    bool any = false;
    for (QChar c : text) {
        int digit;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digit = c.unicode() - '0';
        else if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            digit = c.unicode() - 'a' + 10;
        else if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
            digit = c.unicode() - 'A' + 10;
        else
            break;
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
    for (qsizetype i = 0; i < digits.size(); i += 2)
        out += static_cast<char>(LeadingHexValue(QStringView(digits).mid(i, 2)) & 0xFF);
    return out;
}

} // namespace modByte
