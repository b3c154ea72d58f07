// SPDX-License-Identifier: Apache-2.0
#include "cli/CliOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include <QFile>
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

/// A device or a FIFO takes the bytes where it is: replacing it with a file
/// would break whatever else uses the node.
bool writeInPlace(const QString &szPath, const QByteArray &bytes, QString *pszError)
{
    QFile file(szPath);
    const bool bOk = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
                     && file.write(bytes) == bytes.size();
    if (!bOk)
        *pszError = QStringLiteral("cannot write to \"%1\": %2").arg(szPath, file.errorString());
    return bOk;
}

} // namespace

bool StdOut::write(const QByteArray &bytes)
{
    errno = 0;
    const bool bOk = std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout)
                         == static_cast<size_t>(bytes.size())
                     && std::fflush(stdout) == 0;
    if (!bOk && m_szError.isEmpty())
        m_szError = QString::fromLocal8Bit(std::strerror(errno ? errno : EIO));
    return bOk;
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
