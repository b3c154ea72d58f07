// SPDX-License-Identifier: Apache-2.0
#pragma once
// The text form of a byte string on the command line: what get prints, what
// set takes, what diff, the change lines and the audit trail show. Unlike the
// bracketed form of the message view, no two byte strings share a text: a
// literal "<" is written "<<", so it never starts a name, and the bytes a
// terminal would not show (DEL, the C1 codes, the no-break space, the soft
// hyphen) are written by their code.
//
//   bytes 0-31   "<NAME>"  ("<STX>", "<CR>")
//   "<"          "<<"
//   0x7F-0xA0, 0xAD  "<0xHH>"
//   every other byte its Latin-1 character
#include <QByteArray>
#include <QString>

namespace textenc {

/// The text of bytes; distinct byte strings give distinct texts.
QString byteText(const QByteArray &bytes);

/// byteText between double quotes, for a value shown among other words: a
/// quote inside is written "<0x22>", so the closing quote is the last one.
QString quotedByteText(const QByteArray &bytes);

/// The inverse of byteText (and of the inside of quotedByteText): "<NAME>"
/// of a control character (letter case ignored), "<0xHH>" of any byte, "<<"
/// for "<", every other character its Latin-1 byte. False (and *pszError,
/// saying what to write instead) for a "<" that starts none of them, or a
/// character Latin-1 cannot hold.
bool fromByteText(const QString &text, QByteArray *pBytes, QString *pszError = nullptr);

} // namespace textenc
