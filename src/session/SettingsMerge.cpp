// SPDX-License-Identifier: Apache-2.0
#include "session/SettingsMerge.h"

#include "settingsfile/modInfoFile.h"

namespace SettingsMerge {

bool MergeFile(const QString &szPath, ReaderSettings &settings, QString *pszError, QStringList *pWarnings)
{
    ReaderSettings merged = settings;
    modInfoFile::InfoFileFacts facts;
    QString error;
    if (!modInfoFile::ReadInfoFile(szPath, merged, &facts, &error)) {
        if (pszError)
            *pszError = error;
        return false;
    }
    // Anything but a settings file (an empty file, a program, a UTF-16 text)
    // would otherwise load as "no change" and pass.
    if (!facts.bHasGeneral) {
        if (pszError)
            *pszError = QStringLiteral("%1 has no [General] section; choose a settings file saved by "
                                       "this tool").arg(szPath);
        return false;
    }
    // Loading empties the convert table; a file that holds none leaves the
    // configuration's as it is, like every other key the file leaves out.
    if (!facts.bHasConvertTable)
        merged.CardInfo = settings.CardInfo;
    if (pWarnings) {
        for (const QString &key : facts.UnknownKeys)
            pWarnings->append(QStringLiteral("%1: unknown key \"%2\" ignored").arg(szPath, key));
    }
    settings = merged;
    return true;
}

bool CheckFile(const QString &szPath, QString *pszError, QStringList *pWarnings)
{
    ReaderSettings scratch;
    return MergeFile(szPath, scratch, pszError, pWarnings);
}

} // namespace SettingsMerge
