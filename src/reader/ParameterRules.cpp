// SPDX-License-Identifier: Apache-2.0
#include "reader/ParameterRules.h"

#include <cmath>
#include <limits>

#include "reader/CardTypes.h"

namespace ParameterRules {
namespace {

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f');
}

// The fraction or exponent part of a number, 0 when none follows.
qsizetype decimalTailLength(QByteArrayView v, qsizetype i)
{
    const qsizetype start = i;
    if (i < v.size() && v[i] == '.') {
        for (++i; i < v.size() && isDigit(v[i]); ++i) {
        }
    }
    if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
        qsizetype j = i + 1;
        if (j < v.size() && (v[j] == '+' || v[j] == '-'))
            ++j;
        if (j < v.size() && isDigit(v[j])) {
            while (j < v.size() && isDigit(v[j]))
                ++j;
            i = j;
        }
    }
    return i - start;
}

Integer rounded(QByteArrayView number, qsizetype lLength)
{
    bool ok = false;
    const double d = std::round(number.toDouble(&ok));
    // 2^63 is the first double beyond qint64.
    if (!ok || !std::isfinite(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return {true, true, 0, lLength};
    return {true, false, static_cast<qint64>(d), lLength};
}

} // namespace

Integer ParseInteger(QByteArrayView v)
{
    qsizetype i = 0;
    while (i < v.size() && isSpace(v[i]))
        ++i;
    const qsizetype start = i;
    const bool bNegative = i < v.size() && v[i] == '-';
    if (i < v.size() && (v[i] == '+' || v[i] == '-'))
        ++i;
    const qsizetype digitsStart = i;
    quint64 magnitude = 0;
    bool bOverflow = false;
    for (; i < v.size() && isDigit(v[i]); ++i) {
        const auto digit = static_cast<quint64>(v[i] - '0');
        if (magnitude > (std::numeric_limits<quint64>::max() - digit) / 10)
            bOverflow = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    const bool bDigits = i > digitsStart;
    const qsizetype tail = decimalTailLength(v, i);
    if (tail > 0 && (bDigits || tail > 1))
        return rounded(v.sliced(start, i + tail - start), i + tail);
    if (!bDigits)
        return {};
    const quint64 limit = bNegative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                    : quint64(std::numeric_limits<qint64>::max());
    if (bOverflow || magnitude > limit)
        return {true, true, 0, i};
    const qint64 value = bNegative ? static_cast<qint64>(0 - magnitude) : static_cast<qint64>(magnitude);
    return {true, false, value, i};
}

QString NumberProblem(const ParameterDescriptor &d, qint64 lValue)
{
    if (lValue >= d.Min && lValue <= d.Max)
        return QString();
    return QStringLiteral("out of range, the register holds %1-%2").arg(d.Min).arg(d.Max);
}

QString FieldProblem(qint64 lValue)
{
    if (lValue >= std::numeric_limits<qint32>::min() && lValue <= std::numeric_limits<qint32>::max())
        return QString();
    return QStringLiteral("out of range, the field holds %1 to %2")
        .arg(std::numeric_limits<qint32>::min())
        .arg(std::numeric_limits<qint32>::max());
}

QString TextProblem(const QByteArray &text)
{
    if (text.size() > kMaxTextBytes)
        return QStringLiteral("%1 bytes, the reader holds at most %2").arg(text.size()).arg(kMaxTextBytes);
    if (text.contains('\0'))
        return QStringLiteral("holds a NUL byte, which would end the text on the reader");
    if (text.contains('\xFF'))
        return QStringLiteral("holds a 0xFF byte, which would end the text on the reader");
    return QString();
}

bool IsKnownTag(QStringView szTag)
{
    return CardTypes::byTag(szTag) || szTag.compare(QLatin1String("[?? ]"), Qt::CaseInsensitive) == 0;
}

QString CardIdProblem(qint32 lCardType, const QString &szId)
{
    const CardTypeInfo *type = CardTypes::byCode(lCardType);
    if (!type)
        return QString();
    const QString id = szId.trimmed();
    for (const QChar c : id) {
        if (!isHexDigit(c))
            return QStringLiteral("card ID \"%1\" holds \"%2\", which is not a hexadecimal digit").arg(id, c);
    }
    if (id.size() != type->IDDigits)
        return QStringLiteral("card ID has %1 digits, %2 expected").arg(id.size()).arg(type->IDDigits);
    return QString();
}

} // namespace ParameterRules
