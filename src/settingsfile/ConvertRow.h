// SPDX-License-Identifier: Apache-2.0
#pragma once
// One row of the convert-table list as the page shows it: the fixed-width text
// and the row's check box. The settings file stores rows in this form, and the
// window's list shows them; the mapping to and from a record's ConvertEntry
// lives here once, with the card types of CardTypes.
#include <array>
#include <utility>

#include <QString>
#include <QVector>

#include "reader/ReaderSettings.h"

struct ConvertRow {
    ConvertRow() = default;
    ConvertRow(QString szText, bool bChecked, qint32 lSlot = -1, QByteArray bRaw = QByteArray())
        : Text(std::move(szText)), Checked(bChecked), Slot(lSlot), Raw(std::move(bRaw))
    {
    }

    /// Tag (5 characters), space, card ID padded to 14, space, output string;
    /// one character per byte of the output.
    QString Text;
    bool Checked = true;
    /// The table slot (0-15) the row was read from; -1 for a row the user
    /// added. Rows that all keep their slots go back to them, gaps included.
    qint32 Slot = -1;
    /// The entry's raw type and ID bytes (ConvertEntry::Raw), empty when its
    /// type and ID tell them.
    QByteArray Raw;

    /// Character positions (from 0) of the row's parts.
    static constexpr qsizetype kTagWidth = 5;
    static constexpr qsizetype kIdStart = 6;
    static constexpr qsizetype kIdWidth = 14;
    static constexpr qsizetype kOutputStart = 21;

    /// The row that shows an entry: the tag of codes 1-5, ticked; any other
    /// code gets the tag "[?? ]", unticked, so that it reads back as an
    /// unrecognised entry (240) rather than as a card type it is not.
    static ConvertRow FromEntry(const ConvertEntry &entry, qint32 lSlot = -1);
    /// The entry a row stands for: the card type of its tag (240 for any other
    /// beginning), the ID from characters 7-20 with blanks trimmed, the output
    /// from character 22 on; the raw bytes while they still fit type and ID.
    ConvertEntry ToEntry() const;

    bool operator==(const ConvertRow &o) const
    {
        return Text == o.Text && Checked == o.Checked && Slot == o.Slot && Raw == o.Raw;
    }
    bool operator!=(const ConvertRow &o) const { return !(*this == o); }
};

namespace ConvertRows {

/// The rows that show a record's table, each with its slot: empty slots
/// (code 255) skipped.
QVector<ConvertRow> Of(const ReaderSettings &settings);
/// Whether every row keeps a slot of its own, in rising order: then each
/// goes back to its slot, else the rows fill the slots from the first.
bool KeepSlots(const QVector<ConvertRow> &rows);
/// The slot (0-15) row lIndex of rows goes to.
qint32 SlotOf(const QVector<ConvertRow> &rows, qsizetype lIndex);
/// The sixteen entries the rows stand for, each in the slot SlotOf gives;
/// the other slots are empty. Rows beyond sixteen are not taken.
std::array<ConvertEntry, 16> EntriesOf(const QVector<ConvertRow> &rows);

} // namespace ConvertRows
