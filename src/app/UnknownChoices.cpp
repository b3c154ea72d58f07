// SPDX-License-Identifier: Apache-2.0
#include "app/UnknownChoices.h"

#include <QComboBox>

#include "controls/ComboRoutines.h"

namespace {
// Item role that marks an item added for an unknown value.
constexpr int kMarkedRole = Qt::UserRole + 7;
} // namespace

namespace UnknownChoices {

void Drop(QComboBox *oCombo)
{
    // Goes from the last item down, because a removal shifts the items after it and an upward loop
    // would skip one.
    for (int i = oCombo->count() - 1; i >= 0; --i) {
        if (IsMarked(oCombo, i))
            oCombo->removeItem(i);
    }
}

bool SelectOrMark(QComboBox *oCombo, qint32 lValue)
{
    if (SelectCombo(oCombo, lValue))
        return true;
    oCombo->addItem(QStringLiteral("(unknown %1)").arg(lValue), lValue);
    const int iIndex = oCombo->count() - 1;
    // The mark has a role of its own, so the item's user data stays the plain value, as addItem
    // stored it.
    oCombo->setItemData(iIndex, true, kMarkedRole);
    oCombo->setCurrentIndex(iIndex);
    return false;
}

bool IsMarked(const QComboBox *oCombo, int iIndex)
{
    // An item without the mark yields an invalid QVariant, which toBool() turns into false.
    return oCombo->itemData(iIndex, kMarkedRole).toBool();
}

} // namespace UnknownChoices
