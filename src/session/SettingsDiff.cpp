// SPDX-License-Identifier: Apache-2.0
#include "session/SettingsDiff.h"

#include "reader/ParameterDescriptors.h"
#include "textenc/ByteText.h"
#include "textenc/modByte.h"

namespace SettingsDiff {
namespace {

// Lists where two settings records differ and carries single differences from one record to
// another. Between() walks the parameter descriptors; for each, compare() reaches the values
// through the descriptor's member pointer or, for the filter and convert tables, slot by slot, and
// appends what differs. CopyValue() goes the opposite way, from a key back to the descriptor and
// slot. ToJson() renders one entry. Nothing is kept between calls.
QString word(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }
// Slots count from 0 in the record and from 1 in the key: index 2 of Filter_Start becomes
// "Filter_Start(3)". CopyValue() takes the 1 off again.
QString indexed(const char *szKey, size_t i) { return QStringLiteral("%1(%2)").arg(QLatin1String(szKey)).arg(i + 1); }

// The stored values decide, not their text; show runs only for a pair that differs.
template <typename T, typename Show>
void differ(QVector<SettingDifference> &out, const QString &key, const T &a, const T &b, Show show)
{
    if (a != b)
        out.append({key, show(a), show(b), false, {}, {}});
}

QString number(qint32 l) { return QString::number(l); }

void compare(const ParameterDescriptor &d, const ReaderSettings &r, const ReaderSettings &f,
             QVector<SettingDifference> &out)
{
    const QString key = QLatin1String(d.FileKey);
    switch (d.Kind) {
    case ParameterKind::Number:
        differ(out, key, r.*d.Number, f.*d.Number, number);
        break;
    case ParameterKind::FlagWord:
    case ParameterKind::FlagDigit:
        differ(out, key, r.*d.Flag, f.*d.Flag, word);
        break;
    case ParameterKind::Text:
        // Does not go through differ(), because a text entry also carries both byte strings and
        // sets bBytes, which ToJson() looks at.
        if (r.*d.Text != f.*d.Text)
            out.append({key, textenc::quotedByteText(r.*d.Text), textenc::quotedByteText(f.*d.Text), true,
                        r.*d.Text, f.*d.Text});
        break;
    case ParameterKind::Filters:
        for (size_t i = 0; i < r.CardFilter.size(); ++i) {
            // A filter slot has two keys, FileKey for its start and HexKey for its length, so one
            // slot can add two entries.
            differ(out, indexed(d.FileKey, i), r.CardFilter[i].Start, f.CardFilter[i].Start, number);
            differ(out, indexed(d.HexKey, i), r.CardFilter[i].Length, f.CardFilter[i].Length, number);
        }
        break;
    case ParameterKind::Convert:
        for (size_t i = 0; i < r.CardInfo.size(); ++i)
            differ(out, indexed(d.FileKey, i), r.CardInfo[i], f.CardInfo[i], EntryText);
        break;
    }
}

} // namespace

void CopyValue(const QString &szKey, const ReaderSettings &from, ReaderSettings &into)
{
    const ParameterDescriptor *d = ParameterDescriptors::byFileKey(szKey);
    if (!d)
        return;
    const qsizetype open = szKey.indexOf(QLatin1Char('('));
    // For "Filter_Start(3)" open is 12 and the size 15, so mid(13, 1) gives "3" and n is 3. A key
    // without a parenthesis gives 0, as does text that is no number, and the table cases below
    // refuse 0.
    const int n = open < 0 ? 0 : szKey.mid(open + 1, szKey.size() - open - 2).toInt();
    switch (d->Kind) {
    case ParameterKind::Number:
        into.*d->Number = from.*d->Number;
        break;
    case ParameterKind::FlagWord:
    case ParameterKind::FlagDigit:
        into.*d->Flag = from.*d->Flag;
        break;
    case ParameterKind::Text:
        into.*d->Text = from.*d->Text;
        break;
    case ParameterKind::Filters:
        // n < 1 is tested first, so a negative number never reaches the unsigned cast.
        if (n < 1 || size_t(n) > into.CardFilter.size())
            break;
        // The key's beginning tells which half of the slot to copy; the other half of into stays
        // as it was.
        if (szKey.startsWith(QLatin1String(d->HexKey)))
            into.CardFilter[n - 1].Length = from.CardFilter[n - 1].Length;
        else
            into.CardFilter[n - 1].Start = from.CardFilter[n - 1].Start;
        break;
    case ParameterKind::Convert:
        if (n >= 1 && size_t(n) <= into.CardInfo.size())
            into.CardInfo[n - 1] = from.CardInfo[n - 1];
        break;
    }
}

QVector<SettingDifference> Between(const ReaderSettings &reader, const ReaderSettings &file)
{
    QVector<SettingDifference> out;
    for (const ParameterId id : ParameterDescriptors::FileLineOrder())
        compare(ParameterDescriptors::of(id), reader, file, out);
    return out;
}

QString EntryText(const ConvertEntry &e)
{
    if (e.CardType == qint32(CardType::Empty))
        return QStringLiteral("(empty)");
    QString text = QStringLiteral("type %1 ID %2").arg(e.CardType).arg(e.StoredID());
    if (!e.Raw.isEmpty())
        text += QStringLiteral(" bytes ") + modByte::BytesToHex(e.Raw);
    return text + QStringLiteral(" output ") + textenc::quotedByteText(e.Output);
}

QJsonObject ToJson(const SettingDifference &d, const QString &szFirst, const QString &szSecond)
{
    // szFirst and szSecond must differ from each other and from "key", or one value would replace
    // another in the object.
    QJsonObject o{{"key", d.key}, {szFirst, d.readerValue}, {szSecond, d.fileValue}};
    // The exact bytes beside the text of a byte string.
    if (d.bBytes) {
        // With szFirst "reader", the bytes 02 41 are stored as "reader_hex": "0241".
        o.insert(szFirst + QStringLiteral("_hex"), QString::fromLatin1(d.readerBytes.toHex().toUpper()));
        o.insert(szSecond + QStringLiteral("_hex"), QString::fromLatin1(d.fileBytes.toHex().toUpper()));
    }
    return o;
}

} // namespace SettingsDiff
