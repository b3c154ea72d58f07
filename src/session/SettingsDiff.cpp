// SPDX-License-Identifier: Apache-2.0
#include "session/SettingsDiff.h"

#include "reader/ParameterDescriptors.h"
#include "textenc/ControlNames.h"

namespace SettingsDiff {
namespace {

QString word(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }
QString quoted(const QByteArray &b) { return QLatin1Char('"') + textenc::bracketed(b) + QLatin1Char('"'); }
QString indexed(const char *szKey, size_t i) { return QStringLiteral("%1(%2)").arg(QLatin1String(szKey)).arg(i + 1); }

QString describe(const ConvertEntry &e)
{
    if (e.CardType == qint32(CardType::Empty))
        return QStringLiteral("(empty)");
    return QStringLiteral("type %1 ID %2 output %3").arg(e.CardType).arg(e.StoredID(), quoted(e.Output));
}

template <typename T> void differ(QVector<SettingDifference> &out, const QString &key, const T &a, const T &b,
                                  QString (*show)(const T &))
{
    // The values are compared, never their forms: two texts may show alike.
    if (a != b)
        out.append({key, show(a), show(b)});
}

QString number(const qint32 &v) { return QString::number(v); }
QString flag(const bool &b) { return word(b); }
QString text(const QByteArray &b) { return quoted(b); }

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
        differ(out, key, r.*d.Flag, f.*d.Flag, flag);
        break;
    case ParameterKind::Text:
        differ(out, key, r.*d.Text, f.*d.Text, text);
        break;
    case ParameterKind::Filters:
        for (size_t i = 0; i < r.CardFilter.size(); ++i) {
            differ(out, indexed(d.FileKey, i), r.CardFilter[i].Start, f.CardFilter[i].Start, number);
            differ(out, indexed(d.HexKey, i), r.CardFilter[i].Length, f.CardFilter[i].Length, number);
        }
        break;
    case ParameterKind::Convert:
        for (size_t i = 0; i < r.CardInfo.size(); ++i) {
            if (r.CardInfo[i] != f.CardInfo[i])
                out.append({indexed(d.FileKey, i), describe(r.CardInfo[i]), describe(f.CardInfo[i])});
        }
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
        if (n < 1 || size_t(n) > into.CardFilter.size())
            break;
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

} // namespace SettingsDiff
