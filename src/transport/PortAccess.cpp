// SPDX-License-Identifier: Apache-2.0
#include "transport/PortAccess.h"

#include <QFile>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PortAccess {

namespace {

QString groupName(gid_t gid)
{
    if (const struct group *gr = ::getgrgid(gid))
        return QString::fromLocal8Bit(gr->gr_name);
    return QString::number(gid);
}

} // namespace

QString PermissionHint(const QString &szNode, quint32 dwMode, quint32 dwGroupID,
                       const QString &szGroup)
{
    const bool bGroupMayUse = (dwMode & S_IRGRP) && (dwMode & S_IWGRP);
    if (bGroupMayUse && dwGroupID != 0)
        return QStringLiteral("add your user to the group %1 and log in again").arg(szGroup);
    return QStringLiteral("only root can open %1; install the udev rule 70-brix.rules (see README) "
                          "or ask an administrator")
        .arg(szNode);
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
            .arg(szPort, PermissionHint(szNode, st.st_mode, st.st_gid, groupName(st.st_gid)));
    if (failure == Failure::InUse)
        return QStringLiteral("%1: busy: another program has %2 open; close it and try again.")
            .arg(szPort, szNode);
    if (szDetail.isEmpty())
        return QStringLiteral("%1: cannot open the device.").arg(szPort);
    return QStringLiteral("%1: cannot open the device (%2).").arg(szPort, szDetail);
}

} // namespace PortAccess
