// SPDX-License-Identifier: Apache-2.0
#pragma once
// The reader's configuration from just before a Write or a Default, kept as
// a settings file (so Open loads it back) in "backups" in the window's state
// folder, named by the reader's identity and the time. The last kKept stay.
#include <QDateTime>
#include <QString>

#include "reader/ReaderSettings.h"

namespace ReaderBackup {

constexpr int kKept = 20;

QString Folder();
/// The file's name: "Brix7-<serial>-20260102-030405-678.txt".
QString FileName(const ReaderSettings &settings, const QDateTime &when);
/// Saves settings; the path, or empty with *pszError saying why.
QString Save(const ReaderSettings &settings, const QDateTime &when, QString *pszError = nullptr);

} // namespace ReaderBackup
