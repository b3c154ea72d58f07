// SPDX-License-Identifier: Apache-2.0
// Reading the settings file: lines, the "[General]" section, key=value pairs.
// Nothing in the content fails the parse: a value that is no value of its
// kind, breaks its parameter's rule or disagrees with the value's other form,
// a cut-short table or file and an overlong line are reported in the facts
// with their line, and the loaders that take a user's file refuse it. What
// cannot make a value wrong (a stray line, a repeated key) is a warning.
#include "settingsfile/modInfoFile.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <limits>

#include <QHash>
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

QByteArray bytesOf(QByteArrayView v) { return QByteArray(v.data(), v.size()); }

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

    /// The next line; bEnded tells whether a line end closed it.
    bool next(QByteArrayView &line, bool &bEnded)
    {
        if (m_pos >= m_text.size())
            return false;
        qsizetype end = m_text.indexOf(m_cEnd, m_pos);
        bEnded = end >= 0;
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

QString tagOf(QByteArrayView part)
{
    QByteArray tag = bytesOf(modByte::TrimmedBlanks(part));
    if (tag.startsWith('+') || tag.startsWith('-'))
        tag.remove(0, 1);
    return textenc::fromBytes(tag);
}

// What the writer puts on a text line for the exact bytes: a CR would end
// the line, so it is left out there and the hexadecimal line carries it.
QByteArray writtenText(QByteArray bytes)
{
    bytes.replace("\r", "");
    return bytes;
}

QString shown(QByteArrayView key, QByteArrayView value)
{
    return textenc::bracketed(bytesOf(key)) + QLatin1Char('=') + textenc::bracketed(bytesOf(value));
}

// One line as the file holds it, for a finding that looks back at it.
struct LineRef {
    qint32 lLine = 0; // 0: the file has no such line
    QByteArray key;   // as written, its index included
    QByteArray value;
    bool bValid = false;  // the value is one of its kind
    QByteArray bytes;     // a hexadecimal line's bytes, a row's output

    QString text() const { return shown(key, value); }
};

// The two forms of one text: the raw line and the hexadecimal one.
struct TextForms {
    LineRef raw;
    LineRef hex;
};

// The reading of one file. A field's problem belongs to the line that set
// it last: a later line that sets the same field (the hexadecimal key after
// the text key) replaces it.
struct ParseTarget {
    ParseTarget(ReaderSettings &s, InfoFileFacts &f) : settings(s), facts(f) {}

    ReaderSettings &settings;
    InfoFileFacts &facts;
    qint32 lLine = 0;                 // the line being applied, from 1
    QMap<QString, QPair<qint32, QString>> problems; // by field: line and text
    std::bitset<16> convertSlots;     // slots 1-16 a Convert line names
    qint32 lConvertCountLine = 0;     // 0: no "ConvertCount=" line
    qint64 lConvertCount = 0;
    QHash<QByteArray, qint32> keyLines; // upper-case key, index included: its first line

    QByteArrayView lineKey;           // the key of the line being applied, its index included
    QByteArrayView lineValue;

    QHash<int, TextForms> texts;      // by ParameterId
    std::array<TextForms, 16> outputs{};
    std::array<std::array<LineRef, 2>, 10> filterLines{}; // Start and Length of each filter

    LineRef here(bool bValid, const QByteArray &bytes = {}) const
    {
        return {lLine, bytesOf(lineKey), bytesOf(lineValue), bValid, bytes};
    }
    void set(const QString &szField, const QString &szProblem)
    {
        if (szProblem.isEmpty())
            problems.remove(szField);
        else
            problems.insert(szField, {lLine, shown(lineKey, lineValue) + QStringLiteral(": ") + szProblem});
    }
    // A fault of the file rather than of a field: one line may have several
    // (a cut last line whose value is wrong too).
    void refuse(const QString &szProblem) { refuseLine(lLine, szProblem); }
    void refuseAt(const LineRef &line, const QString &szProblem)
    {
        refuseLine(line.lLine, line.text() + QStringLiteral(": ") + szProblem);
    }
    void refuseLine(qint32 lAt, const QString &szText)
    {
        problems.insert(QStringLiteral("line %1: %2").arg(lAt).arg(szText), {lAt, szText});
    }
    void warn(const QString &szWarning)
    {
        facts.Warnings.append(QStringLiteral("line %1: %2").arg(lLine).arg(szWarning));
    }
};

// A number for a 32-bit field: applied when it is one and fits, reported
// with problemOf's verdict otherwise; the field keeps its value when the
// text is no number at all.
template <typename Problem>
bool numberInto(ParseTarget &t, const QString &szField, qint32 &field, Problem problemOf)
{
    qint64 lValue = 0;
    QString problem = ParameterRules::ParseNumber(t.lineValue, &lValue);
    const bool bNumber = problem.isEmpty();
    if (bNumber)
        problem = problemOf(lValue);
    if (bNumber && lValue >= std::numeric_limits<qint32>::min() && lValue <= std::numeric_limits<qint32>::max())
        field = static_cast<qint32>(lValue);
    t.set(szField, problem);
    return bNumber && problem.isEmpty();
}

QString indexedName(const char *szKey, qint32 n) { return QStringLiteral("%1(%2)").arg(QLatin1String(szKey)).arg(n); }

// Only the first two commas separate: the output string may hold commas.
void readConvert(ParseTarget &t, qint32 n, ConvertEntry &entry)
{
    const QString field = indexedName("Convert", n);
    const QByteArrayView value = t.lineValue;
    const qsizetype c1 = value.indexOf(',');
    const qsizetype c2 = c1 < 0 ? -1 : value.indexOf(',', c1 + 1);
    if (c2 < 0) {
        t.set(field, QStringLiteral("fewer fields than a row has (type, ID, output)"));
        return;
    }
    const QString tag = tagOf(value.first(c1));
    const CardTypeInfo *type = CardTypes::byTag(tag);
    entry.CardType = type ? type->Code : qint32(CardType::Unrecognised);
    entry.CardID = textenc::fromBytes(QByteArray(value.data() + c1 + 1, c2 - c1 - 1));
    entry.Output = QByteArray(value.data() + c2 + 1, value.size() - c2 - 1);
    t.outputs[size_t(n - 1)].raw = t.here(true, entry.Output);
    entry.Raw.clear(); // a "ConvertRaw" line after the row may give them
    QString problem;
    if (!ParameterRules::IsKnownTag(tag))
        problem = QStringLiteral("unknown card tag \"%1\"").arg(textenc::bracketed(tag.toLatin1()));
    else if (const QString id = ParameterRules::CardIdProblem(entry.CardType, entry.CardID); !id.isEmpty())
        problem = id;
    else if (const QString out = ParameterRules::TextProblem(entry.Output); !out.isEmpty())
        problem = QStringLiteral("output: ") + out;
    t.set(field, problem);
}

bool keyIs(QByteArrayView key, const char *szName)
{
    return szName && key.compare(QByteArrayView(szName), Qt::CaseInsensitive) == 0;
}

// Keys of the format that are not parameters of the record.
bool isFileKey(QByteArrayView key)
{
    return keyIs(key, "FileVersion") || keyIs(key, "ConvertCount") || keyIs(key, "AutoRead")
           || keyIs(key, "ConvertHex") || keyIs(key, "ConvertRaw");
}

bool isKnownKey(QByteArrayView key)
{
    if (isFileKey(key))
        return true;
    for (const ParameterDescriptor &d : ParameterDescriptors::all()) {
        if (keyIs(key, d.FileKey) || keyIs(key, d.HexKey))
            return true;
    }
    return false;
}

void readFilter(ParseTarget &t, qint32 n, int iField)
{
    const ParameterDescriptor &d = ParameterDescriptors::of(ParameterId::CardFilter);
    CardFilterPair &pair = t.settings.CardFilter[size_t(n - 1)];
    const bool bOk = numberInto(t, indexedName(iField == 0 ? d.FileKey : d.HexKey, n),
                                iField == 0 ? pair.Start : pair.Length,
                                [](qint64 v) { return ParameterRules::FieldProblem(v); });
    t.filterLines[size_t(n - 1)][size_t(iField)] = t.here(bOk);
}

// The raw type and ID bytes of a row already read. They count only while
// they are the entry the row names: a row edited by hand is written as it
// reads.
void applyConvertRaw(ParseTarget &t, qint32 n)
{
    ReaderSettings &s = t.settings;
    if (n < 1 || n > qint32(s.CardInfo.size()) || s.CardInfo[n - 1].CardType == qint32(CardType::Empty)) {
        t.warn(QStringLiteral("ConvertRaw(%1) ignored: no Convert(%1) row before it").arg(n));
        return;
    }
    ConvertEntry &entry = s.CardInfo[n - 1];
    QByteArray bytes;
    QString problem = ParameterRules::ParseHexBytes(t.lineValue, &bytes);
    if (problem.isEmpty() && bytes.size() != RegisterCodecs::ConvertEntrySize)
        problem = QStringLiteral("not the %1 hexadecimal digits of an entry's bytes")
                      .arg(2 * RegisterCodecs::ConvertEntrySize);
    t.set(QStringLiteral("ConvertRaw(%1)").arg(n), problem);
    if (!problem.isEmpty())
        return;
    entry.Raw = bytes;
    if (!RegisterCodecs::rawHolds(entry)) {
        entry.Raw.clear();
        t.warn(QStringLiteral("ConvertRaw(%1) ignored: its bytes are not the entry Convert(%1) names, "
                              "which is written as the row reads")
                   .arg(n));
    }
}

bool applyIndexed(QByteArrayView key, qint32 n, ParseTarget &t)
{
    ReaderSettings &s = t.settings;
    const ParameterDescriptor &filters = ParameterDescriptors::of(ParameterId::CardFilter);
    const ParameterDescriptor &table = ParameterDescriptors::of(ParameterId::CardInfo);
    const bool bFilter = n >= 1 && n <= qint32(s.CardFilter.size());
    const bool bSlot = n >= 1 && n <= qint32(s.CardInfo.size());
    const QString written = textenc::bracketed(bytesOf(t.lineKey));
    if (keyIs(key, filters.FileKey) || keyIs(key, filters.HexKey)) {
        if (bFilter)
            readFilter(t, n, keyIs(key, filters.FileKey) ? 0 : 1);
        else
            t.warn(QStringLiteral("%1 ignored: the filters are numbered 1-10").arg(written));
    } else if (keyIs(key, table.FileKey)) {
        if (bSlot) {
            t.facts.bHasConvertTable = true;
            t.convertSlots.set(size_t(n - 1));
            readConvert(t, n, s.CardInfo[n - 1]);
        } else {
            t.warn(QStringLiteral("%1 ignored: the table has slots 1-16").arg(written));
        }
    } else if (keyIs(key, "ConvertRaw")) {
        applyConvertRaw(t, n);
    } else if (keyIs(key, "ConvertHex")) {
        // The exact output of a row already read; never fills an empty slot.
        if (bSlot && s.CardInfo[n - 1].CardType != qint32(CardType::Empty)) {
            QByteArray bytes;
            QString problem = ParameterRules::ParseHexBytes(t.lineValue, &bytes);
            t.outputs[size_t(n - 1)].hex = t.here(problem.isEmpty(), bytes);
            if (problem.isEmpty()) {
                s.CardInfo[n - 1].Output = bytes;
                problem = ParameterRules::TextProblem(bytes);
            }
            t.set(indexedName("ConvertHex", n), problem);
        }
    } else {
        return false;
    }
    return true;
}

void applyText(const ParameterDescriptor &d, bool bHex, ParseTarget &t)
{
    ReaderSettings &s = t.settings;
    TextForms &forms = t.texts[int(d.Id)];
    QString problem;
    if (bHex) {
        QByteArray bytes;
        problem = ParameterRules::ParseHexBytes(t.lineValue, &bytes);
        forms.hex = t.here(problem.isEmpty(), bytes);
        if (problem.isEmpty())
            s.*d.Text = bytes;
    } else {
        s.*d.Text = bytesOf(t.lineValue);
        forms.raw = t.here(true, s.*d.Text);
    }
    // A text key and its hexadecimal key set the same field; the later line
    // wins, and the writer puts the hexadecimal one second.
    if (problem.isEmpty())
        problem = ParameterRules::TextProblem(s.*d.Text);
    t.set(QLatin1String(d.Name), problem);
}

bool applyScalar(QByteArrayView key, ParseTarget &t)
{
    ReaderSettings &s = t.settings;
    for (const ParameterDescriptor &d : ParameterDescriptors::all()) {
        const QString field = QLatin1String(d.Name);
        switch (d.Kind) {
        case ParameterKind::Number:
            if (!keyIs(key, d.FileKey))
                continue;
            if (numberInto(t, field, s.*d.Number, [&d](qint64 v) { return ParameterRules::NumberProblem(d, v); })
                && !ParameterDescriptors::Offers(d, s.*d.Number))
                t.warn(shown(t.lineKey, t.lineValue) + QStringLiteral(": ") + QLatin1String(d.NotFound));
            return true;
        case ParameterKind::FlagWord:
        case ParameterKind::FlagDigit:
            if (!keyIs(key, d.FileKey))
                continue;
            t.set(field, ParameterRules::ParseFlag(t.lineValue, &(s.*d.Flag)));
            return true;
        case ParameterKind::Text:
            if (!keyIs(key, d.FileKey) && !keyIs(key, d.HexKey))
                continue;
            applyText(d, keyIs(key, d.HexKey), t);
            return true;
        case ParameterKind::Filters:
        case ParameterKind::Convert:
            continue;
        }
    }
    return false;
}

void applyConvertCount(ParseTarget &t)
{
    t.facts.bHasConvertTable = true;
    const QString problem = ParameterRules::ParseNumber(t.lineValue, &t.lConvertCount);
    t.lConvertCountLine = problem.isEmpty() ? t.lLine : 0;
    t.set(QStringLiteral("ConvertCount"), problem);
}

// "Name(12)": the index, written as digits alone; -1 when the key holds a
// "(" but no such index.
qint32 indexOf(QByteArrayView key, qsizetype paren)
{
    const QByteArrayView digits = key.sliced(paren + 1);
    if (digits.size() < 2 || digits.size() > 5 || !digits.endsWith(')'))
        return -1;
    qint32 n = 0;
    for (const char c : digits.chopped(1)) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

void noteRepeat(ParseTarget &t, QByteArrayView key, qint32 n)
{
    // "Convert(01)" names the slot "Convert(1)" does.
    const QByteArray name = n > 0 ? bytesOf(key).toUpper() + '(' + QByteArray::number(n) + ')'
                                  : bytesOf(t.lineKey).toUpper();
    const auto it = t.keyLines.constFind(name);
    if (it == t.keyLines.constEnd()) {
        t.keyLines.insert(name, t.lLine);
        return;
    }
    t.warn(QStringLiteral("%1 repeated (first on line %2); the value of this line is taken")
               .arg(textenc::bracketed(bytesOf(t.lineKey)))
               .arg(*it));
}

void applyEntry(QByteArrayView line, ParseTarget &t)
{
    const qsizetype eq = line.indexOf('=');
    if (eq < 1) {
        const QByteArrayView text = modByte::TrimmedBlanks(line);
        // Blank lines and comments are a file's own business.
        if (!text.isEmpty() && !text.startsWith(';') && !text.startsWith('#'))
            t.warn(QStringLiteral("\"%1\" ignored: a line of the section is KEY=VALUE")
                       .arg(textenc::bracketed(bytesOf(line))));
        return;
    }
    QByteArrayView key = line.first(eq);
    t.lineKey = key;
    t.lineValue = line.sliced(eq + 1);
    qint32 n = 0;
    const qsizetype paren = key.indexOf('(');
    if (paren >= 1) {
        n = indexOf(key, paren);
        key = key.first(paren);
    }
    noteRepeat(t, key, n);
    if (keyIs(key, "ConvertCount")) {
        applyConvertCount(t);
        return;
    }
    if (applyIndexed(key, n, t) || applyScalar(key, t))
        return;
    if (keyIs(key, "AutoRead")) {
        bool bAutoRead = false;
        const QString problem = ParameterRules::ParseFlag(t.lineValue, &bAutoRead);
        if (problem.isEmpty())
            t.facts.AutoRead = bAutoRead;
        t.set(QStringLiteral("AutoRead"), problem);
    } else if (!isFileKey(key)) {
        const QString name = textenc::bracketed(bytesOf(key));
        t.facts.UnknownKeys.append(name);
        t.warn(QStringLiteral("unknown key \"%1\" ignored").arg(name));
    }
}

// A file whose convert table was cut short (a full disk, an interrupted
// copy) still has well-formed lines: only its count tells. The writer
// numbers its rows 1 to the count, so the count is of the slots named.
void checkConvertCount(ParseTarget &t)
{
    const qint64 lRows = qint64(t.convertSlots.count());
    if (t.lConvertCountLine == 0 || t.lConvertCount == lRows)
        return;
    t.lLine = t.lConvertCountLine;
    t.refuse(QStringLiteral("ConvertCount=%1: the file holds %2 Convert lines of slots 1-16, so it was cut short "
                            "or edited; make the count match the rows")
                 .arg(t.lConvertCount)
                 .arg(lRows));
}

// After a lost CR the next line is part of the value: what follows the LF
// then reads as a line of this format.
bool holdsLineOfTheFile(QByteArrayView text)
{
    for (qsizetype lf = text.indexOf('\n'); lf >= 0; lf = text.indexOf('\n', lf + 1)) {
        QByteArrayView rest = text.sliced(lf + 1);
        while (!rest.isEmpty() && isBlank(rest.front()))
            rest = rest.sliced(1);
        const qsizetype eq = rest.indexOf('=');
        QByteArrayView key = eq > 0 ? rest.first(eq) : QByteArrayView();
        if (const qsizetype paren = key.indexOf('('); paren >= 1)
            key = key.first(paren);
        if (rest.startsWith('[') || (!key.isEmpty() && isKnownKey(key)))
            return true;
    }
    return false;
}

// Where both forms of a text are given, the text line must be what the
// writer makes of the bytes; a line feed inside the text line is taken only
// with its hexadecimal line after it, which the writer always puts there.
// bStrictLF: the writer has always written the hexadecimal line for this
// text; convert rows got one for a line feed only later.
// True when both forms are there and agree: the exact bytes are the
// hexadecimal line's.
bool checkTextForms(ParseTarget &t, const TextForms &forms, const char *szHexKey, bool bStrictLF)
{
    if (forms.raw.lLine == 0)
        return false;
    const bool bHex = forms.hex.lLine != 0 && forms.hex.bValid;
    if (bHex && writtenText(forms.hex.bytes) != forms.raw.bytes) {
        t.refuseAt(forms.raw, QStringLiteral("does not agree with line %1, %2, which stands for \"%3\"; "
                                             "correct one of the two lines or delete one")
                                  .arg(forms.hex.lLine)
                                  .arg(forms.hex.text(), textenc::bracketed(forms.hex.bytes)));
        return false;
    }
    if (!forms.raw.bytes.contains('\n') || (bHex && forms.hex.lLine > forms.raw.lLine))
        return bHex;
    if (bStrictLF || holdsLineOfTheFile(forms.raw.bytes))
        t.refuseAt(forms.raw, QStringLiteral("holds a line feed, and no %1 line follows to confirm it: a line end "
                                             "was probably lost in an edit; end every line with CR LF")
                                  .arg(QLatin1String(szHexKey)));
    return bHex;
}

void checkForms(ParseTarget &t)
{
    for (const ParameterDescriptor &d : ParameterDescriptors::all()) {
        const TextForms forms = t.texts.value(int(d.Id));
        // Whichever came last, the text is the bytes the two lines agree on.
        if (d.Kind == ParameterKind::Text && checkTextForms(t, forms, d.HexKey, true))
            t.settings.*d.Text = forms.hex.bytes;
    }
    for (const TextForms &forms : t.outputs)
        checkTextForms(t, forms, "ConvertHex", false);
}

// A pair the reader would take otherwise is refused on the line whose value
// it would change; a pair that is half in the file is judged with the other
// half the record holds.
void checkFilters(ParseTarget &t)
{
    for (size_t i = 0; i < t.filterLines.size(); ++i) {
        const std::array<LineRef, 2> &lines = t.filterLines[i];
        if ((lines[0].lLine == 0 && lines[1].lLine == 0) || (lines[0].lLine && !lines[0].bValid)
            || (lines[1].lLine && !lines[1].bValid))
            continue;
        const CardFilterPair pair = t.settings.CardFilter[i];
        const QString problem = ParameterRules::FilterProblem(qint32(i), pair);
        if (problem.isEmpty())
            continue;
        CardFilterPair used = pair;
        RegisterCodecs::normaliseFilter(used, RegisterCodecs::filterMaximum(qint32(i)));
        const int iChanged = used.Start != pair.Start ? 0 : 1;
        t.refuseAt(lines[size_t(iChanged)].lLine ? lines[size_t(iChanged)] : lines[size_t(1 - iChanged)], problem);
    }
}

enum class Header { None, General, Other };

// "[" then a "]" at the third position or later; the name between, trimmed.
Header headerOf(QByteArrayView line, bool &bBracketLine)
{
    bBracketLine = line.startsWith('[');
    const qsizetype close = bBracketLine ? line.indexOf(']') : -1;
    if (close < 2)
        return Header::None;
    const QByteArrayView name = modByte::TrimmedBlanks(line.sliced(1, close - 1));
    return bytesOf(name).toUpper() == "GENERAL" ? Header::General : Header::Other;
}

// Applies the lines of the first "[General]" section; a second header ends it.
void parseSection(const QByteArray &content, ParseTarget &target)
{
    LineSplitter lines(content);
    QByteArrayView line;
    bool bEnded = true;
    bool bInSection = false;
    bool bInOther = false;
    while (lines.next(line, bEnded)) {
        ++target.lLine;
        // A cut can fall anywhere, even inside a line that still reads well.
        if (!bEnded && !modByte::TrimmedBlanks(line).isEmpty())
            target.refuse(textenc::bracketed(bytesOf(line.first(std::min<qsizetype>(line.size(), kMaxLineLength))))
                          + QStringLiteral(": no line end after the last line, so the file may have been cut "
                                           "short; if you made the file by hand, end it with a line break"));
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
        if (header != Header::None && bInSection) {
            if (header == Header::General)
                target.warn(QStringLiteral("a second [General] section; it and every line after it are ignored"));
            return;
        }
        if (header == Header::General) {
            bInSection = true;
            target.facts.bHasGeneral = true;
        }
        bInOther = bInOther || header == Header::Other;
        if (bBracketLine)
            continue;
        if (!bInSection) {
            if (!bInOther && line.indexOf('=') >= 1)
                target.warn(QStringLiteral("\"%1\" ignored: it comes before [General]")
                                .arg(textenc::bracketed(bytesOf(line))));
            continue;
        }
        applyEntry(line, target);
    }
}

void collectProblems(ParseTarget &t)
{
    checkConvertCount(t);
    checkForms(t);
    checkFilters(t);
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

QString Located(const QString &szPath, const QString &szFinding)
{
    static const QLatin1String kLine("line ");
    const qsizetype colon = szFinding.indexOf(QLatin1Char(':'));
    bool bNumber = false;
    const int iLine = szFinding.startsWith(kLine) && colon > 0
                          ? szFinding.mid(kLine.size(), colon - kLine.size()).toInt(&bNumber) : 0;
    if (!bNumber)
        return szPath + QStringLiteral(": ") + szFinding;
    return QStringLiteral("%1:%2%3").arg(szPath).arg(iLine).arg(szFinding.mid(colon));
}

} // namespace modInfoFile
