// SPDX-License-Identifier: Apache-2.0
#pragma once
// Combo boxes whose items carry a number in Qt::UserRole: fill, select by
// number, read back. An item without data counts as data 0.
#include <QtGlobal>

class QComboBox;

/// Clears oComboBox and adds the 32 control-character names in code order,
/// each with its code as data; selects the item of iChar when it is 0-31,
/// else leaves no item selected.
void InitASCIIChars(QComboBox *oComboBox, qint16 iChar);

/// Selects the first item whose data equals lItemData or whose text is a
/// number equal to it; true when one matched. With no match and no selection
/// the last item of data 255 is selected (the "none" item), and a selection
/// the combo already has stays.
bool SelectCombo(QComboBox *oCombo, qint32 lItemData);

/// The selected item's data, or with bFromList its text read as a number and
/// rounded (halves to even). False, lItemData untouched, when nothing is
/// selected or the text is not a number.
bool GetComboItemData(const QComboBox *oCombo, qint32 &lItemData, bool bFromList = false);
