// SPDX-License-Identifier: Apache-2.0
#pragma once
// Names of the 32 ASCII control characters and the bracketed display form
// ("<CR>") used wherever raw reader bytes are shown to a person.
#include <QByteArray>
#include <QString>

namespace textenc {

/// Name of a control code 0-31 ("TAB" for 9), empty text for any other code.
QString controlName(int code);

/// Display name of one character code: the table name for 0-31, "(SP)" for 32,
/// the character itself for 33-127, empty text for 128-255.
QString GetASCIIName(quint8 bChar);

/// Bytes as text for a person: control characters as "<NAME>", every other
/// byte as its Latin-1 character.
QString bracketed(const QByteArray &bytes);

} // namespace textenc
