// SPDX-License-Identifier: Apache-2.0
#pragma once
// The folder a reader's configuration is saved into before a write
// overwrites it: one settings file per backup, so `write FILE` puts it back,
// named by the reader's identity, the unit and the time.
#include <QDateTime>
#include <QString>

#include "reader/ReaderSettings.h"

namespace BackupFolder {

/// Creates szFolder when it is missing; false and *pszError when it cannot
/// be created or this user may not create files in it. Run before any
/// reader is touched.
bool Prepare(const QString &szFolder, QString *pszError);

/// A reader's text as part of a file name: letters, digits, ".", "_" and
/// "-" only, no leading "." or "-", at most 40 characters.
QString SafePart(const QString &szText);

/// "Brix7-ROM-K4410-ttyUSB0-20261218T203358.123Z.txt": product, firmware
/// serial, unit and the time in UTC, each cut to letters, digits, ".", "_"
/// and "-", so a reader's text never makes a path or a hidden file. Parts
/// the reader did not give are left out.
QString FileName(const ReaderSettings &settings, const QString &szUnit, const QDateTime &when);

/// Saves settings into szFolder (replaced atomically: a failed save leaves
/// no half file), under FileName() or, when that is taken, with "-2",
/// "-3", ... before the extension. The path, or empty and *pszError.
QString Save(const QString &szFolder, const ReaderSettings &settings, const QString &szUnit,
             const QDateTime &when, QString *pszError);

} // namespace BackupFolder
