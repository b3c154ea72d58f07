/*
 * Compares two reader configurations setting by setting and collects those that differ.
 * diffSettings hands each pair of values, with its settings-file key, to a Differ, which appends a
 * row to the result only when the two are unequal. Equal configurations therefore give an empty
 * list, and the rows come out in the order of the calls.
 */
#include "cli/SettingsDiff.h"

#include "textenc/ControlNames.h"

namespace {

// Keeps a reference to the result vector, which must outlive it. In each method a is the reader's
// value and b the file's; the rows are filled by position, so swapping them would swap the two
// columns.
class Differ
{
public:
    explicit Differ(QVector<SettingDifference> &out) : m_out(out) {}

    void number(const QString &key, qint32 a, qint32 b)
    {
        if (a != b)
            m_out.append({key, QString::number(a), QString::number(b)});
    }
    void flag(const QString &key, bool a, bool b)
    {
        if (a != b)
            m_out.append({key, word(a), word(b)});
    }
    void bytes(const QString &key, const QByteArray &a, const QByteArray &b)
    {
        if (a != b)
            m_out.append({key, quoted(a), quoted(b)});
    }
    void entry(const QString &key, const ConvertEntry &a, const ConvertEntry &b)
    {
        // A settings file pads the ID with blanks, which write the same bytes as none.
        const ConvertEntry x = unpadded(a), y = unpadded(b);
        if (x != y)
            m_out.append({key, describe(x), describe(y)});
    }

private:
    static QString word(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }
    // The quotes make an empty string visible as "" and show blanks at either end.
    static QString quoted(const QByteArray &b) { return QLatin1Char('"') + textenc::bracketed(b) + QLatin1Char('"'); }
    static ConvertEntry unpadded(ConvertEntry e)
    {
        // Works on a copy, so the caller's entry keeps its padding; blanks inside the ID stay.
        while (e.CardID.endsWith(QLatin1Char(' ')))
            e.CardID.chop(1);
        return e;
    }
    static QString describe(const ConvertEntry &e)
    {
        if (e.CardType == qint32(CardType::Empty))
            return QStringLiteral("(empty)");
        // The ID and the output go in by one arg() call, so a "%3" inside the ID is not taken for
        // the output's place.
        return QStringLiteral("type %1 ID %2 output %3").arg(e.CardType).arg(e.CardID, quoted(e.Output));
    }

    QVector<SettingDifference> &m_out;
};

// indexed("Filter_Start", 3) gives "Filter_Start(3)".
QString indexed(const char *key, int n) { return QStringLiteral("%1(%2)").arg(QLatin1String(key)).arg(n); }

} // namespace

QVector<SettingDifference> diffSettings(const ReaderSettings &r, const ReaderSettings &f)
{
    QVector<SettingDifference> out;
    Differ d(out);
    d.number(QStringLiteral("Baudrate"), r.Baudrate, f.Baudrate);
    d.number(QStringLiteral("Language"), r.Language, f.Language);
    d.number(QStringLiteral("TagFrequency"), r.TagFrequency, f.TagFrequency);
    d.number(QStringLiteral("UsbInterface"), r.UsbInterface, f.UsbInterface);
    d.flag(QStringLiteral("KeyboardOutput"), r.KeyboardOutput, f.KeyboardOutput);
    d.flag(QStringLiteral("BuzzerEnabled"), r.BuzzerEnabled, f.BuzzerEnabled);
    d.number(QStringLiteral("CardIDNumericSystem"), r.CardNumericSys, f.CardNumericSys);
    d.number(QStringLiteral("CardIDNumericSequence"), r.CardNumericSeq, f.CardNumericSeq);
    d.number(QStringLiteral("EMCardIDNumericSequence"), r.EMCardNumericSeq, f.EMCardNumericSeq);
    // The keys count from 1 while the array counts from 0. The reader's size bounds the loop, so
    // the file's array must be at least as long.
    for (int i = 0; i < int(r.CardFilter.size()); ++i) {
        d.number(indexed("Filter_Start", i + 1), r.CardFilter[i].Start, f.CardFilter[i].Start);
        d.number(indexed("Filter_Length", i + 1), r.CardFilter[i].Length, f.CardFilter[i].Length);
    }
    d.bytes(QStringLiteral("Prefix"), r.Prefix, f.Prefix);
    d.bytes(QStringLiteral("Postfix"), r.Postfix, f.Postfix);
    d.bytes(QStringLiteral("OnRemove"), r.OnRemove, f.OnRemove);
    d.number(QStringLiteral("Delimiter"), r.Delimiter, f.Delimiter);
    d.flag(QStringLiteral("DisplayCardType"), r.DisplayCardType, f.DisplayCardType);
    d.flag(QStringLiteral("CardSNConvert"), r.CardConvert, f.CardConvert);
    d.flag(QStringLiteral("UseRightKeypad"), r.UseRightKeypad, f.UseRightKeypad);
    for (int i = 0; i < int(r.CardInfo.size()); ++i)
        d.entry(indexed("Convert", i + 1), r.CardInfo[i], f.CardInfo[i]);
    d.flag(QStringLiteral("IDWithoutLeadingZeros"), r.IDWithoutLeadingZeros, f.IDWithoutLeadingZeros);
    return out;
}
