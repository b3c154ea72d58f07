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

void differ(QVector<SettingDifference> &out, const QString &key, const QString &a, const QString &b)
{
    if (a != b)
        out.append({key, a, b});
}

void compare(const ParameterDescriptor &d, const ReaderSettings &r, const ReaderSettings &f,
             QVector<SettingDifference> &out)
{
    const QString key = QLatin1String(d.FileKey);
    switch (d.Kind) {
    case ParameterKind::Number:
        differ(out, key, QString::number(r.*d.Number), QString::number(f.*d.Number));
        break;
    case ParameterKind::FlagWord:
    case ParameterKind::FlagDigit:
        differ(out, key, word(r.*d.Flag), word(f.*d.Flag));
        break;
    case ParameterKind::Text:
        differ(out, key, quoted(r.*d.Text), quoted(f.*d.Text));
        break;
    case ParameterKind::Filters:
        for (size_t i = 0; i < r.CardFilter.size(); ++i) {
            differ(out, indexed(d.FileKey, i), QString::number(r.CardFilter[i].Start),
                   QString::number(f.CardFilter[i].Start));
            differ(out, indexed(d.HexKey, i), QString::number(r.CardFilter[i].Length),
                   QString::number(f.CardFilter[i].Length));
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

QVector<SettingDifference> Between(const ReaderSettings &reader, const ReaderSettings &file)
{
    QVector<SettingDifference> out;
    for (const ParameterId id : ParameterDescriptors::FileLineOrder())
        compare(ParameterDescriptors::of(id), reader, file, out);
    return out;
}

} // namespace SettingsDiff
