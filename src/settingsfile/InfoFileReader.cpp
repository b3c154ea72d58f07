// SPDX-License-Identifier: Apache-2.0
// Reading the settings file: lines, the "[General]" section, key=value pairs.
// Nothing in the content fails the parse: a value that breaks its
// parameter's rule, a cut-short table or an overlong line is reported in the
// facts with its line, and the loader that takes a user's file refuses it.
#include "settingsfile/modInfoFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include <QMap>
#include <QPair>

#include "reader/CardTypes.h"
#include "reader/ParameterDescriptors.h"
#include "reader/ParameterRules.h"
#include "reader/RegisterCodecs.h"
#include "textenc/ControlNames.h"
#include "textenc/Latin1.h"
#include "textenc/modByte.h"

namespace modInfoFile {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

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

// The truth reading: True / False in any case, a number is true unless 0,
// any other text is false.
bool truthOf(QByteArrayView v)
{
    const QByteArray word = QByteArray(v.data(), v.size()).trimmed();
    if (word.toUpper() == "TRUE")
        return true;
    const ParameterRules::Integer n = ParameterRules::ParseInteger(word);
    if (!n.bFound || n.lLength != word.size())
        return false;
    bool ok = false;
    const double d = word.toDouble(&ok);
    return ok && std::isfinite(d) && d != 0; // 0.4 is a number other than 0
}

QString tagOf(QByteArrayView part)
{
    const QByteArrayView trimmed = trimmedBlanks(part);
    QByteArray tag = QByteArray(trimmed.data(), trimmed.size());
    if (tag.startsWith('+') || tag.startsWith('-'))
        tag.remove(0, 1);
    return textenc::fromBytes(tag);
}

QByteArray bytesOfHex(QByteArrayView value)
{
    return modByte::HexToString(textenc::fromBytes(QByteArray(value.data(), value.size())));
}

// The reading of one file. A field's problem belongs to the line that set
// it last: a later line that sets the same field (the hexadecimal key after
// the text key) replaces it.
struct ParseTarget {
    ParseTarget(ReaderSettings &s, InfoFileFacts &f) : settings(s), facts(f) {}

    ReaderSettings &settings;
    InfoFileFacts &facts;
    qint32 lLine = 0;                 // the line being applied, from 1
    QMap<QString, QPair<qint32, QString>> problems; // by field: line and text
    qint32 lConvertLines = 0;
    qint32 lConvertCountLine = 0;     // 0: no "ConvertCount=" line
    std::optional<qint64> lConvertCount;

    QByteArrayView lineKey;           // the key of the line being applied, its index included

    void set(const QString &szField, QByteArrayView value, const QString &szProblem)
    {
        if (szProblem.isEmpty()) {
            problems.remove(szField);
            return;
        }
        const QString shown = textenc::bracketed(QByteArray(lineKey.data(), lineKey.size())) + QLatin1Char('=')
                              + textenc::bracketed(QByteArray(value.data(), value.size()));
        problems.insert(szField, {lLine, shown + QStringLiteral(": ") + szProblem});
    }
    void refuse(const QString &szProblem)
    {
        problems.insert(QStringLiteral("line %1").arg(lLine), {lLine, szProblem});
    }
    void warn(const QString &szWarning)
    {
        facts.Warnings.append(QStringLiteral("line %1: %2").arg(lLine).arg(szWarning));
    }
};

// The number reading of a value: its leading number, checked against the
// field by problemOf; 0 when there is none, or when it does not fit 32 bits.
template <typename Problem>
qint32 numberOf(ParseTarget &t, const QString &szField, QByteArrayView value, Problem problemOf)
{
    const ParameterRules::Integer n = ParameterRules::ParseInteger(value);
    QString problem;
    if (n.bOverflow)
        problem = QStringLiteral("too large a number");
    else if (n.bFound)
        problem = problemOf(n.lValue);
    t.set(szField, value, problem);
    if (n.lValue < std::numeric_limits<qint32>::min() || n.lValue > std::numeric_limits<qint32>::max())
        return 0;
    return static_cast<qint32>(n.lValue);
}

qint32 fieldNumberOf(ParseTarget &t, const QString &szField, QByteArrayView value)
{
    return numberOf(t, szField, value, [](qint64 v) { return ParameterRules::FieldProblem(v); });
}

void setText(ParseTarget &t, const QString &szField, QByteArrayView value, const QByteArray &text)
{
    t.set(szField, value, ParameterRules::TextProblem(text));
}

// Only the first two commas separate: the output string may hold commas.
void readConvert(ParseTarget &t, qint32 n, QByteArrayView value, ConvertEntry &entry)
{
    const QString field = QStringLiteral("Convert(%1)").arg(n);
    const qsizetype c1 = value.indexOf(',');
    const qsizetype c2 = c1 < 0 ? -1 : value.indexOf(',', c1 + 1);
    if (c2 < 0) {
        t.set(field, value, QStringLiteral("fewer fields than a row has (type, ID, output)"));
        return;
    }
    const QString tag = tagOf(value.first(c1));
    const CardTypeInfo *type = CardTypes::byTag(tag);
    entry.CardType = type ? type->Code : qint32(CardType::Unrecognised);
    entry.CardID = textenc::fromBytes(QByteArray(value.data() + c1 + 1, c2 - c1 - 1));
    entry.Output = QByteArray(value.data() + c2 + 1, value.size() - c2 - 1);
    entry.Raw.clear(); // a "ConvertRaw" line after the row may give them
    QString problem;
    if (!ParameterRules::IsKnownTag(tag))
        problem = QStringLiteral("unknown card tag \"%1\"").arg(textenc::bracketed(tag.toLatin1()));
    else if (const QString id = ParameterRules::CardIdProblem(entry.CardType, entry.CardID); !id.isEmpty())
        problem = id;
    else if (const QString out = ParameterRules::TextProblem(entry.Output); !out.isEmpty())
        problem = QStringLiteral("output: ") + out;
    t.set(field, value, problem);
}

bool keyIs(QByteArrayView key, const char *szName)
{
    return szName && key.compare(QByteArrayView(szName), Qt::CaseInsensitive) == 0;
}

// The raw type and ID bytes of a row already read. They count only while
// they are the entry the row names: a row edited by hand is written as it
// reads.
void applyConvertRaw(ParseTarget &t, qint32 n, QByteArrayView value)
{
    ReaderSettings &s = t.settings;
    if (n < 1 || n > qint32(s.CardInfo.size()) || s.CardInfo[n - 1].CardType == qint32(CardType::Empty)) {
        t.warn(QStringLiteral("ConvertRaw(%1) ignored: no Convert(%1) row before it").arg(n));
        return;
    }
    ConvertEntry &entry = s.CardInfo[n - 1];
    const QByteArrayView digits = trimmedBlanks(value);
    const bool bHex = digits.size() == 2 * RegisterCodecs::ConvertEntrySize
                      && std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(uchar(c)); });
    t.set(QStringLiteral("ConvertRaw(%1)").arg(n), value,
          bHex ? QString() : QStringLiteral("not the %1 hexadecimal digits of an entry's bytes")
                                 .arg(2 * RegisterCodecs::ConvertEntrySize));
    if (!bHex)
        return;
    entry.Raw = bytesOfHex(digits);
    if (!RegisterCodecs::rawHolds(entry)) {
        entry.Raw.clear();
        t.warn(QStringLiteral("ConvertRaw(%1) ignored: its bytes are not the entry Convert(%1) names, "
                              "which is written as the row reads")
                   .arg(n));
    }
}

bool applyIndexed(QByteArrayView key, qint32 n, QByteArrayView value, ParseTarget &t)
{
    ReaderSettings &s = t.settings;
    const ParameterDescriptor &filters = ParameterDescriptors::of(ParameterId::CardFilter);
    const ParameterDescriptor &table = ParameterDescriptors::of(ParameterId::CardInfo);
    const bool bFilter = n >= 1 && n <= qint32(s.CardFilter.size());
    const bool bSlot = n >= 1 && n <= qint32(s.CardInfo.size());
    const QString name = textenc::bracketed(QByteArray(key.data(), key.size()));
    const QString field = QStringLiteral("%1(%2)").arg(name).arg(n);
    if (keyIs(key, filters.FileKey)) {
        if (bFilter)
            s.CardFilter[n - 1].Start = fieldNumberOf(t, field, value);
        else
            t.warn(QStringLiteral("%1 ignored: the filters are numbered 1-10").arg(field));
    } else if (keyIs(key, filters.HexKey)) {
        if (bFilter)
            s.CardFilter[n - 1].Length = fieldNumberOf(t, field, value);
        else
            t.warn(QStringLiteral("%1 ignored: the filters are numbered 1-10").arg(field));
    } else if (keyIs(key, table.FileKey)) {
        ++t.lConvertLines;
        if (bSlot) {
            t.facts.bHasConvertTable = true;
            readConvert(t, n, value, s.CardInfo[n - 1]);
        } else {
            t.warn(QStringLiteral("%1 ignored: the table has slots 1-16").arg(field));
        }
    } else if (keyIs(key, "ConvertRaw")) {
        applyConvertRaw(t, n, value);
    } else if (keyIs(key, "ConvertHex")) {
        // The exact output of a row already read; never fills an empty slot.
        if (bSlot && s.CardInfo[n - 1].CardType != qint32(CardType::Empty)) {
            s.CardInfo[n - 1].Output = bytesOfHex(value);
            setText(t, QStringLiteral("ConvertHex(%1)").arg(n), value, s.CardInfo[n - 1].Output);
        }
    } else {
        return false;
    }
    return true;
}

bool applyScalar(QByteArrayView key, QByteArrayView value, ParseTarget &t)
{
    ReaderSettings &s = t.settings;
    for (const ParameterDescriptor &d : ParameterDescriptors::all()) {
        const QString field = QLatin1String(d.Name);
        switch (d.Kind) {
        case ParameterKind::Number:
            if (!keyIs(key, d.FileKey))
                continue;
            s.*d.Number = numberOf(t, field, value,
                                   [&d](qint64 v) { return ParameterRules::NumberProblem(d, v); });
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
            setText(t, field, value, s.*d.Text);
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

void applyConvertCount(QByteArrayView value, ParseTarget &t)
{
    t.facts.bHasConvertTable = true;
    t.lConvertCountLine = t.lLine;
    const ParameterRules::Integer n = ParameterRules::ParseInteger(value);
    t.lConvertCount = n.bFound && !n.bOverflow ? std::optional<qint64>(n.lValue) : std::nullopt;
    if (!t.lConvertCount)
        t.refuse(QStringLiteral("ConvertCount=%1: not a number")
                     .arg(textenc::bracketed(QByteArray(value.data(), value.size()))));
}

void applyEntry(QByteArrayView line, ParseTarget &t)
{
    const qsizetype eq = line.indexOf('=');
    if (eq < 1)
        return;
    QByteArrayView key = line.first(eq);
    const QByteArrayView value = line.sliced(eq + 1);
    t.lineKey = key;
    qint32 n = 0;
    const qsizetype paren = key.indexOf('(');
    if (paren >= 1) {
        const ParameterRules::Integer index = ParameterRules::ParseInteger(key.sliced(paren + 1));
        if (!index.bOverflow && index.lValue >= 0 && index.lValue <= 1000)
            n = static_cast<qint32>(index.lValue);
        key = key.first(paren);
    }
    if (keyIs(key, "ConvertCount")) {
        applyConvertCount(value, t);
        return;
    }
    if (applyIndexed(key, n, value, t) || applyScalar(key, value, t))
        return;
    if (keyIs(key, "AutoRead"))
        t.facts.AutoRead = truthOf(value);
    else if (!isFileKey(key))
        t.facts.UnknownKeys.append(textenc::bracketed(QByteArray(key.data(), key.size())));
}

// A file whose convert table was cut short (a full disk, an interrupted
// copy) still has well-formed lines: only its count tells.
void checkConvertCount(ParseTarget &t)
{
    if (t.lConvertCountLine == 0 || *t.lConvertCount == t.lConvertLines)
        return;
    t.lLine = t.lConvertCountLine;
    t.refuse(QStringLiteral("ConvertCount=%1 but the file holds %2 Convert lines: it was cut short")
                 .arg(*t.lConvertCount)
                 .arg(t.lConvertLines));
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
        ++target.lLine;
        if (line.size() > kMaxLineLength) {
            if (bInSection)
                target.refuse(QStringLiteral("longer than %1 bytes, more than a settings file holds")
                                  .arg(kMaxLineLength));
            continue;
        }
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

void collectProblems(ParseTarget &t)
{
    checkConvertCount(t);
    QList<QPair<qint32, QString>> found = t.problems.values();
    std::stable_sort(found.begin(), found.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[lLine, szText] : found)
        t.facts.Errors.append(QStringLiteral("line %1: %2").arg(lLine).arg(szText));
}

} // namespace

void ParseInfoText(const QByteArray &content, ReaderSettings &settings, InfoFileFacts &facts)
{
    facts = InfoFileFacts{};
    for (ConvertEntry &e : settings.CardInfo)
        e = ConvertEntry{};
    ParseTarget target{settings, facts};
    parseSection(content, target);
    collectProblems(target);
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
