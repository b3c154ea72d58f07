// SPDX-License-Identifier: Apache-2.0
#pragma once
// The parameters whose values differ between two configurations, each named
// by its settings-file key, with both values in a form a person can read.
// The command line's diff and the provisioning check print it; the window
// can show it before a write.
#include <QString>
#include <QVector>

#include "reader/ReaderSettings.h"

struct SettingDifference {
    QString key;         ///< "Baudrate", "Prefix", "Filter_Start(3)", "Convert(2)"
    QString readerValue; ///< the value in the first record
    QString fileValue;   ///< the value in the second
};

namespace SettingsDiff {

/// Every differing parameter, in the order of the settings file's lines.
/// Card IDs compare as stored (trailing blanks of a file do not count);
/// identity fields (Valid, ProductName, ROMSN, ROMVersion) are not compared.
QVector<SettingDifference> Between(const ReaderSettings &reader, const ReaderSettings &file);

/// The value of the parameter a key of Between names, copied from one record
/// into another: what the reader holds once that one change reached it.
void CopyValue(const QString &szKey, const ReaderSettings &from, ReaderSettings &into);

} // namespace SettingsDiff
