// SPDX-License-Identifier: Apache-2.0
// Opening, creating and locating settings files.
#include "settingsfile/modInfoFile.h"

#include <cerrno>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace modInfoFile {
namespace {

// Moves settings between disk and memory, with error texts going to an optional string. Saving
// builds the whole text first, writes it through a QSaveFile and commits last, so a failed save
// leaves the old file in place. Loading checks that the path is a regular file, reads it under a
// size limit and only then hands the bytes to the parser, so a failed load never touches the
// caller's record. The remaining functions choose the paths of the state file and the default
// file.
void setError(QString *pszError, const QString &szText)
{
    if (pszError)
        *pszError = szText;
}

QString tooLarge(const QString &szName)
{
    // The limit is shown in KiB: 1048576 / 1024 gives 1024.
    return QStringLiteral("%1 is larger than %2 KiB and cannot be a settings file. "
                          "Choose a settings file.")
        .arg(szName)
        .arg(kMaxFileSize / 1024);
}

// The whole content, refused once it grows past what a settings file can be.
bool readBounded(QIODevice &device, const QString &szName, QByteArray &content, QString *pszError)
{
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = device.read(chunk.data(), chunk.size());
        if (n < 0) {
            setError(pszError, QStringLiteral("Cannot read %1: %2.").arg(szName, device.errorString()));
            return false;
        }
        if (n == 0)
            return true;
        content.append(chunk.constData(), n);
        // Checked after each chunk, so memory use stays within the limit plus one 64 KiB chunk
        // even when the device cannot tell its size. Content of exactly 1048576 bytes passes; one
        // byte more is refused.
        if (content.size() > kMaxFileSize) {
            setError(pszError, tooLarge(szName));
            return false;
        }
    }
}

} // namespace

std::unique_ptr<QFile> OpenFile(const QString &szPath, QString *pszError)
{
    const QFileInfo info(szPath);
    if (szPath.isEmpty() || !info.exists()) {
        setError(pszError, QStringLiteral("The settings file \"%1\" does not exist.").arg(szPath));
        return nullptr;
    }
    // A folder, a pipe or a device is never a settings file, and opening a
    // pipe would wait for a writer.
    if (!info.isFile()) {
        setError(pszError, QStringLiteral("\"%1\" is not a file. Choose a settings file.").arg(szPath));
        return nullptr;
    }
    auto file = std::make_unique<QFile>(szPath);
    if (!file->open(QIODevice::ReadOnly)) {
        setError(pszError, QStringLiteral("Cannot open \"%1\": %2. Check that you may read it.")
                               .arg(szPath, file->errorString()));
        return nullptr;
    }
    return file;
}

// The caller owns the result and must call commit(); destroying it uncommitted discards the new
// data and leaves szPath as it was.
std::unique_ptr<QSaveFile> CreateFile(const QString &szPath, QString *pszError)
{
    auto file = std::make_unique<QSaveFile>(szPath);
    if (szPath.isEmpty() || !file->open(QIODevice::WriteOnly)) {
        setError(pszError, QStringLiteral("Cannot create \"%1\": %2. Choose a folder you may write to.")
                               .arg(szPath, file->errorString()));
        return nullptr;
    }
    return file;
}

bool SaveInfoFile(const QString &szPath, const ReaderSettings &settings,
                  const QVector<ConvertRow> &rows, bool bAutoRead, QString *pszError)
{
    std::unique_ptr<QSaveFile> file = CreateFile(szPath, pszError);
    if (!file)
        return false;
    const QByteArray text = InfoFileText(settings, rows, bAutoRead);
    // commit() replaces the old file only when the data reached the disk; but
    // a failure while flushing its last buffer is not reported by commit()
    // itself, which would put a truncated file in place of the old one.
    bool bOk = file->write(text) == text.size() && file->flush();
    // Taken right after the write and flush, before another call can overwrite errno. It is used
    // only when the file object itself recorded no error.
    const int iErrno = errno;
    QString szReason = file->error() != QFileDevice::NoError ? file->errorString()
                                                             : qt_error_string(iErrno);
    if (bOk) {
        bOk = file->commit();
        szReason = file->errorString();
    }
    // Returning here destroys the file; if commit() was not reached, that drops the temporary
    // data.
    if (!bOk) {
        setError(pszError, QStringLiteral("Cannot save \"%1\": %2. The previous file is unchanged; "
                                          "free some disk space or choose another folder.")
                               .arg(szPath, szReason));
        return false;
    }
    return true;
}

bool OpenInfoFile(QIODevice &device, ReaderSettings &settings, std::optional<bool> *pAutoRead,
                  QString *pszError, bool *pHasConvertTable)
{
    QByteArray content;
    if (!readBounded(device, QStringLiteral("the settings data"), content, pszError))
        return false;
    // The record is first touched here, after the whole device was read, so a read error cannot
    // leave it half filled.
    ParseInfoText(content, settings, pAutoRead, pHasConvertTable);
    return true;
}

bool ReadInfoFile(const QString &szPath, ReaderSettings &settings, InfoFileFacts *pFacts,
                  QString *pszError)
{
    std::unique_ptr<QFile> file = OpenFile(szPath, pszError);
    if (!file)
        return false;
    const QString szName = QLatin1Char('"') + szPath + QLatin1Char('"');
    // Refuses an oversized file before reading any of it. The bounded read below still counts,
    // since the reported size can be wrong or the file can grow meanwhile.
    if (file->size() > kMaxFileSize) {
        setError(pszError, tooLarge(szName));
        return false;
    }
    QByteArray content;
    if (!readBounded(*file, szName, content, pszError))
        return false;
    // The parser fills a local object, so pFacts may be null, and on failure the caller's facts
    // stay as they were.
    InfoFileFacts facts;
    ParseInfoText(content, settings, facts);
    if (pFacts)
        *pFacts = std::move(facts);
    return true;
}

bool OpenInfoFile(const QString &szPath, ReaderSettings &settings, std::optional<bool> *pAutoRead,
                  QString *pszError, bool *pHasConvertTable)
{
    InfoFileFacts facts;
    if (!ReadInfoFile(szPath, settings, &facts, pszError))
        return false;
    // Outputs are set only after a successful read; on false they keep their earlier values.
    if (pAutoRead)
        *pAutoRead = facts.AutoRead;
    if (pHasConvertTable)
        *pHasConvertTable = facts.bHasConvertTable;
    return true;
}

QString StateFilePath()
{
    // completeBaseName() cuts only the last suffix: "tool.v2.exe" gives "tool.v2.ini", and "tool"
    // gives "tool.ini".
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QLatin1Char('/')
           + QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()
           + QLatin1String(".ini");
}

bool SaveStateFile(const ReaderSettings &settings, const QVector<ConvertRow> &rows, bool bAutoRead,
                   QString *pszError)
{
    const QString szPath = StateFilePath();
    const QString szFolder = QFileInfo(szPath).absolutePath();
    // mkpath() also succeeds when the folder already exists, so this runs unchanged on every save.
    if (!QDir().mkpath(szFolder)) {
        setError(pszError, QStringLiteral("Cannot create the folder \"%1\" for the program's state.")
                               .arg(szFolder));
        return false;
    }
    return SaveInfoFile(szPath, settings, rows, bAutoRead, pszError);
}

QString DefaultIniPath()
{
    const QString szBeside = QCoreApplication::applicationDirPath() + QLatin1String("/Default.ini");
    if (QFileInfo(szBeside).isFile())
        return szBeside;
#ifdef BRIX_DATA_DIR
    // BRIX_DATA_DIR must be a string literal, because it is joined to the file name at compile
    // time.
    const QString szInstalled = QStringLiteral(BRIX_DATA_DIR "/Default.ini");
    if (QFileInfo(szInstalled).isFile())
        return szInstalled;
#endif
    return szBeside;
}

} // namespace modInfoFile
