// SPDX-License-Identifier: Apache-2.0
#include "app/ReaderBackup.h"

#include <QDir>
#include <QFileInfo>

#include "session/BackupFolder.h"
#include "settingsfile/ConvertRow.h"
#include "settingsfile/modInfoFile.h"

namespace {
// Writes a reader's settings to a time-stamped text file in a folder beside the state file, then
// thins out that folder. Save creates the folder, builds the name and writes the file; old files
// are removed only after the write succeeded, so a failed save costs no earlier backup.
void KeepTheLast(const QDir &folder)
{
    // Names end in the time, so within one reader they sort by age; across
    // readers the file's own time decides.
    const QFileInfoList files = folder.entryInfoList({QStringLiteral("*.txt")}, QDir::Files, QDir::Time);
    // QDir::Time lists the newest first, so with 23 files the indexes 20 to 22, the three oldest,
    // are removed.
    for (qsizetype i = ReaderBackup::kKept; i < files.size(); ++i)
        QFile::remove(files.at(i).absoluteFilePath());
}
} // namespace

namespace ReaderBackup {

QString Folder()
{
    return QFileInfo(modInfoFile::StateFilePath()).absolutePath() + QStringLiteral("/backups");
}

QString FileName(const ReaderSettings &settings, const QDateTime &when)
{
    QStringList parts;
    parts << BackupFolder::SafePart(settings.ProductName.isEmpty() ? QStringLiteral("reader") : settings.ProductName);
    if (!settings.ROMSN.isEmpty())
        parts << BackupFolder::SafePart(settings.ROMSN);
    // The milliseconds keep two saves within the same second from getting the same name.
    parts << when.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    return parts.join(QLatin1Char('-')) + QStringLiteral(".txt");
}

QString Save(const ReaderSettings &settings, const QDateTime &when, QString *pszError)
{
    const QDir folder(Folder());
    if (!QDir().mkpath(folder.path())) {
        if (pszError)
            *pszError = QStringLiteral("Cannot create the folder \"%1\" for the backups.").arg(folder.path());
        return QString();
    }
    const QString szPath = folder.filePath(FileName(settings, when));
    if (!modInfoFile::SaveInfoFile(szPath, settings, ConvertRows::Of(settings), false, pszError))
        return QString();
    KeepTheLast(folder);
    return szPath;
}

} // namespace ReaderBackup
