// SPDX-License-Identifier: Apache-2.0
#include "session/SettingsMerge.h"

#include "settingsfile/modInfoFile.h"

namespace SettingsMerge {
namespace {

bool fail(QString *pszError, const QString &szText)
{
    if (pszError)
        *pszError = szText;
    return false;
}

} // namespace

bool MergeFile(const QString &szPath, ReaderSettings &settings, QString *pszError, QStringList *pWarnings,
               std::optional<bool> *pAutoRead)
{
    ReaderSettings merged = settings;
    modInfoFile::InfoFileFacts facts;
    QString error;
    if (!modInfoFile::ReadInfoFile(szPath, merged, &facts, &error))
        return fail(pszError, error);
    // Anything but a settings file (an empty file, a program, a UTF-16 text)
    // would otherwise load as "no change" and pass, or empty the table.
    if (!facts.bHasGeneral)
        return fail(pszError, QStringLiteral("%1 has no [General] section; choose a settings file saved by "
                                             "this tool").arg(szPath));
    // Loading half a file is the failure a technician cannot see: refuse it
    // whole, each fault on a line of its own and the verdict last.
    if (!facts.Errors.isEmpty()) {
        QStringList lines;
        for (const QString &error : facts.Errors)
            lines << modInfoFile::Located(szPath, error);
        lines << QStringLiteral("%1 is not loaded, nothing was changed; correct the lines above").arg(szPath);
        return fail(pszError, lines.join(QLatin1Char('\n')));
    }
    // Loading empties the convert table; a file that holds none leaves the
    // configuration's as it is, like every other key the file leaves out.
    if (!facts.bHasConvertTable)
        merged.CardInfo = settings.CardInfo;
    if (pWarnings) {
        for (const QString &warning : facts.Warnings)
            pWarnings->append(modInfoFile::Located(szPath, warning));
    }
    if (pAutoRead)
        *pAutoRead = facts.AutoRead;
    settings = merged;
    return true;
}

bool CheckFile(const QString &szPath, QString *pszError, QStringList *pWarnings)
{
    ReaderSettings scratch;
    return MergeFile(szPath, scratch, pszError, pWarnings);
}

} // namespace SettingsMerge
