// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the reader's identity replies mean. The bulk read, the window's device
// labels and the command line's identity all read them through these.
#include <QString>

namespace ReaderReplies {

/// The version reply, e.g. "ROM-K4410,V1.01R004": true when it splits at ","
/// into exactly two fields, the firmware serial number and the version text.
bool SplitVersion(const QString &szReply, QString &szROMSN, QString &szVersion);

/// The poll reply, comma-separated with the product name first: true when it
/// has at least two fields.
bool ProductName(const QString &szReply, QString &szProduct);

} // namespace ReaderReplies
