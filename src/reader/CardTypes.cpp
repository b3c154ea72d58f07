// SPDX-License-Identifier: Apache-2.0
#include "reader/CardTypes.h"

namespace CardTypes {

// Holds the fixed table of card types and the lookups over it: by code, by exact tag, and by the
// tag that opens a row. The lookups return pointers into that one static table, so callers share
// its rows and must not delete them.
const std::array<CardTypeInfo, 5> &all()
{
    static const std::array<CardTypeInfo, 5> kTypes{{
        {1, "[1K ]", "Mifare 1K", 8, 10},
        {2, "[4K ]", "Mifare 4K", 8, 10},
        {3, "[UL ]", "UltraLight", 14, 18},
        {4, "[DSF]", "DESFire", 14, 18},
        {5, "[EM ]", "EM125K", 10, 14},
    }};
    return kTypes;
}

const CardTypeInfo *byCode(qint32 lCode)
{
    // Code 3 reads index 2, so the rows must stay in code order without gaps.
    return lCode >= 1 && lCode <= 5 ? &all()[lCode - 1] : nullptr;
}

const CardTypeInfo *byTag(QStringView szTag)
{
    for (const CardTypeInfo &t : all()) {
        if (szTag.compare(QLatin1String(t.Tag), Qt::CaseInsensitive) == 0)
            return &t;
    }
    return nullptr;
}

const CardTypeInfo *startingRow(QStringView szRow)
{
    for (const CardTypeInfo &t : all()) {
        if (szRow.startsWith(QLatin1String(t.Tag), Qt::CaseInsensitive))
            return &t;
    }
    return nullptr;
}

QString tagOf(qint32 lCode)
{
    const CardTypeInfo *t = byCode(lCode);
    return QLatin1String(t ? t->Tag : "[?? ]");
}

} // namespace CardTypes
