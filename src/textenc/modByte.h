// SPDX-License-Identifier: Apache-2.0
#pragma once
// Byte-string and hexadecimal helpers. A byte string is a QByteArray; text
// for people converts to and from it through textenc::toBytes / fromBytes.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace modByte {

/// Number of bytes of the text in the single-byte code page.
qint32 GetAnsiLength(const QString &szData);

/// The bytes of the text in the single-byte code page.
QByteArray StringToBytes(const QString &szData);

/// Number of elements of an array (0 for an empty one).
qint32 GetArrayCount(const QByteArray &bBuffer);

/// Two upper-case hex digits per byte with szSeparator between bytes.
QString BytesToHex(const QByteArray &bBuffer, const QString &szSeparator = QString());

/// BytesToHex of a byte string.
QString StringToHex(const QByteArray &szData, const QString &szSeparator = QString());

/// Inverse of StringToHex: spaces are dropped, pairs read from the left (a lone
/// last digit is one byte), reading of a pair stops at its first non-hex digit.
QByteArray HexToString(const QString &szHex);

/// Leading hexadecimal digits of text as a number (either case); reading stops
/// at the first character that is not a hex digit; 0 when there is none.
quint32 LeadingHexValue(QStringView text, bool *anyDigit = nullptr);

/// The value of one hexadecimal digit (either case), or -1 for any other byte.
int HexDigitValue(char c);

/// The bytes without the blanks (spaces and tabs) at either end.
QByteArrayView TrimmedBlanks(QByteArrayView v);

} // namespace modByte
