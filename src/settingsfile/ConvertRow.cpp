// SPDX-License-Identifier: Apache-2.0
#include "settingsfile/ConvertRow.h"

#include "reader/CardTypes.h"
#include "textenc/Latin1.h"

ConvertRow ConvertRow::FromEntry(const ConvertEntry &entry)
{
    ConvertRow row;
    row.Text = CardTypes::tagOf(entry.CardType) + QLatin1Char(' ')
               + entry.CardID.leftJustified(kIdWidth, QLatin1Char(' '), true) + QLatin1Char(' ')
               + textenc::fromBytes(entry.Output);
    row.Checked = CardTypes::byCode(entry.CardType) != nullptr;
    return row;
}

ConvertEntry ConvertRow::ToEntry() const
{
    ConvertEntry entry;
    const CardTypeInfo *type = CardTypes::startingRow(Text);
    entry.CardType = type ? type->Code : qint32(CardType::Unrecognised);
    entry.CardID = Text.mid(kIdStart, kIdWidth).trimmed();
    entry.Output = textenc::toBytes(Text.mid(kOutputStart));
    return entry;
}

namespace ConvertRows {

QVector<ConvertRow> Of(const ReaderSettings &settings)
{
    QVector<ConvertRow> rows;
    for (const ConvertEntry &e : settings.CardInfo) {
        if (e.CardType != qint32(CardType::Empty))
            rows.append(ConvertRow::FromEntry(e));
    }
    return rows;
}

std::array<ConvertEntry, 16> EntriesOf(const QVector<ConvertRow> &rows)
{
    std::array<ConvertEntry, 16> entries{};
    for (qsizetype i = 0; i < rows.size() && i < qsizetype(entries.size()); ++i)
        entries[size_t(i)] = rows[i].ToEntry();
    return entries;
}

} // namespace ConvertRows
