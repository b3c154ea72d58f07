// SPDX-License-Identifier: Apache-2.0
#include "cli/CliOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

enum class Kind { Regular, InPlace, Directory, Socket };

/// What szPath is once symlinks are followed; a path that does not exist yet
/// will be a regular file.
Kind kindOf(const QString &szPath)
{
    struct stat st {};
    if (::stat(QFile::encodeName(szPath).constData(), &st) != 0)
        return Kind::Regular;
    if (S_ISDIR(st.st_mode))
        return Kind::Directory;
    if (S_ISSOCK(st.st_mode))
        return Kind::Socket;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode))
        return Kind::InPlace;
    return Kind::Regular;
}

bool saveAtomically(const QString &szPath, const QByteArray &bytes, QString *pszError)
{
    QSaveFile file(szPath);
    // A failure of the last flush is not reported by commit() itself.
    bool bOk = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
    QString szReason = file.errorString();
    if (bOk) {
        bOk = file.commit();
        szReason = file.errorString();
    }
    if (!bOk)
        *pszError = QStringLiteral("cannot save \"%1\": %2; the previous file is unchanged, "
                                   "free some disk space or choose another folder")
                        .arg(szPath, szReason);
    return bOk;
}

/// Writes all of bytes to a non-blocking fd, waiting for room as needed. A
/// signal (Ctrl-C) ends the wait: the write fails instead of being retried.
bool writeAll(int fd, const QByteArray &bytes, QString *pszReason)
{
    qsizetype lDone = 0;
    while (lDone < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + lDone, static_cast<size_t>(bytes.size() - lDone));
        if (n > 0) {
            lDone += n;
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            pollfd pfd{fd, POLLOUT, 0};
            if (::poll(&pfd, 1, -1) >= 0)
                continue;
        }
        *pszReason = errno == EINTR ? QStringLiteral("interrupted") : QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

/// A device or a FIFO takes the bytes where it is: replacing it with a file
/// would break whatever else uses the node. It is opened non-blocking, so a
/// FIFO that nobody reads fails at once instead of hanging.
bool writeInPlace(const QString &szPath, const QByteArray &bytes, QString *pszError)
{
    const int fd = ::open(QFile::encodeName(szPath).constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *pszError = errno == ENXIO
                        ? QStringLiteral("nothing is reading the FIFO \"%1\"; start its reader first").arg(szPath)
                        : QStringLiteral("cannot write to \"%1\": %2").arg(szPath, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    QString szReason;
    const bool bOk = writeAll(fd, bytes, &szReason);
    ::close(fd);
    if (!bOk)
        *pszError = QStringLiteral("cannot write to \"%1\": %2").arg(szPath, szReason);
    return bOk;
}

/// A new file needs a folder that exists and that this user may write in.
bool folderUsable(const QString &szPath, QString *pszError)
{
    const QFileInfo folder(QFileInfo(szPath).absolutePath());
    if (!folder.isDir()) {
        *pszError = QStringLiteral("the folder \"%1\" does not exist; create it or choose another").arg(folder.filePath());
        return false;
    }
    if (::access(QFile::encodeName(folder.filePath()).constData(), W_OK | X_OK) != 0) {
        *pszError = QStringLiteral("cannot create files in \"%1\": %2; choose another folder")
                        .arg(folder.filePath(), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

} // namespace

bool StdOut::write(const QByteArray &bytes)
{
    errno = 0;
    const bool bOk = std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout)
                         == static_cast<size_t>(bytes.size())
                     && std::fflush(stdout) == 0;
    if (bOk)
        return true;
    if (m_szError.isEmpty())
        m_szError = QString::fromLocal8Bit(std::strerror(errno ? errno : EIO));
    if (m_onFailure)
        m_onFailure();
    return false;
}

bool StdOut::line(const QString &text) { return write(text.toLocal8Bit() + '\n'); }

StdOut &stdOut()
{
    static StdOut out;
    return out;
}

bool OutputFile::Usable(const QString &szPath, QString *pszError)
{
    switch (kindOf(szPath)) {
    case Kind::Regular:
        // Replacing the file writes a new one beside it.
        return folderUsable(szPath, pszError);
    case Kind::InPlace:
        return true;
    case Kind::Directory:
        *pszError = QStringLiteral("\"%1\" is a directory; give a file name after -o").arg(szPath);
        return false;
    case Kind::Socket:
        *pszError = QStringLiteral("\"%1\" is a socket; give a file name after -o, or - for standard output")
                        .arg(szPath);
        return false;
    }
    return false;
}

bool OutputFile::Write(const QString &szPath, const QByteArray &bytes, QString *pszError)
{
    switch (kindOf(szPath)) {
    case Kind::Regular:
        return saveAtomically(szPath, bytes, pszError);
    case Kind::InPlace:
        return writeInPlace(szPath, bytes, pszError);
    case Kind::Directory:
    case Kind::Socket:
        break;
    }
    return Usable(szPath, pszError);
}
