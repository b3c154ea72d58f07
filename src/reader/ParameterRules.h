// SPDX-License-Identifier: Apache-2.0
#pragma once
// The one rule for what a parameter may hold, beside its descriptor: the
// settings file's reader applies it to each line (naming key and line), and
// the value check applies it to a whole record before anything is written.
// What the rule refuses would otherwise be cut, wrapped or zero-filled on
// its way into the registers without a word.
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

/// The leading number of a value: an integer read exactly in 64 bits, or a
/// number with a fraction or an exponent rounded to the nearest integer.
struct Integer {
    bool bFound = false;    ///< the value begins with a number
    bool bOverflow = false; ///< ... which does not fit 64 bits
    qint64 lValue = 0;      ///< the number when found and it fits; else 0
    qsizetype lLength = 0;  ///< bytes of the value it took, leading white space included
};
Integer ParseInteger(QByteArrayView value);

/// Empty when lValue fits the descriptor's range, otherwise why not:
/// "out of range, the register holds 0-255".
QString NumberProblem(const ParameterDescriptor &d, qint64 lValue);
/// Empty when the value fits a 32-bit field (the filters' fields).
QString FieldProblem(qint64 lValue);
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
