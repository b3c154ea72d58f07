// SPDX-License-Identifier: Apache-2.0
#include "settingsfile/ConvertRow.h"

#include "reader/CardTypes.h"
#include "reader/RegisterCodecs.h"
#include "textenc/Latin1.h"

ConvertRow ConvertRow::FromEntry(const ConvertEntry &entry, qint32 lSlot)
{
    ConvertRow row;
    row.Slot = lSlot;
    row.Raw = entry.Raw;
    // Parts must land on the columns ToEntry cuts at: 5 + 1 + 14 + 1 = 21, kOutputStart. The true
    // argument cuts a longer ID to 14 characters, which keeps the output from shifting.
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
    // A row shorter than these positions gives an empty ID or output.
    entry.CardID = Text.mid(kIdStart, kIdWidth).trimmed();
    entry.Output = textenc::toBytes(Text.mid(kOutputStart));
    entry.Raw = Raw;
    // Needs the type and ID set above: the text may have been edited since Raw was stored.
    RegisterCodecs::dropStaleRaw(entry);
    return entry;
}

namespace ConvertRows {

QVector<ConvertRow> Of(const ReaderSettings &settings)
{
    QVector<ConvertRow> rows;
    for (size_t i = 0; i < settings.CardInfo.size(); ++i) {
        if (settings.CardInfo[i].CardType != qint32(CardType::Empty))
            rows.append(ConvertRow::FromEntry(settings.CardInfo[i], qint32(i)));
    }
    return rows;
}

bool KeepSlots(const QVector<ConvertRow> &rows)
{
    // Starting at -1 makes an added row (Slot -1) fail the test, as a repeated slot does. Slots 0,
    // 2, 5 are kept; with 0, -1, 5 the rows go to 0, 1, 2.
    qint32 lLast = -1;
    for (const ConvertRow &row : rows) {
        if (row.Slot <= lLast || row.Slot >= RegisterCodecs::ConvertEntryCount)
            return false;
        lLast = row.Slot;
    }
    return true;
}

qint32 SlotOf(const QVector<ConvertRow> &rows, qsizetype lIndex)
{
    return KeepSlots(rows) ? rows[lIndex].Slot : qint32(lIndex);
}

std::array<ConvertEntry, 16> EntriesOf(const QVector<ConvertRow> &rows)
{
    std::array<ConvertEntry, 16> entries{};
    // The bound on i also keeps the fallback slot, which is i itself, inside the array.
    for (qsizetype i = 0; i < rows.size() && i < qsizetype(entries.size()); ++i)
        entries[size_t(SlotOf(rows, i))] = rows[i].ToEntry();
    return entries;
}

} // namespace ConvertRows
