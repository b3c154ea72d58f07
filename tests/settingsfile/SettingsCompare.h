// SPDX-License-Identifier: Apache-2.0
#pragma once
// Field-by-field comparison of two records, naming the first field that
// differs so a failing test says what went wrong.
#include <QString>

#include "reader/ReaderSettings.h"

// Compares the two records in a fixed order, the single fields first, then the CardFilter and
// CardInfo arrays, and returns at the first mismatch; an empty string means no listed field
// differs. A field added to ReaderSettings goes unnoticed until it has a BRIX_SAME line here.
inline QString firstDifference(const ReaderSettings &a, const ReaderSettings &b)
{
#define BRIX_SAME(field)                                                                           \
    if (a.field != b.field)                                                                        \
        return QStringLiteral(#field);
    BRIX_SAME(Valid)
    BRIX_SAME(ProductName)
    BRIX_SAME(ROMSN)
    BRIX_SAME(ROMVersion)
    BRIX_SAME(Prefix)
    BRIX_SAME(Postfix)
    BRIX_SAME(OnRemove)
    BRIX_SAME(Baudrate)
    BRIX_SAME(Language)
    BRIX_SAME(TagFrequency)
    BRIX_SAME(UsbInterface)
    BRIX_SAME(Delimiter)
    BRIX_SAME(KeyboardOutput)
    BRIX_SAME(DisplayCardType)
    BRIX_SAME(CardConvert)
    BRIX_SAME(UseRightKeypad)
    BRIX_SAME(CardNumericSys)
    BRIX_SAME(CardNumericSeq)
    BRIX_SAME(EMCardNumericSeq)
    BRIX_SAME(IDWithoutLeadingZeros)
    BRIX_SAME(BuzzerEnabled)
#undef BRIX_SAME
    for (size_t i = 0; i < a.CardFilter.size(); ++i) {
        // The index counts from 0, while the file numbers from 1: CardFilter(2) in a failure is
        // the pair written as Filter_Start(3) and Filter_Length(3).
        if (a.CardFilter[i] != b.CardFilter[i])
            return QStringLiteral("CardFilter(%1)").arg(i);
    }
    for (size_t i = 0; i < a.CardInfo.size(); ++i) {
        if (a.CardInfo[i] != b.CardInfo[i])
            return QStringLiteral("CardInfo(%1)").arg(i);
    }
    return QString();
}
