// SPDX-License-Identifier: Apache-2.0
#pragma once
// The running processes as /proc shows them: who has a device node open or
// locked, and whether a program runs. Without root only this user's processes show
// their open files.
#include <QList>
#include <QString>

namespace ProcessTable {

struct Process {
    qint64 lPid = 0;
    QString szProgram; ///< the executable's name: "minicom", "brix-sim"
};

/// The other processes that have szNode (or the node a link names) open.
QList<Process> Holding(const QString &szNode);
/// The other processes that hold a lock (flock) on szNode, from /proc/locks:
/// of those that have it open, the one that keeps others out.
QList<Process> Locking(const QString &szNode);
/// The processes whose program is szProgram.
QList<Process> Named(const QString &szProgram);

} // namespace ProcessTable
