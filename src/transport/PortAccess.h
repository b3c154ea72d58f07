// SPDX-License-Identifier: Apache-2.0
#pragma once
// Why a port's device node would not open and what the user can do about it,
// worded once for serial ports and HID devices alike.
#include <QString>

namespace PortAccess {

/// What the component that tried to open the node saw.
enum class Failure {
    NotFound, ///< the device is not there
    InUse,    ///< the device refused a second user
    Other     ///< anything else; its own words go in szDetail
};

/// One line for the log, starting with szPort (the port as the user knows
/// it, e.g. "COM3 (/dev/ttyUSB0)"). The node's presence, access and mode
/// bits decide between a missing device, a permission problem (with the fix
/// PermissionHint gives) and the opener's own failure.
QString OpenFailure(const QString &szPort, const QString &szNode, Failure failure,
                    const QString &szDetail = QString());

/// USB vendor of the reader and its interface modules, which the udev rule
/// 70-brix.rules matches.
constexpr quint32 kReaderVendorID = 0x2B17;

/// The fix for a node the user may not open: the group to join when the
/// group may read and write it and is not root's; else the udev rule when
/// the node is a Brix USB device (bReaderDevice), which the rule matches;
/// else an administrator.
QString PermissionHint(const QString &szNode, quint32 dwMode, quint32 dwGroupID,
                       const QString &szGroup, bool bReaderDevice);

/// The name of a group, or its number when it has none.
QString GroupName(quint32 dwGroupID);

/// Whether another program keeps szNode from us as the serial transport
/// would find it: the node refuses a second user (TIOCEXCL), or another
/// open file holds its flock. false when it opens and locks, or when it
/// does not open for any other reason.
bool IsHeldElsewhere(const QString &szNode);

/// The lock file the serial port's open consults for szNode, as the serial
/// library names it ("LCK..ttyUSB0", "LCK..pts_3"): in the first of the lock
/// folders that holds it or may take it. Empty when no folder would do.
QString SerialLockPath(const QString &szNode);

/// A lock file that names no owner (empty, and untouched for more than a
/// second) is left by a program killed between creating it and writing its
/// pid; the serial library would call the port busy for half a minute.
/// Removes such a lock file of szNode and returns its path; else empty.
QString ClearOwnerlessLock(const QString &szNode);

} // namespace PortAccess
