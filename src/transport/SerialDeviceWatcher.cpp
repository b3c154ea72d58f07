// SPDX-License-Identifier: Apache-2.0
#include "transport/SerialDeviceWatcher.h"

#include <utility>

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSocketNotifier>
#include <QThread>

#include <sys/stat.h>

#include <libudev.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "transport/SerialPortNames.h"

namespace {

/// udevd's control socket: present only where udevd runs and announces devices.
const char kUdevControl[] = "/run/udev/control";

QString portName(int iNumber)
{
    return QStringLiteral("COM") + QString::number(iNumber);
}

} // namespace

QString SerialDeviceWatcher::NodeIdentity(const QString &szPath)
{
    // A pseudo-terminal that is freed and handed to another program at once
    // keeps its path, but its node is made anew, so the time stamp of its
    // inode tells the two apart.
    struct stat st {};
    if (szPath.isEmpty() || ::stat(QFile::encodeName(szPath).constData(), &st) != 0)
        return QString();
    return QStringLiteral("%1:%2.%3").arg(st.st_ino).arg(st.st_ctim.tv_sec).arg(st.st_ctim.tv_nsec);
}

namespace {

/// szFolder, or the nearest folder above it that exists: the one in which
/// the missing part will be made.
QString existingFolder(QString szFolder)
{
    while (!QFileInfo(szFolder).isDir()) {
        const QString szUp = QFileInfo(szFolder).absolutePath();
        if (szUp == szFolder)
            return QString();
        szFolder = szUp;
    }
    return szFolder;
}

} // namespace

SerialDeviceWatcher::SerialDeviceWatcher(QObject *parent)
    : QObject(parent), m_folders(new QFileSystemWatcher(this))
{
    {
#if defined(__SANITIZE_ADDRESS__)
        // As for the reader's thread (ReaderClient): Qt releases a finished
        // thread's own data only in that thread's exit, which can come after
        // the leak check when the program ends right after the snapshot.
        __lsan::ScopedDisabler bookkeeping;
#endif
        m_snapshot.reset(QThread::create([this] { m_taken = PresentPorts(); }));
    }
    connect(m_snapshot.get(), &QThread::finished, this, &SerialDeviceWatcher::Snapshot_Finished);
    m_snapshot->start();
    StartUdev();
    m_szEnvironmentState = LookState();
    connect(m_folders, &QFileSystemWatcher::directoryChanged, this, &SerialDeviceWatcher::Folder_Changed);
    WatchFolders();
}

SerialDeviceWatcher::~SerialDeviceWatcher()
{
    m_snapshot->wait();
    StopUdev();
}

void SerialDeviceWatcher::Snapshot_Finished()
{
    m_known = std::exchange(m_taken, {});
    for (const qint16 iLost : std::exchange(m_lostEarly, {}))
        m_known.remove(iLost);
    m_bReady = true;
    Q_EMIT Ready();
    if (std::exchange(m_bRescanOwed, false))
        Rescan();
}

bool SerialDeviceWatcher::StartUdev()
{
    // Without udevd the kernel's own announcements still reach a monitor, but
    // before any rule has run: no node is guaranteed yet. Looking is safer.
    if (!QFileInfo::exists(QLatin1String(kUdevControl)))
        return false;
    m_udev = udev_new();
    if (m_udev)
        m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (!m_monitor || udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "tty", nullptr) < 0
        || udev_monitor_enable_receiving(m_monitor) < 0) {
        StopUdev();
        return false;
    }
    m_notifier = new QSocketNotifier(udev_monitor_get_fd(m_monitor), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SerialDeviceWatcher::Monitor_Activated);
    return true;
}

void SerialDeviceWatcher::StopUdev()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    m_monitor = nullptr;
    if (m_udev)
        udev_unref(m_udev);
    m_udev = nullptr;
}

void SerialDeviceWatcher::Monitor_Activated()
{
    // Take every queued announcement; one look covers them all.
    bool bAny = false;
    while (udev_device *device = udev_monitor_receive_device(m_monitor)) {
        bAny = true;
        udev_device_unref(device);
    }
    if (bAny)
        Rescan();
}

void SerialDeviceWatcher::Folder_Changed()
{
    // Listing the serial ports reads sysfs for every tty of the system: tens
    // of milliseconds. Most entries of these folders are no port of ours
    // (another program's terminal); look again only when a device node
    // came or went (the time stamp of /dev changes), or a listed path did.
    WatchFolders();
    if (LookState() != m_szEnvironmentState)
        Rescan();
}

QString SerialDeviceWatcher::LookState() const
{
    return EnvironmentState() + (UsesUdev() ? QString() : DevTimeStamp());
}

QStringList SerialDeviceWatcher::WantedFolders() const
{
    QStringList folders;
    auto add = [&folders](const QString &szFolder) {
        const QString szExisting = existingFolder(szFolder);
        if (!szExisting.isEmpty() && !folders.contains(szExisting))
            folders << szExisting;
    };
    if (!UsesUdev())
        add(QStringLiteral("/dev"));
    for (const SerialPortNames::EnvEntry &entry :
         SerialPortNames::parseEnvironment(qEnvironmentVariable("BRIX_SERIAL_PORTS"))) {
        const QFileInfo path(entry.szPath);
        add(path.absolutePath());
        // A link to a pseudo-terminal: its node goes in /dev/pts, the link stays.
        if (path.isSymLink())
            add(QFileInfo(path.symLinkTarget()).absolutePath());
    }
    return folders;
}

void SerialDeviceWatcher::WatchFolders()
{
    const QStringList wanted = WantedFolders();
    const QStringList watched = m_folders->directories();
    for (const QString &szFolder : watched) {
        if (!wanted.contains(szFolder))
            m_folders->removePath(szFolder);
    }
    for (const QString &szFolder : wanted) {
        if (!watched.contains(szFolder))
            m_folders->addPath(szFolder);
    }
}

QString SerialDeviceWatcher::DevTimeStamp()
{
    struct stat st {};
    if (::stat("/dev", &st) != 0)
        return QString();
    return QStringLiteral("dev@%1.%2").arg(st.st_mtim.tv_sec).arg(st.st_mtim.tv_nsec);
}

QString SerialDeviceWatcher::EnvironmentState()
{
    QString szState;
    for (const SerialPortNames::EnvEntry &entry :
         SerialPortNames::parseEnvironment(qEnvironmentVariable("BRIX_SERIAL_PORTS"))) {
        szState += QString::number(entry.iNumber) + QLatin1Char('=') + entry.szPath
                   + QLatin1Char('@') + NodeIdentity(entry.szPath) + QLatin1Char(';');
    }
    return szState;
}

QMap<int, QString> SerialDeviceWatcher::PresentPorts()
{
    QMap<int, QString> ports;
    for (const SerialPortNames::Port &port : SerialPortNames::ports()) {
        // A listed pseudo-terminal stays listed after its far end has gone;
        // the node's identity makes a reused one count as removed and new.
        const QString szNode = NodeIdentity(port.szPath);
        if (!szNode.isEmpty())
            ports.insert(port.iNumber, port.szPath + QLatin1Char('@') + szNode);
    }
    return ports;
}

void SerialDeviceWatcher::Rescan()
{
    if (!m_bReady) {
        m_bRescanOwed = true;
        return;
    }
    // A handler of the announcements below may wait on the event loop and
    // bring the next look round while this one is still announcing.
    if (m_bScanning) {
        m_bScanAgain = true;
        return;
    }
    m_bScanning = true;
    WatchFolders();
    do {
        m_bScanAgain = false;
        m_szEnvironmentState = LookState();
        const QMap<int, QString> present = PresentPorts();
        const QMap<int, QString> known = std::exchange(m_known, present);
        for (auto it = known.cbegin(); it != known.cend(); ++it) {
            if (present.value(it.key()) != it.value())
                Q_EMIT DeviceRemoveComplete(DeviceTypePort, portName(it.key()));
        }
        for (auto it = present.cbegin(); it != present.cend(); ++it) {
            if (known.value(it.key()) != it.value())
                Q_EMIT DeviceArrival(DeviceTypePort, portName(it.key()));
        }
    } while (m_bScanAgain);
    m_bScanning = false;
}

void SerialDeviceWatcher::ReportLost(qint16 iPortNumber)
{
    if (iPortNumber < 1)
        return;
    if (m_bReady)
        m_known.remove(iPortNumber);
    else
        m_lostEarly << iPortNumber;
    Q_EMIT DeviceRemoveComplete(DeviceTypePort, portName(iPortNumber));
}
