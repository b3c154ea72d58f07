// SPDX-License-Identifier: Apache-2.0
#include "transport/ProcessTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace ProcessTable {

namespace {

/// The name of pid's program: its first argument's file name, which is not
/// cut at 15 characters as the kernel's own name is.
QString programOf(const QString &szPid)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(szPid));
    if (cmdline.open(QIODevice::ReadOnly)) {
        // Arguments are separated by NUL bytes: "/usr/bin/minicom", NUL, "-D" gives "minicom". A
        // kernel thread has an empty command line and falls through to comm.
        const QByteArray first = cmdline.readAll().split('\0').value(0);
        if (!first.isEmpty())
            return QFileInfo(QFile::decodeName(first)).fileName();
    }
    QFile comm(QStringLiteral("/proc/%1/comm").arg(szPid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed()) : QString();
}

/// Every process but this one that matches.
QList<Process> processesWhere(const std::function<bool(const QString &szPid)> &matches)
{
    QList<Process> found;
    const QString szSelf = QString::number(QCoreApplication::applicationPid());
    // /proc also holds folders that are no process, such as "sys"; the number test below drops
    // them.
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &szPid : pids) {
        bool bNumber = false;
        const qint64 lPid = szPid.toLongLong(&bNumber);
        // The matcher comes last because it may open files for each process it is asked about.
        if (bNumber && szPid != szSelf && matches(szPid))
            found.append({lPid, programOf(szPid)});
    }
    return found;
}

} // namespace

QList<Process> Holding(const QString &szNode)
{
    // The links under /proc/<pid>/fd name the resolved node, so a by-id link has to be resolved
    // before the comparison.
    const QString szCanonical = QFileInfo(szNode).canonicalFilePath();
    const QString szTarget = szCanonical.isEmpty() ? szNode : szCanonical;
    return processesWhere([&szTarget](const QString &szPid) {
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(szPid));
        // Without QDir::System, descriptors that lead to device nodes would be left out of the
        // list. A folder this user may not read gives an empty list, hence no match.
        const QStringList entries = fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &szFd : entries)
            if (QFile::symLinkTarget(fds.filePath(szFd)) == szTarget)
                return true;
        return false;
    });
}

QList<Process> Locking(const QString &szNode)
{
    struct stat st {};
    QFile locks(QStringLiteral("/proc/locks"));
    if (::stat(QFile::encodeName(szNode).constData(), &st) != 0 || !locks.open(QIODevice::ReadOnly))
        return {};
    // "1: FLOCK  ADVISORY  WRITE 2514 00:1b:12 0 EOF": the pid, then the
    // file as its file system's major and minor (hex) and its inode.
    const QString szFile =
        QStringLiteral("%1:%2:%3").arg(major(st.st_dev), 2, 16, QLatin1Char('0')).arg(minor(st.st_dev), 2, 16, QLatin1Char('0')).arg(st.st_ino);
    QStringList pids;
    for (const QByteArray &line : locks.readAll().split('\n')) {
        // Runs of blanks collapse to one, which keeps the field positions fixed: in the example
        // above, field 4 is 2514 and field 5 is 00:1b:12.
        const QList<QByteArray> fields = line.simplified().split(' ');
        // "->" marks a process still waiting for the lock, not one that holds it.
        if (fields.size() > 5 && fields[1] != "->" && QString::fromLatin1(fields[5]) == szFile)
            pids << QString::fromLatin1(fields[4]);
    }
    // Going through the process list supplies the program names, drops owners that have ended and
    // lists a process with several locks once.
    return processesWhere([&pids](const QString &szPid) { return pids.contains(szPid); });
}

QList<Process> Named(const QString &szProgram)
{
    return processesWhere([&szProgram](const QString &szPid) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(szPid));
        // The kernel ends the name with a newline, which must go before the comparison. A process
        // that ended since the listing fails to open and does not match.
        return comm.open(QIODevice::ReadOnly) && QString::fromLocal8Bit(comm.readAll().trimmed()) == szProgram;
    });
}

} // namespace ProcessTable
