// Reading the settings file: lines, the "[General]" section, key=value pairs.
// Nothing in the content can fail the parse; a line that does not have the
// form of its key is ignored and leaves its field as it was.
#include "settingsfile/modInfoFile.h"

#include <cmath>
#include <limits>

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

// CR LF or a lone CR ends a line and a lone LF stays inside it, which is what
// lets "Prefix=" hold LF characters. Content without any CR was written by an
// editor that ends lines with LF alone, and is split at LF.
class LineSplitter
{
public:
    explicit LineSplitter(QByteArrayView text)
        : m_text(text), m_cEnd(text.contains('\r') ? '\r' : '\n')
    {
        if (m_text.startsWith("\xEF\xBB\xBF"))  // a byte-order mark left by an editor
            m_pos = 3;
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
    char m_cEnd;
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
    QByteArray tag = QByteArray(trimmed.data(), trimmed.size()).toUpper();
    if (tag.startsWith('+') || tag.startsWith('-'))
        tag.remove(0, 1);
    static const char *const kTags[] = {"[1K ]", "[4K ]", "[UL ]", "[DSF]", "[EM ]"};
    for (int i = 0; i < 5; ++i) {
        if (tag == kTags[i])
            return i + 1;
    }
    return qint32(CardType::Unrecognised);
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
    std::optional<bool> *pAutoRead;
    bool bConvertTable = false; ///< a "ConvertCount=" or "Convert(n)=" line was seen
};

bool applyIndexed(QByteArrayView key, qint32 n, QByteArrayView value, ReaderSettings &s)
{
    const bool bFilter = n >= 1 && n <= qint32(s.CardFilter.size());
    const bool bSlot = n >= 1 && n <= qint32(s.CardInfo.size());
    if (key == "FILTER_START") {
        if (bFilter)
            s.CardFilter[n - 1].Start = numberOf(value);
    } else if (key == "FILTER_LENGTH") {
        if (bFilter)
            s.CardFilter[n - 1].Length = numberOf(value);
    } else if (key == "CONVERT") {
        if (bSlot)
            readConvert(value, s.CardInfo[n - 1]);
    } else if (key == "CONVERTHEX") {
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
    static const struct { const char *szKey; qint32 ReaderSettings::*field; } kNumbers[] = {
        {"BAUDRATE", &ReaderSettings::Baudrate},
        {"LANGUAGE", &ReaderSettings::Language},
        {"TAGFREQUENCY", &ReaderSettings::TagFrequency},
        {"USBINTERFACE", &ReaderSettings::UsbInterface},
        {"CARDIDNUMERICSYSTEM", &ReaderSettings::CardNumericSys},
        {"CARDIDNUMERICSEQUENCE", &ReaderSettings::CardNumericSeq},
        {"EMCARDIDNUMERICSEQUENCE", &ReaderSettings::EMCardNumericSeq},
        {"DELIMITER", &ReaderSettings::Delimiter},
    };
    static const struct { const char *szKey; bool ReaderSettings::*field; } kFlags[] = {
        {"KEYBOARDOUTPUT", &ReaderSettings::KeyboardOutput},
        {"BUZZERENABLED", &ReaderSettings::BuzzerEnabled},
        {"DISPLAYCARDTYPE", &ReaderSettings::DisplayCardType},
        {"CARDSNCONVERT", &ReaderSettings::CardConvert},
        {"USERIGHTKEYPAD", &ReaderSettings::UseRightKeypad},
        {"IDWITHOUTLEADINGZEROS", &ReaderSettings::IDWithoutLeadingZeros},
    };
    static const struct { const char *szKey; const char *szHexKey; QByteArray ReaderSettings::*field; } kTexts[] = {
        {"PREFIX", "PREFIXHEX", &ReaderSettings::Prefix},
        {"POSTFIX", "POSTFIXHEX", &ReaderSettings::Postfix},
        {"ONREMOVE", "ONREMOVEHEX", &ReaderSettings::OnRemove},
    };
    for (const auto &k : kNumbers) {
        if (key == k.szKey) {
            s.*k.field = numberOf(value);
            return true;
        }
    }
    for (const auto &k : kFlags) {
        if (key == k.szKey) {
            s.*k.field = truthOf(value);
            return true;
        }
    }
    for (const auto &k : kTexts) {
        if (key == k.szKey || key == k.szHexKey) {
            s.*k.field = key == k.szKey ? QByteArray(value.data(), value.size()) : bytesOfHex(value);
            return true;
        }
    }
    return false;
}

void applyEntry(QByteArrayView line, ParseTarget &t)
{
    const qsizetype eq = line.indexOf('=');
    if (eq < 1)
        return;
    const QByteArray upper = QByteArray(line.data(), eq).toUpper();
    QByteArrayView key = upper;
    const QByteArrayView value = line.sliced(eq + 1);
    qint32 n = 0;
    const qsizetype paren = key.indexOf('(');
    if (paren >= 1) {
        n = numberOf(key.sliced(paren + 1));
        key = key.first(paren);
    }
    if (key == "CONVERT" || key == "CONVERTCOUNT")
        t.bConvertTable = true;
    if (applyIndexed(key, n, value, t.settings) || applyScalar(key, value, t.settings))
        return;
    if (key == "AUTOREAD" && t.pAutoRead)
        *t.pAutoRead = truthOf(value);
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
        if (header == Header::General)
            bInSection = true;
        if (bBracketLine || !bInSection)
            continue;
        applyEntry(line, target);
    }
}

} // namespace

void ParseInfoText(const QByteArray &content, ReaderSettings &settings,
                   std::optional<bool> *pAutoRead, bool *pHasConvertTable)
{
    if (pAutoRead)
        pAutoRead->reset();
    for (ConvertEntry &e : settings.CardInfo)
        e = ConvertEntry{};
    ParseTarget target{settings, pAutoRead};
    parseSection(content, target);
    if (pHasConvertTable)
        *pHasConvertTable = target.bConvertTable;
}

} // namespace modInfoFile
