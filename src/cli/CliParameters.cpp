// SPDX-License-Identifier: Apache-2.0
#include "cli/CliParameters.h"

#include <limits>

#include "reader/ParameterRules.h"
#include "session/SettingsDiff.h"
#include "textenc/ByteText.h"
#include "textenc/Latin1.h"

namespace CliParameters {
namespace {

// Entries are numbered from 1 in the text but from 0 in the arrays: key "Convert" with i = 2 gives
// "Convert(3)".
QString indexed(const char *szKey, size_t i) { return QStringLiteral("%1(%2)").arg(QLatin1String(szKey)).arg(i + 1); }

// ParseFlag answers with an error text, so an empty result means success. The text is dropped
// because SetValue words its own message.
bool parseFlag(const QString &szValue, bool *pbValue)
{
    return ParameterRules::ParseFlag(textenc::toBytes(szValue), pbValue).isEmpty();
}

// Parses into 64 bits first, so a number beyond qint32 is refused instead of being cut by the
// cast: 4294967297 would otherwise become 1. *plValue is written only on success.
bool parseNumber(const QString &szValue, qint32 *plValue)
{
    qint64 lValue = 0;
    if (!ParameterRules::ParseNumber(textenc::toBytes(szValue), &lValue).isEmpty()
        || lValue < std::numeric_limits<qint32>::min() || lValue > std::numeric_limits<qint32>::max())
        return false;
    *plValue = qint32(lValue);
    return true;
}

} // namespace

const ParameterDescriptor *Find(const QString &szName)
{
    for (const ParameterDescriptor &d : ParameterDescriptors::all()) {
        if (szName.compare(QLatin1String(d.FileKey), Qt::CaseInsensitive) == 0
            || szName.compare(QLatin1String(d.Name), Qt::CaseInsensitive) == 0)
            return &d;
    }
    return nullptr;
}

// Tables are left out through Settable(), so the list matches what SetValue accepts.
QStringList Names(bool bSettableOnly)
{
    QStringList names;
    for (const ParameterId id : ParameterDescriptors::FileLineOrder()) {
        const ParameterDescriptor &d = ParameterDescriptors::of(id);
        if (!bSettableOnly || Settable(d))
            names << QLatin1String(d.FileKey);
    }
    return names;
}

// d.Kind decides which member pointer of the descriptor may be followed into s. The non-table
// kinds give exactly one line, without the key; AllLines relies on that.
QStringList ValueLines(const ParameterDescriptor &d, const ReaderSettings &s)
{
    switch (d.Kind) {
    case ParameterKind::Number:
        return {QString::number(s.*d.Number)};
    case ParameterKind::FlagWord:
        return {s.*d.Flag ? QStringLiteral("True") : QStringLiteral("False")};
    case ParameterKind::FlagDigit:
        return {s.*d.Flag ? QStringLiteral("1") : QStringLiteral("0")};
    case ParameterKind::Text:
        return {textenc::byteText(s.*d.Text)};
    case ParameterKind::Filters: {
        QStringList lines;
        // Each filter gives two lines with the same number, its start under FileKey and its length
        // under HexKey.
        for (size_t i = 0; i < s.CardFilter.size(); ++i)
            lines << indexed(d.FileKey, i) + QLatin1Char('=') + QString::number(s.CardFilter[i].Start)
                  << indexed(d.HexKey, i) + QLatin1Char('=') + QString::number(s.CardFilter[i].Length);
        return lines;
    }
    case ParameterKind::Convert: {
        QStringList lines;
        for (size_t i = 0; i < s.CardInfo.size(); ++i)
            lines << indexed(d.FileKey, i) + QLatin1Char('=') + SettingsDiff::EntryText(s.CardInfo[i]);
        return lines;
    }
    }
    return {};
}

QStringList AllLines(const ReaderSettings &s)
{
    QStringList lines;
    for (const ParameterId id : ParameterDescriptors::FileLineOrder()) {
        const ParameterDescriptor &d = ParameterDescriptors::of(id);
        const QStringList values = ValueLines(d, s);
        // Table lines already carry their "Key(n)=" prefix from ValueLines, so only single values
        // get the key put in front here.
        if (Settable(d))
            lines << QLatin1String(d.FileKey) + QLatin1Char('=') + values.value(0);
        else
            lines << values;
    }
    return lines;
}

// SetValue's switch refuses the same two kinds, so a new table kind has to be added in both
// places; otherwise AllLines would print only its first entry.
bool Settable(const ParameterDescriptor &d)
{
    return d.Kind != ParameterKind::Filters && d.Kind != ParameterKind::Convert;
}

bool SetValue(const ParameterDescriptor &d, ReaderSettings &s, const QString &szValue, QString *pszError)
{
    const QString key = QLatin1String(d.FileKey);
    switch (d.Kind) {
    case ParameterKind::Number:
        // A refused number leaves the record as it was, since parseNumber stores nothing on
        // failure.
        if (parseNumber(szValue, &(s.*d.Number)))
            return true;
        *pszError = QStringLiteral("%1 takes a whole number, not \"%2\"").arg(key, szValue);
        return false;
    case ParameterKind::FlagWord:
    case ParameterKind::FlagDigit:
        if (parseFlag(szValue, &(s.*d.Flag)))
            return true;
        *pszError = QStringLiteral("%1 takes True or False (yes or no, on or off, 1 or 0), not \"%2\"").arg(key, szValue);
        return false;
    case ParameterKind::Text: {
        QString why;
        // Reads back the notation ValueLines prints through byteText; on failure the decoder's own
        // reason follows the key.
        if (textenc::fromByteText(szValue, &(s.*d.Text), &why))
            return true;
        *pszError = QStringLiteral("%1: %2").arg(key, why);
        return false;
    }
    // Tables leave the switch for the shared refusal below; s is not touched.
    case ParameterKind::Filters:
    case ParameterKind::Convert:
        break;
    }
    *pszError = QStringLiteral("%1 is a table; set it with write FILE").arg(key);
    return false;
}

} // namespace CliParameters
