// SPDX-License-Identifier: Apache-2.0
#include "transport/PortAccess.h"
#include "transport/PortIdentity.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PortAccess {

QString GroupName(quint32 dwGroupID)
{
    if (const struct group *gr = ::getgrgid(dwGroupID))
        return QString::fromLocal8Bit(gr->gr_name);
    return QString::number(dwGroupID);
}

QString PermissionHint(const QString &szNode, quint32 dwMode, quint32 dwGroupID,
                       const QString &szGroup, bool bReaderDevice)
{
    const bool bGroupMayUse = (dwMode & S_IRGRP) && (dwMode & S_IWGRP);
    if (bGroupMayUse && dwGroupID != 0)
        return QStringLiteral("add your user to the group %1 and log in again").arg(szGroup);
    // The rule matches the reader's own USB IDs only: for any other port it
    // would change nothing.
    if (bReaderDevice)
        return QStringLiteral("only root can open %1; install the udev rule 70-brix.rules (see README) "
                              "or ask an administrator")
            .arg(szNode);
    return QStringLiteral("only root can open %1; ask an administrator to give your user access to it")
        .arg(szNode);
}

bool IsHeldElsewhere(const QString &szNode)
{
    // O_NONBLOCK: a modem line does not wait for carrier; O_NOCTTY: the
    // device does not become this process's terminal.
    const int fd = ::open(QFile::encodeName(szNode).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EBUSY;
    const bool bLocked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd); // drops our lock, if we got it
    return bLocked;
}

QString SerialLockPath(const QString &szNode)
{
    // The serial library's own folders, in its order: another folder would
    // name a file it never looks at.
    static const QStringList folders{
        QStringLiteral("/var/lock"),        QStringLiteral("/etc/locks"), QStringLiteral("/var/spool/locks"),
        QStringLiteral("/var/spool/uucp"),  QStringLiteral("/tmp"),       QStringLiteral("/var/tmp"),
        QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock"),
        QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
    QString szName = szNode;
    if (szName.startsWith(QLatin1String("/dev/")))
        szName.remove(0, 5);
    szName.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const QString &szFolder : folders) {
        const QString szFile = szFolder + QStringLiteral("/LCK..") + szName;
        const QFileInfo folder(szFolder);
        if (folder.isReadable() && (QFile::exists(szFile) || folder.isWritable()))
            return szFile;
    }
    return QString();
}

QString ClearOwnerlessLock(const QString &szNode)
{
    const QString szFile = SerialLockPath(szNode);
    if (szFile.isEmpty())
        return QString();
    const QFileInfo lock(szFile);
    // A second is far beyond the time between creating a lock file and
    // writing into it; a younger empty file may be a peer's lock being taken.
    constexpr qint64 kOwnerlessAfterMs = 1000;
    if (!lock.isFile() || lock.size() != 0
        || lock.lastModified().msecsTo(QDateTime::currentDateTime()) <= kOwnerlessAfterMs)
        return QString();
    // The port's own flock still keeps out a peer that took the port over
    // in the same instant.
    return QFile::remove(szFile) ? szFile : QString();
}

QString OpenFailure(const QString &szPort, const QString &szNode, Failure failure,
                    const QString &szDetail)
{
    const QByteArray bNode = QFile::encodeName(szNode);
    struct stat st {};
    const bool bNodeExists = !szNode.isEmpty() && ::stat(bNode.constData(), &st) == 0;
    if (failure == Failure::NotFound || (szNode.startsWith(QLatin1Char('/')) && !bNodeExists))
        return QStringLiteral("%1: no such device; check that the reader is plugged in.").arg(szPort);
    if (bNodeExists && ::access(bNode.constData(), R_OK | W_OK) != 0)
        return QStringLiteral("%1: permission denied; %2.")
            .arg(szPort, PermissionHint(szNode, st.st_mode, st.st_gid, GroupName(st.st_gid),
                                        PortIdentity::Of(szNode).dwVendorID == kReaderVendorID));
    if (failure == Failure::InUse)
        return QStringLiteral("%1: busy: another program has %2 open; close it and try again.")
            .arg(szPort, szNode);
    if (szDetail.isEmpty())
        return QStringLiteral("%1: cannot open the device.").arg(szPort);
    return QStringLiteral("%1: cannot open the device (%2).").arg(szPort, szDetail);
}

} // namespace PortAccess
