// SPDX-License-Identifier: Apache-2.0
#include "transport/PortIdentity.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>

#include <libudev.h>

namespace PortIdentity {

namespace {

// Builds the identity of a port's device from a map of udev properties. Of resolves a link to its
// node, gets the map from the installed source or else from UdevProperties, and hands it to
// FromProperties, which does no device access itself. The one piece of shared state is the source
// held here, which SetPropertySource overwrites and Of reads without a lock.
PropertySource &propertySource()
{
    static PropertySource source;
    return source;
}

// The first match in the order of DEVLINKS wins; empty when no link lies under the folder.
QString firstLinkUnder(const QStringList &links, const QString &szFolder)
{
    for (const QString &szLink : links)
        if (szLink.startsWith(szFolder))
            return szLink;
    return QString();
}

QMap<QString, QString> propertiesOf(struct udev_device *device)
{
    QMap<QString, QString> properties;
    struct udev_list_entry *entry = nullptr;
    // The names and values belong to the device, so they are copied into the map before the caller
    // releases it.
    udev_list_entry_foreach(entry, udev_device_get_properties_list_entry(device))
        properties.insert(QString::fromLocal8Bit(udev_list_entry_get_name(entry)),
                          QString::fromLocal8Bit(udev_list_entry_get_value(entry)));
    // Without udevd (a container) or on a hidraw node the USB identifiers
    // are not among the node's properties: the USB device's own attributes
    // stand in. The parent belongs to its child: it is not unreferenced on
    // its own.
    struct udev_device *usb = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
    const std::pair<const char *, const char *> fallbacks[] = {{"ID_SERIAL_SHORT", "serial"},
                                                               {"ID_VENDOR_ID", "idVendor"}};
    for (const auto &[szProperty, szAttribute] : fallbacks) {
        const char *szValue = usb ? udev_device_get_sysattr_value(usb, szAttribute) : nullptr;
        // A property udev already holds is kept, even when the attribute differs.
        if (szValue && !properties.contains(QLatin1String(szProperty)))
            properties.insert(QLatin1String(szProperty), QString::fromLocal8Bit(szValue));
    }
    return properties;
}

} // namespace

Identity FromProperties(const QString &szNode, const QMap<QString, QString> &properties)
{
    Identity id;
    id.szDevice = szNode;
    // The second name counts only when the first key is absent; a first key with an empty value
    // still wins.
    id.szUsbSerial = properties.value(QStringLiteral("ID_SERIAL_SHORT"),
                                      properties.value(QStringLiteral("ID_USB_SERIAL_SHORT")));
    // The text is hexadecimal without a prefix: "2b17" becomes 0x2B17. A missing or unreadable one
    // becomes 0.
    id.dwVendorID = properties.value(QStringLiteral("ID_VENDOR_ID"), properties.value(QStringLiteral("ID_USB_VENDOR_ID")))
                        .toUInt(nullptr, 16);
    const QStringList links = properties.value(QStringLiteral("DEVLINKS")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    id.szById = firstLinkUnder(links, QStringLiteral("/dev/serial/by-id/"));
    id.szByPath = firstLinkUnder(links, QStringLiteral("/dev/serial/by-path/"));
    return id;
}

QMap<QString, QString> UdevProperties(const QString &szNode)
{
    struct stat st {};
    // The lookup below goes by character device number, so a missing path or a regular file ends
    // here. st_rdev is the number of the device itself; st_dev would be that of the file system
    // holding the node.
    if (::stat(QFile::encodeName(szNode).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return {};
    struct udev *udev = udev_new();
    if (!udev)
        return {};
    QMap<QString, QString> properties;
    if (struct udev_device *device = udev_device_new_from_devnum(udev, 'c', st.st_rdev)) {
        properties = propertiesOf(device);
        udev_device_unref(device);
    }
    udev_unref(udev);
    return properties;
}

Identity Of(const QString &szNode)
{
    if (szNode.isEmpty())
        return Identity();
    // A link (/dev/serial/by-id/...) names the node it points to.
    const QString szCanonical = QFileInfo(szNode).canonicalFilePath();
    // The canonical path is empty when nothing exists at szNode; the name as given then stands in,
    // so szDevice is still filled.
    const QString szDevice = szCanonical.isEmpty() ? szNode : szCanonical;
    const PropertySource &source = propertySource();
    // An empty std::function tests false, which is how clearing the source brings udev back.
    return FromProperties(szDevice, source ? source(szDevice) : UdevProperties(szDevice));
}

void SetPropertySource(PropertySource source)
{
    propertySource() = std::move(source);
}

} // namespace PortIdentity
