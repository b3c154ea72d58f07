// SPDX-License-Identifier: Apache-2.0
#include "HidapiDoubleRig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

// Reports 1 and 2 in and out, each of wireBytes with the ID (Report Count
// wireBytes - 1 of 8 bits); report 2's output item may be a feature item.
QByteArray channels(int wireBytes, bool controlAsFeature = false)
{
    // The count must fill exactly two hex digits: 64 gives "3f", but 8 gives "7", which needs the
    // padding to "07" or the digits after it would pair up wrongly. It is one byte, so wireBytes
    // may be at most 256.
    const QByteArray count = QByteArray::number(wireBytes - 1, 16).rightJustified(2, '0');
    return QByteArray::fromHex("0600ff0901a101"                         // vendor page, application collection
                               "8501750895" + count + "0901810209019102" // report 1 in and out
                               "850295" + count + "090281020902"         // report 2 in, then out or feature
                               + (controlAsFeature ? "b102" : "9102") + "c0");
}
const QByteArray kUnnumbered = QByteArray::fromHex("0600ff0901a101750895400901810209019102c0");
const QByteArray kKeyboard = QByteArray::fromHex(
    "05010906a101050719e029e71500250175019508810295017508810195057501050819012905910295017503910195067508"
    "150025650507190029658100c0");

QString tabbed(const QStringList &fields) { return fields.join(QLatin1Char('\t')); }

} // namespace

HidapiDoubleRig::HidapiDoubleRig(const QString &root) : m_root(root)
{
    // Writing the configuration here, still without entries, makes the file exist before the first
    // interface is added.
    QDir(m_root).mkpath(QStringLiteral("dev"));
    QDir(m_root).mkpath(QStringLiteral("sys/class/hidraw"));
    writeConfig();
}

QByteArray HidapiDoubleRig::descriptor(Reports reports)
{
    switch (reports) {
    case Reports::Channels: return channels(64);
    case Reports::Channels32: return channels(32);
    case Reports::Channels8: return channels(8);
    case Reports::ControlAsFeature: return channels(64, true);
    case Reports::Unnumbered: return kUnnumbered;
    case Reports::Keyboard: return kKeyboard;
    }
    return {};
}

QString HidapiDoubleRig::addInterface(const QString &usbDevice, int interfaceNumber, Reports reports,
                                      const QString &socket, const QMap<QString, QString> &strings)
{
    // The counter goes up here, before the HID folder's name uses it, so the first interface gets
    // node hidraw0 and a folder ending in ".0001".
    const QString name = QStringLiteral("hidraw%1").arg(m_nextNode++);
    const QString node = QDir(m_root).filePath(QStringLiteral("dev/") + name);
    // An empty file is enough, as the double takes an interface for present by the node's
    // existence.
    QFile nodeFile(node);
    nodeFile.open(QIODevice::WriteOnly);
    nodeFile.close();

    // sys/devices/usb1/<device>/<device>:1.<interface>/0003:2B17:0005.<n>, as
    // the kernel nests them, and the class link to the innermost folder.
    const QString hidFolder = QStringLiteral("sys/devices/usb1/%1/%1:1.%2/0003:2B17:0005.%3")
                                  .arg(usbDevice)
                                  .arg(interfaceNumber)
                                  .arg(m_nextNode, 4, 10, QLatin1Char('0'));
    QDir(m_root).mkpath(hidFolder);
    QFile descriptorFile(QDir(m_root).filePath(hidFolder + QStringLiteral("/report_descriptor")));
    descriptorFile.open(QIODevice::WriteOnly);
    descriptorFile.write(descriptor(reports));
    descriptorFile.close();
    const QString classFolder = QDir(m_root).filePath(QStringLiteral("sys/class/hidraw/") + name);
    QDir().mkpath(classFolder);
    // QFile::link takes the target first: "device" in the class folder points to the HID folder
    // that holds report_descriptor.
    QFile::link(QDir(m_root).filePath(hidFolder), classFolder + QStringLiteral("/device"));

    QStringList fields{QStringLiteral("device"), node, QStringLiteral("interface=%1").arg(interfaceNumber)};
    if (!socket.isEmpty())
        fields << QStringLiteral("socket=") + socket;
    // With a socket these fields have no lasting effect, as the module's own description replaces
    // them when the double checks presence.
    for (auto it = strings.begin(); it != strings.end(); ++it)
        fields << it.key() + QLatin1Char('=') + it.value();
    m_deviceLines << tabbed(fields);
    m_nodesOfDevice[usbDevice] << node;
    // Comes last, so that whoever reads the new entry finds its node, descriptor and link in
    // place.
    writeConfig();
    return node;
}

void HidapiDoubleRig::reset()
{
    // m_nextNode keeps counting, so later interfaces don't take the paths of files left behind.
    // Devices added before can no longer be unplugged through the rig.
    m_deviceLines.clear();
    m_faults.clear();
    m_nodesOfDevice.clear();
    writeConfig();
}

void HidapiDoubleRig::setFault(const QString &name, bool on)
{
    // Removing first keeps a fault switched on twice to one line, and one call to switch it off is
    // enough.
    m_faults.removeAll(name);
    if (on)
        m_faults << name;
    writeConfig();
}

bool HidapiDoubleRig::unplug(const QString &usbDevice)
{
    bool removed = m_nodesOfDevice.contains(usbDevice);
    // remove() stands before the &&, so one failure does not keep the other nodes from being
    // removed. take() forgets the device, so a second unplug answers false. The device lines stay
    // in the configuration, where the missing node alone makes the interface absent.
    for (const QString &node : m_nodesOfDevice.take(usbDevice))
        removed = QFile::remove(node) && removed;
    return removed;
}

bool HidapiDoubleRig::writeConfig() const
{
    // Written whole and renamed into place: the double reads it at any moment.
    QSaveFile file(QDir(m_root).filePath(QStringLiteral("hidapi-double.conf")));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QStringList lines = m_deviceLines;
    for (const QString &fault : m_faults)
        lines << tabbed({QStringLiteral("fault"), fault});
    file.write(QFile::encodeName(lines.join(QLatin1Char('\n')) + QLatin1Char('\n')));
    // The rename gives the path a new inode, by which currentConfig() notices the change. A failed
    // write makes commit() answer false and leaves the former file in place.
    return file.commit();
}

QProcessEnvironment HidapiDoubleRig::environment(QProcessEnvironment base) const
{
    base.remove(QStringLiteral("PLEXIO_SIM"));
    base.insert(QStringLiteral("HIDAPI_DOUBLE_CONF"), QDir(m_root).filePath(QStringLiteral("hidapi-double.conf")));
    base.insert(QStringLiteral("PLEXIO_SYSFS_ROOT"), QDir(m_root).filePath(QStringLiteral("sys")));
    return base;
}

void HidapiDoubleRig::exportEnvironment() const
{
    // Starts from an empty environment, so the loop sets just the rig's own variables. For the
    // same reason the removal inside environment() does not reach this process, and PLEXIO_SIM has
    // to be unset separately.
    const QProcessEnvironment env = environment(QProcessEnvironment());
    qunsetenv("PLEXIO_SIM");
    for (const QString &key : env.keys())
        qputenv(key.toLocal8Bit().constData(), QFile::encodeName(env.value(key)));
}

QString HidapiDoubleRig::programDir()
{
    // The application's folder is the fallback only while BRIX_BIN_DIR is unset; a variable set to
    // nothing counts as set.
    const QString binDir = qEnvironmentVariable("BRIX_BIN_DIR", QCoreApplication::applicationDirPath());
    return QDir(binDir).filePath(QStringLiteral("hidapi-double"));
}
