// SPDX-License-Identifier: Apache-2.0
#pragma once
// Values that no item of a choice list stands for (a register code the pages
// do not offer, a hand-edited settings file). Such a value is shown as a
// marked item "(unknown 7)" that carries it, so that saving the page keeps
// the value instead of replacing it by whatever the list showed before. The
// marked items are dropped before the next fill.
#include <QtGlobal>

class QComboBox;

namespace UnknownChoices {

/// Removes the marked items of oCombo.
void Drop(QComboBox *oCombo);

/// Selects the item of lValue (SelectCombo); when no item stands for it,
/// adds and selects a marked item carrying it. True when an item of the list
/// stood for the value.
bool SelectOrMark(QComboBox *oCombo, qint32 lValue);

/// Whether the item at iIndex is a marked one.
bool IsMarked(const QComboBox *oCombo, int iIndex);

} // namespace UnknownChoices
