// SPDX-License-Identifier: Apache-2.0
#include "session/BackupFolder.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "settingsfile/ConvertRow.h"
#include "settingsfile/modInfoFile.h"

namespace {

/// Longest part taken from a reader's text: a name stays readable and far
/// below any file system's limit.
constexpr qsizetype kMaxPart = 40;

} // namespace

namespace BackupFolder {

QString SafePart(const QString &szText)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]+"));
    static const QRegularExpression leading(QStringLiteral("^[.-]+"));
    // A run of other characters becomes one underscore: "../Brix 7" turns into ".._Brix_7", and
    // removing the leading dots leaves "_Brix_7".
    QString part = QString(szText).replace(unsafe, QStringLiteral("_"));
    // The cut comes last, so removed leading characters don't use up the 40. A text such as "..."
    // ends up empty, which FileName relies on to leave the part out.
    return part.remove(leading).left(kMaxPart);
}

bool Prepare(const QString &szFolder, QString *pszError)
{
    const QFileInfo info(szFolder);
    if (info.exists() && !info.isDir()) {
        *pszError = QStringLiteral("the backup folder \"%1\" is a file; give a folder after --backup").arg(szFolder);
        return false;
    }
    // mkpath also succeeds when the folder is already there, so this alone says nothing about
    // write permission.
    if (!QDir().mkpath(szFolder)) {
        *pszError = QStringLiteral("cannot create the backup folder \"%1\"; choose a folder you may write to")
                        .arg(szFolder);
        return false;
    }
    // Creating a file in a folder needs both write and search permission on it, hence the two
    // flags together.
    if (::access(QFile::encodeName(szFolder).constData(), W_OK | X_OK) != 0) {
        *pszError = QStringLiteral("cannot create files in the backup folder \"%1\": %2; choose another folder")
                        .arg(szFolder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

QString FileName(const ReaderSettings &settings, const QString &szUnit, const QDateTime &when)
{
    QStringList parts;
    for (const QString &text : {settings.ProductName, settings.ROMSN, szUnit}) {
        const QString part = SafePart(text);
        if (!part.isEmpty())
            parts << part;
    }
    // With no usable identity the name would be a bare time stamp, so a fixed word takes the front
    // place.
    if (parts.isEmpty())
        parts << QStringLiteral("reader");
    // The fields have a fixed width and run from year to millisecond, so one reader's backups sort
    // by time when listed by name.
    parts << when.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
    return parts.join(QLatin1Char('-')) + QStringLiteral(".txt");
}

QString Save(const QString &szFolder, const ReaderSettings &settings, const QString &szUnit,
             const QDateTime &when, QString *pszError)
{
    // Checks again even if the caller ran Prepare earlier, since the folder may have gone in the
    // meantime.
    if (!Prepare(szFolder, pszError))
        return QString();
    const QDir folder(szFolder);
    const QString szName = FileName(settings, szUnit, when);
    QString szPath = folder.filePath(szName);
    // chopped(4) takes off ".txt", so "a.txt" is followed by "a-2.txt", then "a-3.txt". The name
    // holds no percent sign after SafePart, so the second arg can only fill the number.
    for (int i = 2; QFileInfo::exists(szPath); ++i)
        szPath = folder.filePath(QStringLiteral("%1-%2.txt").arg(szName.chopped(4)).arg(i));
    if (!modInfoFile::SaveInfoFile(szPath, settings, ConvertRows::Of(settings), false, pszError))
        return QString();
    return szPath;
}

} // namespace BackupFolder
