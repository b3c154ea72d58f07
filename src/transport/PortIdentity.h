// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the system knows about a port's device beside what its reader says:
// the USB serial number of the adapter or module, and the stable names udev
// gives it under /dev/serial/by-id and /dev/serial/by-path. Two readers that
// report the same firmware serial are told apart by these. Everything comes
// from the device's udev properties, read through one seam (the property
// source) so that tests can stand in for udev; a pseudo-terminal, which udev
// does not know, has none.
#include <functional>

#include <QMap>
#include <QString>

namespace PortIdentity {

struct Identity {
    QString szDevice;    ///< the device node: "/dev/ttyUSB0"
    QString szUsbSerial; ///< "A1B2C3"; empty when the device tells none
    QString szById;      ///< "/dev/serial/by-id/usb-..."; empty when there is none
    QString szByPath;    ///< "/dev/serial/by-path/pci-...-usb-0:2:1.0-port0"
    quint32 dwVendorID = 0; ///< the USB vendor; 0 for a device that is no USB device
    /// Whether the system knows anything about the device beyond its node.
    bool isKnown() const { return !szUsbSerial.isEmpty() || !szById.isEmpty() || !szByPath.isEmpty(); }
};

/// A device node's udev properties (ID_SERIAL_SHORT, DEVLINKS, ...), empty
/// when udev does not know the node.
using PropertySource = std::function<QMap<QString, QString>(const QString &szNode)>;

/// The identity of a device node (or a link to one) from the property source.
Identity Of(const QString &szNode);
/// The identity the properties describe: the USB serial number from
/// ID_SERIAL_SHORT (ID_USB_SERIAL_SHORT on newer udev), the vendor from
/// ID_VENDOR_ID (ID_USB_VENDOR_ID), the links from DEVLINKS.
Identity FromProperties(const QString &szNode, const QMap<QString, QString> &properties);

/// The properties udev holds for the node; where they name no serial number
/// or vendor (a hidraw node, or no udevd), the USB device's serial and
/// idVendor attributes stand in as ID_SERIAL_SHORT and ID_VENDOR_ID.
QMap<QString, QString> UdevProperties(const QString &szNode);
/// Replaces the property source for the rest of the process; an empty one
/// restores udev. Set it before any port is looked at: lookups on other
/// threads read it unguarded.
void SetPropertySource(PropertySource source);

} // namespace PortIdentity
