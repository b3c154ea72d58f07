// SPDX-License-Identifier: Apache-2.0
#pragma once
// The card types in their fixed order: code, list tag, name and the number of
// hexadecimal and decimal digits of their ID. The convert table's rows, the settings file,
// the editor's type list and the value checks all read this one table.
#include <array>

#include <QString>
#include <QStringView>
#include <QtGlobal>

struct CardTypeInfo {
    qint32 Code;      ///< 1 Mifare 1K ... 5 EM125K
    const char *Tag;  ///< list tag, five characters: "[1K ]"
    const char *Name; ///< "Mifare 1K"
    qint32 IDDigits;  ///< hexadecimal digits of the card ID
    qint32 DecimalDigits; ///< most decimal digits of the card ID (the decimal filters)
};

namespace CardTypes {

/// Types 1-5 in order; index i holds code i + 1.
const std::array<CardTypeInfo, 5> &all();
/// The type of a code, or nullptr for 240, 255 and any other code.
const CardTypeInfo *byCode(qint32 lCode);
/// The type whose tag equals szTag (letter case ignored), or nullptr.
const CardTypeInfo *byTag(QStringView szTag);
/// The type whose tag begins szRow (letter case ignored), or nullptr.
const CardTypeInfo *startingRow(QStringView szRow);
/// The tag of a code; "[?? ]" for a code outside 1-5.
QString tagOf(qint32 lCode);

} // namespace CardTypes
