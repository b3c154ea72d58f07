// SPDX-License-Identifier: Apache-2.0
// Mutated settings files against a plain reference reading of the format:
// the parser must never crash, and must set a field only from a well-formed
// line of the "[General]" section.
#include <QtTest>

#include <cctype>
#include <cstring>
#include <charconv>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "SettingsCompare.h"
#include "settingsfile/modInfoFile.h"
#include "textenc/modByte.h"

using namespace modInfoFile;

namespace {

// ---- the reference: the reading rules in the plainest form ----

QString latin1(const QByteArray &b) { return QString::fromLatin1(b); }

// Strips spaces and tabs only, at both ends. A CR or LF inside a line survives this, so a value
// such as "9600\r" stays different from "9600" and refNumber refuses it.
QByteArray blanksOff(QByteArray b)
{
    while (b.startsWith(' ') || b.startsWith('\t'))
        b.remove(0, 1);
    while (b.endsWith(' ') || b.endsWith('\t'))
        b.chop(1);
    return b;
}

// A whole number: a sign, then decimal digits or 0x and hexadecimal digits.
std::optional<qint64> refNumber(const QByteArray &value)
{
    QByteArray v = blanksOff(value);
    const bool negative = v.startsWith('-');
    // At most one sign comes off. For "--5" the second "-" is left among the digits and the check
    // against the allowed characters refuses it.
    if (v.startsWith('-') || v.startsWith('+'))
        v.remove(0, 1);
    // More than two characters are required, so a bare "0x" is read as decimal and fails on the
    // "x".
    const bool hex = v.size() > 2 && (v.startsWith("0x") || v.startsWith("0X"));
    const QByteArray digits = hex ? v.mid(2) : v;
    const QByteArray allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
    // The characters are checked first because toULongLong alone is more lenient, for instance
    // about blanks around the number. It is left to judge only whether the digits fit in 64 bits.
    if (digits.isEmpty() || !std::all_of(digits.cbegin(), digits.cend(), [&](char c) { return allowed.contains(c); }))
        return std::nullopt;
    bool ok = false;
    const qulonglong magnitude = digits.toULongLong(&ok, hex ? 16 : 10);
    // The negative range reaches one further than the positive one: 9223372036854775808 is
    // refused, while -9223372036854775808 is the smallest qint64 and is accepted.
    if (!ok || magnitude > qulonglong(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0))
        return std::nullopt;
    // The negation is done on the unsigned magnitude, where wrapping is defined. Negating the
    // smallest qint64 as a signed value would overflow.
    return negative ? qint64(0 - magnitude) : qint64(magnitude);
}

// Numbers outside 32 bits are refused, not wrapped: "0xFFFFFFFF" is 4294967295 here and gives no
// value, not -1.
std::optional<qint32> refField(const QByteArray &value)
{
    const std::optional<qint64> n = refNumber(value);
    if (!n || *n < std::numeric_limits<qint32>::min() || *n > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(*n);
}

std::optional<bool> refTruth(const QByteArray &value)
{
    const QByteArray v = blanksOff(value).toLower();
    if (v == "true" || v == "yes" || v == "on")
        return true;
    if (v == "false" || v == "no" || v == "off")
        return false;
    // Any other value counts by its number, over the full 64-bit range of refNumber: "2" and
    // "0x100000000" are true, "-0" is false.
    if (const std::optional<qint64> n = refNumber(v))
        return *n != 0;
    return std::nullopt;
}

// Reads pairs of hexadecimal digits. Blanks may stand between pairs but not inside one: "41 42"
// gives "AB", "4 1" gives no value. An empty or blank value is well-formed and gives zero bytes,
// which empties the field, whereas no value leaves the field as it was.
std::optional<QByteArray> refHex(const QByteArray &value)
{
    const QByteArray v = blanksOff(value);
    QByteArray bytes;
    for (qsizetype i = 0; i < v.size();) {
        if (v[i] == ' ' || v[i] == '\t') {
            ++i;
            continue;
        }
        if (i + 1 >= v.size() || !std::isxdigit(uchar(v[i])) || !std::isxdigit(uchar(v[i + 1])))
            return std::nullopt;
        bytes += char(v.mid(i, 2).toInt(nullptr, 16));
        i += 2;
    }
    return bytes;
}

// "(12)" and nothing after it.
int refIndex(const QByteArray &afterParen)
{
    // With the closing parenthesis counted, this allows one to four digits, so toInt below can't
    // overflow: "12)" gives 12, and ")" or "12345)" gives -1. Callers that use the index check its
    // range, which turns -1 away.
    if (afterParen.size() < 2 || afterParen.size() > 5 || !afterParen.endsWith(')'))
        return -1;
    const QByteArray digits = afterParen.chopped(1);
    if (!std::all_of(digits.cbegin(), digits.cend(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return digits.toInt();
}


QList<QByteArray> refLines(QByteArray text)
{
    // The byte order mark has to go first, or the first line would not start with "[" and its
    // section header would be missed.
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    // The first line end decides: after an LF, only LF ends lines.
    const qsizetype cr = text.indexOf('\r'), lf = text.indexOf('\n');
    // Text without any CR also comes here. Where an LF comes first, a later CR stays in its line:
    // "a\nb\r\nc" gives "a", "b\r" and "c".
    if (cr < 0 || (lf >= 0 && lf < cr))
        return text.split('\n');
    QList<QByteArray> lines = text.split('\r');
    // The first piece needs no check: had it started with an LF, the branch above would have been
    // taken. Only one LF is dropped per piece, and an LF further inside a piece stays part of that
    // line.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].startsWith('\n'))  // the LF of a CR LF
            lines[i].remove(0, 1);
    }
    return lines;
}

// Reads the value of a CONVERT line: tag, card ID, then output. With fewer than two commas the
// entry stays untouched.
void refConvert(const QByteArray &value, ConvertEntry &e)
{
    const QList<QByteArray> parts = value.split(',');
    if (parts.size() < 3)
        return;
    QByteArray tag = blanksOff(parts[0]).toUpper();
    if (tag.startsWith('+') || tag.startsWith('-'))
        tag = tag.mid(1);
    const QList<QByteArray> tags = {"[1K ]", "[4K ]", "[UL ]", "[DSF]", "[EM ]"};
    // The position in the list gives the types 1 to 5, and an unknown tag gives 240. The
    // comparison includes the blank inside tags such as "[1K ]".
    e.CardType = tags.contains(tag) ? qint32(tags.indexOf(tag) + 1) : 240;
    e.CardID = latin1(parts[1]);
    // The output is cut from the value itself and not taken from the parts, because it may contain
    // commas. For "+[UL ],04A1,x,y" the cut is at 6 + 4 + 2 = 12, which leaves "x,y".
    e.Output = value.mid(parts[0].size() + parts[1].size() + 2);
    e.Raw.clear(); // the row names the entry anew
}

// The map keys are addresses of text fields inside this object's own s. They are meaningful only
// while refParse works on it, and a copy's maps would still point into the original.
struct RefResult {
    ReaderSettings s;
    // Stays unset until an AUTOREAD line holds a readable truth value.
    std::optional<bool> autoRead;
    // The last text line and the last hexadecimal line of each text: where
    // they agree, the text is the hexadecimal line's bytes.
    std::map<QByteArray *, std::optional<QByteArray>> raw;
    // A malformed line is stored too, as an outer value with an empty inner one, so it replaces an
    // earlier good line here even though the field keeps that line's bytes.
    std::map<QByteArray *, std::optional<std::optional<QByteArray>>> hex;
};

using Setter = std::function<void(RefResult &, int, const QByteArray &)>;

// Maps each upper-case key to the function that applies its value, built once on first use. The
// int is the index from the parentheses, 0 when there is none and -1 when it is malformed. Keys
// without a numbered slot ignore it, so "BAUDRATE(3)=9600" still sets the baud rate.
const std::map<QByteArray, Setter> &refKeys()
{
    static const std::map<QByteArray, Setter> keys = [] {
        std::map<QByteArray, Setter> k;
        auto num = [&](const char *key, qint32 ReaderSettings::*f) {
            // An unreadable value falls back to what the field holds now, which may come from an
            // earlier line and not from the prior settings.
            k[key] = [f](RefResult &r, int, const QByteArray &v) { r.s.*f = refField(v).value_or(r.s.*f); };
        };
        auto flag = [&](const char *key, bool ReaderSettings::*f) {
            k[key] = [f](RefResult &r, int, const QByteArray &v) { r.s.*f = refTruth(v).value_or(r.s.*f); };
        };
        auto text = [&](const char *key, QByteArray ReaderSettings::*f) {
            // A text is taken exactly as it stands, blanks included. It is also noted under the
            // field's address, so that refParse can compare it with the hexadecimal line once all
            // lines are read.
            k[key] = [f](RefResult &r, int, const QByteArray &v) {
                r.s.*f = v;
                r.raw[&(r.s.*f)] = v;
            };
            k[QByteArray(key) + "HEX"] = [f](RefResult &r, int, const QByteArray &v) {
                const std::optional<QByteArray> bytes = refHex(v);
                r.s.*f = bytes.value_or(r.s.*f);
                r.hex[&(r.s.*f)] = bytes;
            };
        };
        num("BAUDRATE", &ReaderSettings::Baudrate);
        num("LANGUAGE", &ReaderSettings::Language);
        num("TAGFREQUENCY", &ReaderSettings::TagFrequency);
        num("USBINTERFACE", &ReaderSettings::UsbInterface);
        num("CARDIDNUMERICSYSTEM", &ReaderSettings::CardNumericSys);
        num("CARDIDNUMERICSEQUENCE", &ReaderSettings::CardNumericSeq);
        num("EMCARDIDNUMERICSEQUENCE", &ReaderSettings::EMCardNumericSeq);
        num("DELIMITER", &ReaderSettings::Delimiter);
        flag("KEYBOARDOUTPUT", &ReaderSettings::KeyboardOutput);
        flag("BUZZERENABLED", &ReaderSettings::BuzzerEnabled);
        flag("DISPLAYCARDTYPE", &ReaderSettings::DisplayCardType);
        flag("CARDSNCONVERT", &ReaderSettings::CardConvert);
        flag("USERIGHTKEYPAD", &ReaderSettings::UseRightKeypad);
        flag("IDWITHOUTLEADINGZEROS", &ReaderSettings::IDWithoutLeadingZeros);
        text("PREFIX", &ReaderSettings::Prefix);
        text("POSTFIX", &ReaderSettings::Postfix);
        text("ONREMOVE", &ReaderSettings::OnRemove);
        k["AUTOREAD"] = [](RefResult &r, int, const QByteArray &v) {
            if (const std::optional<bool> b = refTruth(v))
                r.autoRead = b;
        };
        k["FILTER_START"] = [](RefResult &r, int n, const QByteArray &v) {
            // The slots are numbered from 1 in the file. The lower bound also drops a key without
            // an index (0) and one with a malformed index (-1).
            if (n >= 1 && n <= 10)
                r.s.CardFilter[n - 1].Start = refField(v).value_or(r.s.CardFilter[n - 1].Start);
        };
        k["FILTER_LENGTH"] = [](RefResult &r, int n, const QByteArray &v) {
            if (n >= 1 && n <= 10)
                r.s.CardFilter[n - 1].Length = refField(v).value_or(r.s.CardFilter[n - 1].Length);
        };
        k["CONVERT"] = [](RefResult &r, int n, const QByteArray &v) {
            if (n >= 1 && n <= 16)
                refConvert(v, r.s.CardInfo[n - 1]);
        };
        // Raw entry bytes count while they are the entry its row names.
        k["CONVERTRAW"] = [](RefResult &r, int n, const QByteArray &v) {
            // Type 255 marks a slot that no CONVERT line has filled, so the row has to come before
            // its raw bytes.
            if (n < 1 || n > 16 || r.s.CardInfo[n - 1].CardType == 255)
                return;
            ConvertEntry &e = r.s.CardInfo[n - 1];
            const std::optional<QByteArray> bytes = refHex(v);
            if (!bytes || bytes->size() != 8)
                return;
            const QByteArray raw = *bytes;
            const int type = quint8(raw[0]) >= 1 && quint8(raw[0]) <= 5 ? quint8(raw[0]) : 240;
            // The number of ID bytes that follow the type byte, for types 1 to 5. Type 240 has
            // none.
            const int idBytes = type == 240 ? 0 : QList<int>{4, 4, 7, 7, 5}[type - 1];
            // The raw bytes must repeat the row's type and ID: 01 DE AD BE EF and three more bytes
            // fit only a type 1 row with the ID "DEADBEEF". For type 240 the compared part is
            // empty, so the row's ID must be blank. The ID is trimmed because the row keeps any
            // padding.
            if (type == e.CardType && raw.mid(1, idBytes).toHex().toUpper() == e.CardID.trimmed().toLatin1())
                e.Raw = raw;
        };
        k["CONVERTHEX"] = [](RefResult &r, int n, const QByteArray &v) {
            if (n >= 1 && n <= 16 && r.s.CardInfo[n - 1].CardType != 255)
                r.s.CardInfo[n - 1].Output = refHex(v).value_or(r.s.CardInfo[n - 1].Output);
        };
        return k;
    }();
    return keys;
}

// Applies the lines in order to a copy of the prior settings, so a later line for the same key
// wins and fields without a valid line keep their prior value. The convert entries are the
// exception: they start empty, and the file alone fills them.
RefResult refParse(const QByteArray &content, const ReaderSettings &prior)
{
    RefResult r{prior, std::nullopt, {}, {}};
    for (ConvertEntry &e : r.s.CardInfo)
        e = ConvertEntry{};
    bool inSection = false;
    for (QByteArray line : refLines(content)) {
        // An overlong line is skipped whole, before any other look at it, so a section header on
        // such a line neither starts nor ends the section. Indentation and a leftover CR count
        // towards the length.
        if (line.size() > kMaxLineLength)
            continue;
        qsizetype indent = 0;
        while (indent < line.size() && (line[indent] == ' ' || line[indent] == '\t'))
            ++indent;
        line.remove(0, indent);
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            // A header needs at least one character between the brackets. "[" and "[]=1" are
            // ignored and do not end the section.
            if (close >= 2) {
                // Any further header ends the reading, even a second "[General]". Sections ahead
                // of the first "[General]" are passed over.
                if (inSection)
                    break;
                inSection = blanksOff(line.mid(1, close - 1)).toUpper() == "GENERAL";
            }
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        // Skips lines without "=" and lines with nothing before it. Blanks between the key and "="
        // are not removed, so "BAUDRATE =1" matches no key.
        if (!inSection || eq < 1)
            continue;
        QByteArray key = line.left(eq).toUpper();
        int n = 0;
        if (key.indexOf('(') >= 1) {
            // The index is read before the key is cut: "CONVERT(3)" gives "3)" and so 3, then the
            // key becomes "CONVERT".
            n = refIndex(key.mid(key.indexOf('(') + 1));
            key.truncate(key.indexOf('('));
        }
        const auto it = refKeys().find(key);
        if (it != refKeys().end())
            it->second(r, n, line.mid(eq + 1));
    }
    // This runs after all lines, so the order of the two lines does not matter where they agree.
    // After PREFIXHEX=410D42 and then PREFIX=AB the field holds "AB"; without its CR the
    // hexadecimal text is the same, so the field becomes "A\rB". Where they differ, the later
    // valid line stands.
    for (const auto &[field, text] : r.raw) {
        const auto hex = r.hex.find(field);
        if (text && hex != r.hex.end() && hex->second && *hex->second
            && QByteArray(**hex->second).replace("\r", "") == *text)
            *field = **hex->second;
    }
    return r;
}

// ---- random records and mutations ----

QByteArray randomBytes(QRandomGenerator &rng, int maxLength, const QByteArray &alphabet = {})
{
    // The length runs from 0 to maxLength inclusive. The bytes may start uninitialized because the
    // loop writes each one; an empty alphabet means all 256 byte values.
    QByteArray b(rng.bounded(maxLength + 1), Qt::Uninitialized);
    for (char &c : b)
        c = alphabet.isEmpty() ? char(rng.bounded(256)) : alphabet[rng.bounded(int(alphabet.size()))];
    return b;
}

// Mostly characters with a meaning in the format, so that random text often looks like line ends,
// headers, indexes or numbers.
const QByteArray kSyntax = "\r\n[]=(),+- .eE0123456789abcXYZ\t";

ReaderSettings randomSettings(QRandomGenerator &rng)
{
    const qint32 numbers[] = {0, 1, 3, 255, 2400, 19200, -1};
    // Three times out of four a number from the list, otherwise any 32-bit value.
    auto number = [&] { return rng.bounded(4) ? numbers[rng.bounded(7)] : qint32(rng.generate()); };
    ReaderSettings s;
    s.ProductName = "fuzz";
    s.Prefix = randomBytes(rng, 20);
    s.Postfix = randomBytes(rng, 20, kSyntax);
    s.OnRemove = randomBytes(rng, 4);
    for (qint32 *f : {&s.Baudrate, &s.Language, &s.TagFrequency, &s.UsbInterface, &s.Delimiter,
                      &s.CardNumericSys, &s.CardNumericSeq, &s.EMCardNumericSeq})
        *f = number();
    for (bool *f : {&s.KeyboardOutput, &s.DisplayCardType, &s.CardConvert, &s.UseRightKeypad,
                    &s.IDWithoutLeadingZeros, &s.BuzzerEnabled})
        *f = rng.bounded(2);
    for (CardFilterPair &p : s.CardFilter)
        p = {number(), number()};
    const qint32 types[] = {1, 2, 3, 4, 5, 240};
    for (ConvertEntry &e : s.CardInfo) {
        // About a third of the slots stay empty, which leaves gaps between the rows.
        if (rng.bounded(3) == 0)
            continue;
        e.CardType = types[rng.bounded(6)];
        e.CardID = QString::fromLatin1(randomBytes(rng, 14, "0123456789ABCDEF"));
        e.Output = randomBytes(rng, 16, rng.bounded(2) ? kSyntax : QByteArray());
        // Now and then the bytes of a type byte no card type has.
        if (e.CardType == 240 && rng.bounded(2)) {
            e.CardID.clear();
            e.Raw = randomBytes(rng, 8, QByteArray());
            e.Raw.resize(8, '\0');
            // Gives 6 to 254, so never one of the types 1 to 5. Such an entry reads back as type
            // 240, whose raw bytes count only with a blank ID and a length of exactly 8; hence the
            // cleared ID and the resize above.
            e.Raw[0] = char(6 + rng.bounded(0xF9));
        }
    }
    return s;
}

// The whole file now and then, otherwise the header and a few of its lines;
// each line keeps its CR.
QList<QByteArray> excerpt(const QList<QByteArray> &lines, QRandomGenerator &rng)
{
    if (rng.bounded(32) == 0)
        return lines;
    // The header comes first because lines outside the section would be ignored. The 2 to 11 lines
    // after it are drawn with repeats and in any order, so raw bytes can also turn up ahead of
    // their row.
    QList<QByteArray> out = {"[General]\r"};
    for (int n = 2 + rng.bounded(10); n > 0; --n)
        out.append(lines[rng.bounded(int(lines.size()))]);
    return out;
}

QByteArray mutated(QList<QByteArray> lines, QRandomGenerator &rng)
{
    // One file in fifty is not derived from a written one at all, just up to 600 random bytes.
    if (rng.bounded(50) == 0)
        return randomBytes(rng, 600, rng.bounded(2) ? kSyntax : QByteArray());
    const int count = 1 + rng.bounded(4);
    for (int m = 0; m < count && !lines.isEmpty(); ++m) {
        const int i = rng.bounded(int(lines.size()));
        QByteArray &line = lines[i];
        // The position is a valid index except in an empty line, where it is 0. That is why case 0
        // checks for an empty line before writing to it.
        const int at = line.isEmpty() ? 0 : rng.bounded(int(line.size()));
        switch (rng.bounded(11)) {
        case 0: if (!line.isEmpty()) line[at] = char(rng.bounded(256)); break;
        case 1: line.insert(at, randomBytes(rng, 8, kSyntax)); break;
        case 2: line.truncate(at); break;                                   // a cut line
        case 3: lines.removeAt(i); break;
        // The line is copied before the insertion, since it is a reference into the list that is
        // about to change.
        case 4: lines.insert(rng.bounded(int(lines.size())), QByteArray(line)); break;
        // Up to 400 nines, far beyond 64 bits at the long end. Without "=" indexOf gives -1, so
        // nothing of the line is kept and the digits replace it whole.
        case 5: line = line.left(line.indexOf('=') + 1) + QByteArray(1 + rng.bounded(400), '9') + "\r"; break;
        case 6: line.replace('=', QByteArray()); break;                     // missing "="
        case 7: lines.insert(i, QList<QByteArray>{"[Other]\r", "[General]\r", " [ gen ]\r", "[\r", "[]=1\r"}
                                    .at(rng.bounded(5))); break;           // stray section
        case 8: line.replace('\r', rng.bounded(2) ? QByteArray() : QByteArray("\r\r")); break;
        case 9: line = rng.bounded(2) ? line.toLower() : line.toUpper(); break;
        // Added to a line that is not empty, this goes past the length limit; an empty line ends
        // up exactly at the limit and is still read.
        case 10: if (rng.bounded(20) == 0) line.insert(at, QByteArray(kMaxLineLength, 'x')); break;
        }
    }
    // The lines still carry their own CR, so joining with LF restores CR LF ends except where a
    // mutation removed the CR.
    QByteArray out = lines.join('\n');
    if (rng.bounded(30) == 0)
        out.replace('\r', QByteArray());  // the whole file with LF line ends
    return out;
}

// A field whose key no longer appears anywhere must keep its prior value,
// whatever the reading rules say about the lines around it.
void checkUntouchedKeys(const QByteArray &content, const ReaderSettings &prior, const ReaderSettings &s)
{
    const QByteArray upper = content.toUpper();
    auto holds = [&](const char *key) {
        // Searches by length, so zero bytes in the content do not end the search. It finds the key
        // anywhere, also inside a longer one: "PREFIX" is found in "PREFIXHEX", which may rightly
        // change the same field.
        return ::memmem(upper.constData(), size_t(upper.size()), key, std::strlen(key)) != nullptr;
    };
    const struct { const char *key; bool same; } fields[] = {
        {"BAUDRATE", s.Baudrate == prior.Baudrate},
        {"LANGUAGE", s.Language == prior.Language},
        {"TAGFREQUENCY", s.TagFrequency == prior.TagFrequency},
        {"USBINTERFACE", s.UsbInterface == prior.UsbInterface},
        {"DELIMITER", s.Delimiter == prior.Delimiter},
        {"KEYBOARDOUTPUT", s.KeyboardOutput == prior.KeyboardOutput},
        {"CARDSNCONVERT", s.CardConvert == prior.CardConvert},
        {"EMCARDIDNUMERICSEQUENCE", s.EMCardNumericSeq == prior.EMCardNumericSeq},
        {"PREFIX", s.Prefix == prior.Prefix},
        {"ONREMOVE", s.OnRemove == prior.OnRemove},
        {"FILTER_START", s.CardFilter[0].Start == prior.CardFilter[0].Start},
    };
    for (const auto &f : fields)
        QVERIFY2(f.same || holds(f.key), f.key);
    // A slot can be filled only through a key with an index, so the search includes the opening
    // parenthesis.
    for (const ConvertEntry &e : s.CardInfo)
        QVERIFY(e.CardType == 255 || holds("CONVERT("));
}

} // namespace

// Runs the parser on written files and on damaged ones, and compares it with the reference. The
// fixed seeds produce the same files on each run, so a reported file number can be reproduced.
class tst_SettingsFileFuzz : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Unmutated files of random records load back as the record they were
    // written from, and the reference agrees: it is a fair judge.
    void randomRecordsRoundTrip()
    {
        QRandomGenerator rng(1);
        for (int i = 0; i < 1000; ++i) {
            const ReaderSettings source = randomSettings(rng);
            const QByteArray text = InfoFileText(source, ConvertRows::Of(source), i % 2);
            // The rows keep their slots, gaps included; IDs come back padded.
            ReaderSettings expected = source;
            // Filled rows are expected with IDs padded to 14 characters, which is also the longest
            // ID randomSettings makes. Empty slots are left alone.
            for (ConvertEntry &e : expected.CardInfo) {
                if (e.CardType != 255)
                    e.CardID = e.CardID.leftJustified(14);
            }
            // The target starts with other random values, so a field that the parser fails to set
            // shows up as a difference.
            ReaderSettings loaded = randomSettings(rng);
            std::optional<bool> autoRead;
            ParseInfoText(text, loaded, &autoRead);
            QCOMPARE(firstDifference(loaded, expected), QString());
            QCOMPARE(autoRead, std::optional<bool>(i % 2));
            QCOMPARE(firstDifference(refParse(text, loaded).s, expected), QString());
        }
    }

    void mutatedFilesMatchTheReference()
    {
        QRandomGenerator rng(20240501);
        // Files are cut from a pool of written ones: most are a few of their
        // lines under the header, which keeps 10^5 files within seconds.
        QVector<QList<QByteArray>> written;
        QVector<ReaderSettings> priors;
        for (int i = 0; i < 256; ++i) {
            const ReaderSettings s = randomSettings(rng);
            // Splitting at LF leaves the CR on each line, which the mutations and the joining rely
            // on.
            written.append(InfoFileText(s, ConvertRows::Of(s), rng.bounded(2)).split('\n'));
            priors.append(randomSettings(rng));
        }
        const int kFiles = 100000;
        for (int i = 0; i < kFiles; ++i) {
            const ReaderSettings &prior = priors[rng.bounded(int(priors.size()))];
            const QByteArray content = mutated(excerpt(written[rng.bounded(int(written.size()))], rng), rng);
            // The parser and the reference start from the same prior settings, so a field that one
            // of them wrongly leaves alone or wrongly sets is noticed.
            ReaderSettings loaded = prior;
            std::optional<bool> autoRead;
            ParseInfoText(content, loaded, &autoRead);
            const RefResult expected = refParse(content, prior);
            const QString diff = firstDifference(loaded, expected.s);
            if (!diff.isEmpty() || autoRead != expected.autoRead)
                QFAIL(qPrintable(QStringLiteral("file %1 differs in %2:\n%3")
                                     .arg(i).arg(diff.isEmpty() ? "AutoRead" : diff,
                                                 QString::fromLatin1(content.toPercentEncoding(" =[]()\r\n,+-")))));
            checkUntouchedKeys(content, prior, loaded);
            // A failed QVERIFY inside checkUntouchedKeys returns only from that function. Without
            // this check the loop would go on with the remaining files.
            if (QTest::currentTestFailed())
                return;
        }
    }
};

QTEST_GUILESS_MAIN(tst_SettingsFileFuzz)
#include "tst_settingsfile_fuzz.moc"
