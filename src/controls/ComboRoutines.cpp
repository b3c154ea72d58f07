// SPDX-License-Identifier: Apache-2.0
#include "controls/ComboRoutines.h"

#include <cmath>

#include <QComboBox>

#include "textenc/ControlNames.h"

namespace {

/// The "none" item of a list that has one.
constexpr qint32 kNoneItemData = 255;

qint32 ItemData(const QComboBox *oCombo, int i)
{
    return oCombo->itemData(i, Qt::UserRole).toInt();
}

} // namespace

void InitASCIIChars(QComboBox *oComboBox, qint16 iChar)
{
    oComboBox->clear();
    for (int code = 0; code < 32; ++code)
        oComboBox->addItem(textenc::controlName(code), code);
    // Adding to an empty combo selects its first item; a picker starts blank.
    oComboBox->setCurrentIndex(iChar >= 0 && iChar < 32 ? iChar : -1);
}

bool SelectCombo(QComboBox *oCombo, qint32 lItemData)
{
    int iNoneItem = -1;
    // The first item that fits by data or by text wins. With 9600 asked for, an item "9600" of
    // data 3 fits by its text, unless an earlier item carries 9600 as data.
    for (int i = 0; i < oCombo->count(); ++i) {
        bool bNumeric = false;
        const double dValue = oCombo->itemText(i).trimmed().toDouble(&bNumeric);
        if (ItemData(oCombo, i) == lItemData || (bNumeric && dValue == lItemData)) {
            oCombo->setCurrentIndex(i);
            return true;
        }
        // Reached only by items that did not match; each hit replaces the one before, which leaves
        // the last.
        if (ItemData(oCombo, i) == kNoneItemData)
            iNoneItem = i;
    }
    if (oCombo->currentIndex() < 0 && iNoneItem >= 0)
        oCombo->setCurrentIndex(iNoneItem);
    // False also when the "none" item was just selected: the number itself was not found.
    return false;
}

bool GetComboItemData(const QComboBox *oCombo, qint32 &lItemData, bool bFromList)
{
    const int i = oCombo->currentIndex();
    if (i < 0 || oCombo->count() == 0)
        return false;
    if (!bFromList) {
        lItemData = ItemData(oCombo, i);
        return true;
    }
    bool bNumeric = false;
    const double dValue = oCombo->itemText(i).trimmed().toDouble(&bNumeric);
    if (!bNumeric || !std::isfinite(dValue) || std::fabs(dValue) > 2147483647.0)
        return false;
    // With the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    lItemData = static_cast<qint32>(std::nearbyint(dValue));
    return true;
}
