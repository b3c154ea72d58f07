// SPDX-License-Identifier: Apache-2.0
#pragma once
// A settings file laid over a configuration: what write, diff and
// provisioning do with a user's file. Keys the file leaves out keep the
// configuration's values, the convert table included.
#include <QString>
#include <QStringList>

#include "reader/ReaderSettings.h"

namespace SettingsMerge {

/// Loads szPath on top of settings. Fails, leaving settings untouched and
/// *pszError set, when the file cannot be read or has no "[General]"
/// section ("FILE has no [General] section"). Each key the format does not
/// know adds a line to *pWarnings naming it.
bool MergeFile(const QString &szPath, ReaderSettings &settings, QString *pszError,
               QStringList *pWarnings = nullptr);

/// MergeFile onto a scratch record: whether the file is a settings file at
/// all, before any port is touched.
bool CheckFile(const QString &szPath, QString *pszError, QStringList *pWarnings = nullptr);

} // namespace SettingsMerge
