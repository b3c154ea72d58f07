// SPDX-License-Identifier: Apache-2.0
#include "textenc/ByteText.h"

#include "textenc/ControlNames.h"

namespace textenc {
namespace {

// Bytes a terminal prints as nothing, or as a blank that looks like a space.
bool shownByCode(quint8 b) { return (b >= 0x7F && b <= 0xA0) || b == 0xAD; }

// Always two digits: 7 gives "<0x07>" and 0xAD gives "<0xAD>". Upper case is applied to the digits
// before the prefix is added, so the "x" stays small.
QString codeForm(quint8 b)
{
    return QStringLiteral("<0x%1>").arg(QString::number(b, 16).toUpper().rightJustified(2, QLatin1Char('0')));
}

// Spelled out as ASCII ranges because QChar::isDigit would also accept the digits of other
// scripts.
bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
           || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// The byte the name between "<" and ">" stands for, -1 for none.
int byteOfName(const QString &name)
{
    // Letter case is ignored, so "stx" gives 2 just as "STX" does.
    for (int code = 0; code < 32; ++code) {
        if (name.compare(controlName(code), Qt::CaseInsensitive) == 0)
            return code;
    }
    // Exactly two digits are required, so "0x7" and "0x07F" are refused. Checking them first also
    // keeps out "0x+5", whose sign toInt would accept.
    if (name.size() == 4 && name.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) && isHexDigit(name.at(2))
        && isHexDigit(name.at(3)))
        return name.mid(2).toInt(nullptr, 16);
    return -1;
}

} // namespace

// The bytes 02 3C 41 7F become "<STX><<A<0x7F>". The "<" is tested first because bracketed would
// pass it through unescaped.
QString byteText(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<quint8>(c);
        if (b == '<')
            out += QLatin1String("<<");
        else if (shownByCode(b))
            out += codeForm(b);
        else
            out += bracketed(QByteArray(1, c)); // a control's name, or the character
    }
    return out;
}

QString quotedByteText(const QByteArray &bytes)
{
    // byteText writes a quote only for a quote byte, never inside a name.
    return QLatin1Char('"') + byteText(bytes).replace(QLatin1Char('"'), codeForm('"')) + QLatin1Char('"');
}

bool fromByteText(const QString &text, QByteArray *pBytes, QString *pszError)
{
    // Collected apart from *pBytes, which therefore keeps its old value when the text is refused.
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('<')) {
            // The doubled sign is tested before any name, so "<<STX>" yields the five characters
            // "<STX>" and not the control byte.
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('<')) {
                out += '<';
                ++i;
                continue;
            }
            // For "<0x41>" at the start, lEnd is 5 and the name is the four characters "0x41". A
            // missing ">" and an empty "<>" both end as -1.
            const qsizetype lEnd = text.indexOf(QLatin1Char('>'), i + 1);
            const int code = lEnd < 0 ? -1 : byteOfName(text.mid(i + 1, lEnd - i - 1));
            if (code < 0) {
                if (pszError)
                    *pszError = QStringLiteral("the \"<\" at character %1 starts no control name such as <STX> "
                                               "or code such as <0x7F>; write a literal \"<\" as \"<<\"")
                                    .arg(i + 1);
                return false;
            }
            out += static_cast<char>(code);
            // Stops on the ">"; the loop's own step then moves past it.
            i = lEnd;
            continue;
        }
        if (c.unicode() > 0xFF) {
            if (pszError)
                *pszError = QStringLiteral("\"%1\" is not a single-byte (Latin-1) character").arg(c);
            return false;
        }
        // A ">" that closes no name arrives here and stands for itself, as do quotes and raw
        // control characters.
        out += static_cast<char>(c.unicode());
    }
    *pBytes = out;
    return true;
}

} // namespace textenc
