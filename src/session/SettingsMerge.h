// SPDX-License-Identifier: Apache-2.0
#pragma once
// The one way a settings file is laid over a configuration, for every door:
// the window's Open and Default, and the command line's write, diff,
// defaults and provision. Keys the file leaves out keep the configuration's
// values, the convert table included; a file that is not a settings file,
// or breaks a parameter's rule anywhere, changes nothing at all.
#include <optional>

#include <QString>
#include <QStringList>

#include "reader/ReaderSettings.h"

namespace SettingsMerge {

/// Loads szPath on top of settings. Fails, leaving settings untouched and
/// *pszError set, when the file cannot be read, has no "[General]" section
/// ("FILE has no [General] section"), or holds a fault the file's reader
/// reports: then *pszError holds one line per fault, "FILE:5: Language=abc:
/// not a whole number; ...", and last "FILE is not loaded, nothing was
/// changed; ...". Each warning of the reader (an unknown key, a line
/// ignored, a value no choice offers) adds a line "FILE:LINE: ..." to
/// *pWarnings. *pAutoRead gets the file's "AutoRead=" value, if it has one.
bool MergeFile(const QString &szPath, ReaderSettings &settings, QString *pszError,
               QStringList *pWarnings = nullptr, std::optional<bool> *pAutoRead = nullptr);

/// MergeFile onto a scratch record: whether the file is a settings file at
/// all, before any port is touched.
bool CheckFile(const QString &szPath, QString *pszError, QStringList *pWarnings = nullptr);

} // namespace SettingsMerge
