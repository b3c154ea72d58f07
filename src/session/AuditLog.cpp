// SPDX-License-Identifier: Apache-2.0
#include "session/AuditLog.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "session/AuditRecord.h"

namespace {

QString systemError(int iErrno) { return QString::fromLocal8Bit(std::strerror(iErrno)); }

/// Holds flock(LOCK_EX) for its lifetime: O_APPEND alone keeps writers on a
/// local disk apart, the lock also on a network file system, and it makes
/// the torn-line check and the write one step.
class FileLock
{
public:
    explicit FileLock(int fd) : m_fd(fd)
    {
        int rc;
        do {
            rc = ::flock(m_fd, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        m_bLocked = rc == 0;
    }
    ~FileLock()
    {
        if (m_bLocked)
            ::flock(m_fd, LOCK_UN);
    }

private:
    int m_fd;
    bool m_bLocked = false;
};

} // namespace

AuditLog::~AuditLog()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool AuditLog::open(const QString &szPath, QString *pszError)
{
    const QByteArray path = QFile::encodeName(szPath);
    constexpr int kFlags = O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY;
    // Read access only serves the torn-line check; a log this user may only
    // append to is still a log.
    int fd = ::open(path.constData(), O_RDWR | kFlags, 0644);
    if (fd < 0 && errno == EACCES)
        fd = ::open(path.constData(), O_WRONLY | kFlags, 0644);
    if (fd < 0 && errno == EISDIR) {
        *pszError = QStringLiteral("the log \"%1\" is a directory; give a file name after --log").arg(szPath);
        return false;
    }
    if (fd < 0) {
        *pszError = QStringLiteral("cannot open the log \"%1\": %2; choose a file you may write to")
                        .arg(szPath, systemError(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *pszError = QStringLiteral("the log \"%1\" is not a regular file; give a file name after --log").arg(szPath);
        return false;
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    m_szPath = szPath;
    return true;
}

bool AuditLog::endsInsideLine() const
{
    struct stat st {};
    char last = '\n';
    return ::fstat(m_fd, &st) == 0 && st.st_size > 0 && ::pread(m_fd, &last, 1, st.st_size - 1) == 1
        && last != '\n';
}

bool AuditLog::append(const AuditRecord &record, QString *pszError) const
{
    if (m_fd < 0) {
        *pszError = QStringLiteral("the log is not open");
        return false;
    }
    QByteArray line = record.JsonLine();
    const FileLock lock(m_fd);
    // A record torn by a killed run or a full disk stays a line of its own.
    if (endsInsideLine())
        line.prepend('\n');
    ssize_t n = 0;
    do {
        n = ::write(m_fd, line.constData(), static_cast<size_t>(line.size()));
    } while (n < 0 && errno == EINTR);
    if (n == line.size())
        return true;
    *pszError = QStringLiteral("the record did not reach the log \"%1\" whole: %2; free some disk space")
                    .arg(m_szPath, n < 0 ? systemError(errno) : QStringLiteral("short write"));
    return false;
}
