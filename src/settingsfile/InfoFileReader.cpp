// SPDX-License-Identifier: Apache-2.0
// Reading the settings file: lines, the "[General]" section, key=value pairs.
// Nothing in the content can fail the parse; a line that does not have the
// form of its key is ignored and leaves its field as it was.
#include "settingsfile/modInfoFile.h"

#include <cmath>
#include <limits>

#include "reader/CardTypes.h"
#include "reader/ParameterDescriptors.h"
#include "textenc/Latin1.h"
#include "textenc/modByte.h"

namespace modInfoFile {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
// Around a number or a truth word any white space counts, so a value that
// ends in the lone LF of a last line still reads.
bool isSpace(char c) { return isBlank(c) || (c >= '\n' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

QByteArrayView trimmedBlanks(QByteArrayView v)
{
    while (!v.isEmpty() && isBlank(v.front()))
        v = v.sliced(1);
    while (!v.isEmpty() && isBlank(v.back()))
        v.chop(1);
    return v;
}

// The first line end decides how lines end. After a CR (alone or before LF)
// CR LF or a lone CR ends a line and a lone LF stays inside it, which is what
// lets "Prefix=" hold LF characters without injecting a key. After an LF the
// file was written by an editor that ends lines with LF alone, and a CR inside
// a value stays part of it.
class LineSplitter
{
public:
    explicit LineSplitter(QByteArrayView text) : m_text(text)
    {
        if (m_text.startsWith("\xEF\xBB\xBF"))  // a byte-order mark left by an editor
            m_pos = 3;
        for (qsizetype i = m_pos; i < m_text.size(); ++i) {
            if (m_text[i] == '\r' || m_text[i] == '\n') {
                m_cEnd = m_text[i];
                break;
            }
        }
    }

    bool next(QByteArrayView &line)
    {
        if (m_pos >= m_text.size())
            return false;
        qsizetype end = m_text.indexOf(m_cEnd, m_pos);
        if (end < 0)
            end = m_text.size();
        line = m_text.sliced(m_pos, end - m_pos);
        m_pos = end + 1;
        if (m_cEnd == '\r' && m_pos < m_text.size() && m_text[m_pos] == '\n')
            ++m_pos;
        return true;
    }

private:
    QByteArrayView m_text;
    char m_cEnd = '\n';
    qsizetype m_pos = 0;
};

// Length of the leading number of v (white space, sign, digits with an optional
// fraction and exponent), 0 when v does not begin with one.
qsizetype numberLength(QByteArrayView v)
{
    qsizetype i = 0;
    while (i < v.size() && isSpace(v[i]))
        ++i;
    if (i < v.size() && (v[i] == '+' || v[i] == '-'))
        ++i;
    qsizetype digits = 0;
    for (; i < v.size() && isDigit(v[i]); ++i)
        ++digits;
    if (i < v.size() && v[i] == '.') {
        for (++i; i < v.size() && isDigit(v[i]); ++i)
            ++digits;
    }
    if (digits == 0)
        return 0;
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
    return i;
}

QByteArrayView withoutLeadingSpace(QByteArrayView v)
{
    while (!v.isEmpty() && isSpace(v.front()))
        v = v.sliced(1);
    return v;
}

// v is exactly a number as numberLength() takes it.
bool toDouble(QByteArrayView v, double &d)
{
    bool ok = false;
    d = withoutLeadingSpace(v).toDouble(&ok);
    return ok && std::isfinite(d);
}

// The number reading of a value: its leading number rounded to 32 bits; 0
// when there is none or it does not fit.
qint32 numberOf(QByteArrayView v)
{
    const qsizetype n = numberLength(v);
    double d = 0;
    if (n == 0 || !toDouble(v.first(n), d))
        return 0;
    d = std::round(d);
    if (d < std::numeric_limits<qint32>::min() || d > std::numeric_limits<qint32>::max())
        return 0;
    return static_cast<qint32>(d);
}

// The truth reading: True / False in any case, a number is true unless 0,
// any other text is false.
bool truthOf(QByteArrayView v)
{
    const QByteArray word = QByteArray(v.data(), v.size()).trimmed();
    if (word.toUpper() == "TRUE")
        return true;
    double d = 0;
    return !word.isEmpty() && numberLength(word) == word.size() && toDouble(word, d) && d != 0;
}

qint32 cardTypeOfTag(QByteArrayView part)
{
    const QByteArrayView trimmed = trimmedBlanks(part);
    QByteArray tag = QByteArray(trimmed.data(), trimmed.size());
    if (tag.startsWith('+') || tag.startsWith('-'))
        tag.remove(0, 1);
    const CardTypeInfo *type = CardTypes::byTag(textenc::fromBytes(tag));
    return type ? type->Code : qint32(CardType::Unrecognised);
}

// Only the first two commas separate: the output string may hold commas.
void readConvert(QByteArrayView value, ConvertEntry &entry)
{
    const qsizetype c1 = value.indexOf(',');
    const qsizetype c2 = c1 < 0 ? -1 : value.indexOf(',', c1 + 1);
    if (c2 < 0)
        return;
    entry.CardType = cardTypeOfTag(value.first(c1));
    entry.CardID = textenc::fromBytes(QByteArray(value.data() + c1 + 1, c2 - c1 - 1));
    entry.Output = QByteArray(value.data() + c2 + 1, value.size() - c2 - 1);
}

QByteArray bytesOfHex(QByteArrayView value)
{
    return modByte::HexToString(textenc::fromBytes(QByteArray(value.data(), value.size())));
}

struct ParseTarget {
    ReaderSettings &settings;
    InfoFileFacts &facts;
};

bool keyIs(QByteArrayView key, const char *szName)
{
    return szName && key.compare(QByteArrayView(szName), Qt::CaseInsensitive) == 0;
}

bool applyIndexed(QByteArrayView key, qint32 n, QByteArrayView value, ReaderSettings &s)
{
    const ParameterDescriptor &filters = ParameterDescriptors::of(ParameterId::CardFilter);
    const ParameterDescriptor &table = ParameterDescriptors::of(ParameterId::CardInfo);
    const bool bFilter = n >= 1 && n <= qint32(s.CardFilter.size());
    const bool bSlot = n >= 1 && n <= qint32(s.CardInfo.size());
    if (keyIs(key, filters.FileKey)) {
        if (bFilter)
            s.CardFilter[n - 1].Start = numberOf(value);
    } else if (keyIs(key, filters.HexKey)) {
        if (bFilter)
            s.CardFilter[n - 1].Length = numberOf(value);
    } else if (keyIs(key, table.FileKey)) {
        if (bSlot)
            readConvert(value, s.CardInfo[n - 1]);
    } else if (keyIs(key, "ConvertHex")) {
        // The exact output of a row already read; never fills an empty slot.
        if (bSlot && s.CardInfo[n - 1].CardType != qint32(CardType::Empty))
            s.CardInfo[n - 1].Output = bytesOfHex(value);
    } else {
        return false;
    }
    return true;
}

bool applyScalar(QByteArrayView key, QByteArrayView value, ReaderSettings &s)
{
    for (const ParameterDescriptor &d : ParameterDescriptors::all()) {
        switch (d.Kind) {
        case ParameterKind::Number:
            if (!keyIs(key, d.FileKey))
                continue;
            s.*d.Number = numberOf(value);
            return true;
        case ParameterKind::FlagWord:
        case ParameterKind::FlagDigit:
            if (!keyIs(key, d.FileKey))
                continue;
            s.*d.Flag = truthOf(value);
            return true;
        case ParameterKind::Text:
            // A text key and its hexadecimal key set the same field; the
            // later line wins, and the writer puts the hexadecimal one second.
            if (keyIs(key, d.FileKey))
                s.*d.Text = QByteArray(value.data(), value.size());
            else if (keyIs(key, d.HexKey))
                s.*d.Text = bytesOfHex(value);
            else
                continue;
            return true;
        case ParameterKind::Filters:
        case ParameterKind::Convert:
            continue;
        }
    }
    return false;
}

// Keys of the format that are not parameters of the record.
bool isFileKey(QByteArrayView key)
{
    return keyIs(key, "FileVersion") || keyIs(key, "ConvertCount") || keyIs(key, "AutoRead");
}

void applyEntry(QByteArrayView line, ParseTarget &t)
{
    const qsizetype eq = line.indexOf('=');
    if (eq < 1)
        return;
    QByteArrayView key = line.first(eq);
    const QByteArrayView value = line.sliced(eq + 1);
    qint32 n = 0;
    const qsizetype paren = key.indexOf('(');
    if (paren >= 1) {
        n = numberOf(key.sliced(paren + 1));
        key = key.first(paren);
    }
    if (keyIs(key, "Convert") || keyIs(key, "ConvertCount"))
        t.facts.bHasConvertTable = true;
    if (applyIndexed(key, n, value, t.settings) || applyScalar(key, value, t.settings))
        return;
    if (keyIs(key, "AutoRead"))
        t.facts.AutoRead = truthOf(value);
    else if (!isFileKey(key))
        t.facts.UnknownKeys.append(textenc::fromBytes(QByteArray(key.data(), key.size())));
}

enum class Header { None, General, Other };

// "[" then a "]" at the third position or later; the name between, trimmed.
Header headerOf(QByteArrayView line, bool &bBracketLine)
{
    bBracketLine = line.startsWith('[');
    const qsizetype close = bBracketLine ? line.indexOf(']') : -1;
    if (close < 2)
        return Header::None;
    const QByteArrayView name = trimmedBlanks(line.sliced(1, close - 1));
    return QByteArray(name.data(), name.size()).toUpper() == "GENERAL" ? Header::General
                                                                      : Header::Other;
}

} // namespace

namespace {

// Applies the lines of the first "[General]" section; a second header ends it.
void parseSection(const QByteArray &content, ParseTarget &target)
{
    LineSplitter lines(content);
    QByteArrayView line;
    bool bInSection = false;
    while (lines.next(line)) {
        if (line.size() > kMaxLineLength)
            continue;
        while (!line.isEmpty() && isBlank(line.front()))
            line = line.sliced(1);
        bool bBracketLine = false;
        const Header header = headerOf(line, bBracketLine);
        if (header != Header::None && bInSection)
            return;
        if (header == Header::General) {
            bInSection = true;
            target.facts.bHasGeneral = true;
        }
        if (bBracketLine || !bInSection)
            continue;
        applyEntry(line, target);
    }
}

} // namespace

void ParseInfoText(const QByteArray &content, ReaderSettings &settings, InfoFileFacts &facts)
{
    facts = InfoFileFacts{};
    for (ConvertEntry &e : settings.CardInfo)
        e = ConvertEntry{};
    ParseTarget target{settings, facts};
    parseSection(content, target);
}

void ParseInfoText(const QByteArray &content, ReaderSettings &settings,
                   std::optional<bool> *pAutoRead, bool *pHasConvertTable)
{
    InfoFileFacts facts;
    ParseInfoText(content, settings, facts);
    if (pAutoRead)
        *pAutoRead = facts.AutoRead;
    if (pHasConvertTable)
        *pHasConvertTable = facts.bHasConvertTable;
}

} // namespace modInfoFile
