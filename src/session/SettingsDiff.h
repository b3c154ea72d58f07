// SPDX-License-Identifier: Apache-2.0
#pragma once
// The parameters whose values differ between two configurations, each named
// by its settings-file key, with both values in a form a person can read.
// Values are compared as the reader stores them; the text forms of byte
// strings (textenc/ByteText.h) never show two different values alike.
// The command line's diff and the provisioning check print it; the window
// can show it before a write.
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QVector>

#include "reader/ReaderSettings.h"

struct SettingDifference {
    QString key;         ///< "Baudrate", "Prefix", "Filter_Start(3)", "Convert(2)"
    QString readerValue; ///< the value in the first record
    QString fileValue;   ///< the value in the second
    /// A text parameter's bytes beside its text form, for records that
    /// carry both (the audit trail, diff --json).
    bool bBytes = false;
    QByteArray readerBytes{};
    QByteArray fileBytes{};
};

namespace SettingsDiff {

/// Every differing parameter, in the order of the settings file's lines.
/// Card IDs compare as stored (trailing blanks of a file do not count);
/// identity fields (Valid, ProductName, ROMSN, ROMVersion) are not compared.
QVector<SettingDifference> Between(const ReaderSettings &reader, const ReaderSettings &file);

/// The value of the parameter a key of Between names, copied from one record
/// into another: what the reader holds once that one change reached it.
void CopyValue(const QString &szKey, const ReaderSettings &from, ReaderSettings &into);

/// A convert entry as the diff shows it: "(empty)", or "type 1 ID 04A3B2C1
/// output "OPEN"", with "bytes HEX" before the output where the entry keeps
/// raw bytes its type and ID do not tell.
QString EntryText(const ConvertEntry &entry);

/// One difference as a JSON object: its key, the two values under the names
/// given, and for a byte string the exact bytes beside each as NAME_hex.
QJsonObject ToJson(const SettingDifference &d, const QString &szFirst, const QString &szSecond);

} // namespace SettingsDiff
