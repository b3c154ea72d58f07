// SPDX-License-Identifier: Apache-2.0
#pragma once
// The single-byte code page of the system is Latin-1: every byte 0-255 maps to
// the character of the same code and back. All text <-> byte conversion for
// the wire and for files goes through these two functions.
#include <QByteArray>
#include <QString>

namespace textenc {

/// Text to bytes, one byte per character. Characters above U+00FF cannot be
/// represented and become '?'.
QByteArray toBytes(const QString &text);

/// Bytes to text, one character per byte; every byte value survives.
QString fromBytes(const QByteArray &bytes);

} // namespace textenc
