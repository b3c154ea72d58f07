// SPDX-License-Identifier: Apache-2.0
#include "textenc/Latin1.h"

namespace textenc {

// Converts between text and bytes by delegating both directions to Qt's Latin-1 functions.
QByteArray toBytes(const QString &text) { return text.toLatin1(); }

QString fromBytes(const QByteArray &bytes) { return QString::fromLatin1(bytes); }

} // namespace textenc
