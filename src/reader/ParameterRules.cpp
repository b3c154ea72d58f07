// SPDX-License-Identifier: Apache-2.0
#include "reader/ParameterRules.h"

#include <limits>

#include "reader/CardTypes.h"
#include "reader/RegisterCodecs.h"
#include "textenc/modByte.h"

namespace ParameterRules {
namespace {

// Turns text into numbers, switches and bytes, and checks values against what the reader can hold.
// The functions that return a QString use it as the verdict: empty means accepted, anything else
// is the reason to show. The Parse functions write to their output pointer only on success, so a
// caller's old value survives a refusal. ParseFlag falls back on ParseNumber, and the checks draw
// their limits from the descriptors, the register codecs and the card type table.
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The test for ASCII must come before the narrowing to char: U+0141 would otherwise be cut to 0x41
// and pass as "A".
bool isHexDigit(QChar c) { return c.unicode() < 128 && modByte::HexDigitValue(char(c.unicode())) >= 0; }

const QString kNumberForm = QStringLiteral("use decimal digits, or 0x and hexadecimal digits");

} // namespace

QString ParseNumber(QByteArrayView value, qint64 *plValue)
{
    QByteArrayView v = modByte::TrimmedBlanks(value);
    if (v.isEmpty())
        return QStringLiteral("no value; ") + kNumberForm;
    const bool bNegative = v.front() == '-';
    if (v.front() == '+' || v.front() == '-')
        v = v.sliced(1);
    int base = 10;
    // More than two characters are required, so a bare "0x" stays decimal and is refused at the
    // "x". The sign is already gone, which is why "-0x10" reads as -16.
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        base = 16;
        v = v.sliced(2);
    }
    if (v.isEmpty())
        return QStringLiteral("not a whole number; ") + kNumberForm;
    // The negative side reaches one further, so that -9223372036854775808 can be read although its
    // magnitude does not fit a positive qint64.
    const quint64 limit = bNegative ? quint64(std::numeric_limits<qint64>::max()) + 1
                                    : quint64(std::numeric_limits<qint64>::max());
    quint64 magnitude = 0;
    bool bOverflow = false;
    for (const char c : v) {
        const int digit = base == 16 ? modByte::HexDigitValue(c) : (isDigit(c) ? c - '0' : -1);
        if (digit < 0)
            return QStringLiteral("not a whole number; ") + kNumberForm;
        // Tests before multiplying, so magnitude itself never wraps. For 9223372036854775808 the
        // last digit compares 922337203685477580 with 922337203685477579 and sets the flag. The
        // loop goes on, so a later stray letter is still reported as not a number.
        if (magnitude > (limit - quint64(digit)) / quint64(base))
            bOverflow = true;
        else
            magnitude = magnitude * quint64(base) + quint64(digit);
    }
    if (bOverflow)
        return QStringLiteral("too large a number");
    *plValue = bNegative ? static_cast<qint64>(0 - magnitude) : static_cast<qint64>(magnitude);
    return QString();
}

QString ParseFlag(QByteArrayView value, bool *pbValue)
{
    const QByteArrayView v = modByte::TrimmedBlanks(value);
    const auto is = [v](const char *szWord) { return v.compare(QByteArrayView(szWord), Qt::CaseInsensitive) == 0; };
    qint64 n = 0;
    // The words for off leave n at 0, and ParseNumber is reached only when no word matched. Any
    // number but 0 is on, so "2" and "-1" both switch on.
    if (is("true") || is("yes") || is("on"))
        n = 1;
    else if (!is("false") && !is("no") && !is("off") && !ParseNumber(v, &n).isEmpty())
        return QStringLiteral("not a switch value; use True or False (yes or no, on or off, 1 or 0)");
    *pbValue = n != 0;
    return QString();
}

QString ParseHexBytes(QByteArrayView value, QByteArray *pBytes)
{
    QByteArray bytes;
    const QByteArrayView v = modByte::TrimmedBlanks(value);
    for (qsizetype i = 0; i < v.size();) {
        if (isBlank(v[i])) {
            ++i;
            continue;
        }
        const int high = modByte::HexDigitValue(v[i]);
        if (high < 0)
            return QStringLiteral("\"%1\" is not a hexadecimal digit").arg(QChar::fromLatin1(v[i]));
        // Blanks may separate bytes but not split one: "0 D" fails at position 1, counted from 1
        // and within the trimmed text. Empty input is no error and gives no bytes.
        if (i + 1 >= v.size() || isBlank(v[i + 1]))
            return QStringLiteral("an odd digit at position %1; each byte takes two hexadecimal digits").arg(i + 1);
        const int low = modByte::HexDigitValue(v[i + 1]);
        if (low < 0)
            return QStringLiteral("\"%1\" is not a hexadecimal digit").arg(QChar::fromLatin1(v[i + 1]));
        bytes += char(high * 16 + low);
        i += 2;
    }
    *pBytes = bytes;
    return QString();
}

QString NumberProblem(const ParameterDescriptor &d, qint64 lValue)
{
    // Compared as qint64, so 4294967296 is refused rather than wrapped to 0. Passing this test
    // also makes the later cast to qint32 lossless.
    if (lValue < d.Min || lValue > d.Max)
        return QStringLiteral("out of range, the register holds %1-%2").arg(d.Min).arg(d.Max);
    // The register stores a code per rate; any other rate would be written
    // as 19200, so a reader would hold a value the pages never showed.
    if (d.Codec == RegisterCodec::BaudCode && !ParameterDescriptors::Offers(d, qint32(lValue)))
        return QStringLiteral("the reader stores only ") + ParameterDescriptors::ValueList(d);
    return QString();
}

QString FieldProblem(qint64 lValue)
{
    if (lValue >= std::numeric_limits<qint32>::min() && lValue <= std::numeric_limits<qint32>::max())
        return QString();
    return QStringLiteral("out of range, the field holds %1 to %2")
        .arg(std::numeric_limits<qint32>::min())
        .arg(std::numeric_limits<qint32>::max());
}

QString FilterProblem(qint32 lIndex, const CardFilterPair &pair)
{
    const qint32 lMax = RegisterCodecs::filterMaximum(lIndex);
    CardFilterPair used = pair;
    // Works on a copy, so the caller's pair is left alone. Any change the normalisation makes is
    // the problem to report, and the changed copy supplies the suggested values.
    RegisterCodecs::normaliseFilter(used, lMax);
    if (used == pair)
        return QString();
    return QStringLiteral("outside the ID's %1 digits; the reader would take Start %2, Length %3")
        .arg(lMax)
        .arg(used.Start)
        .arg(used.Length);
}

QString TextProblem(const QByteArray &text)
{
    // Counts bytes, not characters, so text in a multi-byte encoding reaches the limit sooner.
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
    // Comes after the digit check, so a wrong character is named before a wrong length. An empty
    // ID of type 1 ends here with "0 digits, 8 expected".
    if (id.size() != type->IDDigits)
        return QStringLiteral("card ID has %1 digits, %2 expected").arg(id.size()).arg(type->IDDigits);
    return QString();
}

} // namespace ParameterRules
