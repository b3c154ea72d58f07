// SPDX-License-Identifier: Apache-2.0
#pragma once
// The one rule for what a parameter may hold, beside its descriptor, and
// the one reading of each kind of value: the settings file's reader applies
// them to each line (naming key and line), set to the value typed, and the
// value check the rule to a whole record before anything is written. What
// the rule refuses would otherwise be cut, wrapped or zero-filled on its way
// into the registers without a word; what the readings refuse would be
// guessed from a part ("3abc" as 3, "Ture" as False).
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include "reader/ParameterDescriptors.h"

namespace ParameterRules {

/// Bytes a text parameter (prefix, postfix, on-remove text, convert output)
/// can hold: its register field.
constexpr qsizetype kMaxTextBytes = 16;

// The strict readings of a value, one per kind, the same wherever a value
// comes from (a settings file, set). Each gives an empty text and the value,
// or why the text is no value of its kind; nothing is guessed from a part.

/// A whole number: optional blanks, an optional sign, then decimal digits or
/// "0x" and hexadecimal digits, then optional blanks; nothing else. Blanks
/// are spaces and tabs.
QString ParseNumber(QByteArrayView value, qint64 *plValue);
/// A switch: True / False, yes / no, on / off in any letter case, or a
/// number as ParseNumber reads it (0 is off); blanks around it allowed.
QString ParseFlag(QByteArrayView value, bool *pbValue);
/// Hexadecimal bytes: two digits of either case per byte, blanks allowed
/// between the bytes and around them ("0D 0A", "0d0a"); nothing else.
QString ParseHexBytes(QByteArrayView value, QByteArray *pBytes);

/// Empty when lValue fits the descriptor's range, otherwise why not:
/// "out of range, the register holds 0-255"; a baud rate the register has
/// no code for would be stored as 19200: "the reader stores only 2400,...".
QString NumberProblem(const ParameterDescriptor &d, qint64 lValue);
/// Empty when the value fits a 32-bit field (the filters' fields).
QString FieldProblem(qint64 lValue);
/// Empty when filter lIndex (0-9) is as the reader uses it: the tool's
/// normalisation leaves it unchanged. Otherwise what the reader would take
/// instead: "outside the ID's 8 digits; the reader would take Start 1, Length 8".
QString FilterProblem(qint32 lIndex, const CardFilterPair &pair);
/// Empty when text fits a text parameter: at most 16 bytes, and no 0x00 or
/// 0xFF byte, which end a text in the reader's registers.
QString TextProblem(const QByteArray &text);
/// Empty when a card tag of a convert row is known: one of the five types'
/// or "[?? ]", which the writer gives an entry of no known type.
bool IsKnownTag(QStringView szTag);
/// Empty when szId (blanks trimmed) is a card ID of the type: exactly its
/// number of hexadecimal digits. Codes outside 1-5 hold no ID to check.
QString CardIdProblem(qint32 lCardType, const QString &szId);

} // namespace ParameterRules
