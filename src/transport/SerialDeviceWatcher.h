// SPDX-License-Identifier: Apache-2.0
#pragma once
// Tells when a serial port appears or disappears, by its port name ("COM3",
// see SerialPortNames). Where udevd runs, its announcements for tty devices
// trigger a look at the port list; elsewhere (containers) a node made or
// removed in /dev does. Paths named in BRIX_SERIAL_PORTS (pseudo-terminals,
// which udev never announces) are there while their device nodes exist: an
// entry made or removed in the folder of such a path, or of the node it leads
// to, triggers a look. Nothing is looked at on a timer.
#include <memory>

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class QFileSystemWatcher;
class QSocketNotifier;
class QThread;
struct udev;
struct udev_monitor;

class SerialDeviceWatcher : public QObject
{
    Q_OBJECT
public:
    /// Device types of the notifications.
    enum DeviceType : qint32 { DeviceTypePort = 3 };

    /// Takes the ports present now as known (they are not announced) and
    /// starts listening. Listing them reads sysfs for every tty of the
    /// system, tens of milliseconds that a program starting up should not
    /// wait for: they are listed on a thread of their own (see IsReady).
    explicit SerialDeviceWatcher(QObject *parent = nullptr);
    ~SerialDeviceWatcher() override;

    /// Whether the ports present at the start are known yet; a look asked
    /// for before is made once they are.
    bool IsReady() const { return m_bReady; }

    /// Which node szPath names (through links), as a text that tells a node
    /// made anew from the one before it; empty when there is none.
    static QString NodeIdentity(const QString &szPath);

    /// Whether udev's announcements drive the watch.
    bool UsesUdev() const { return m_monitor != nullptr; }
    /// Compares the ports present now with the known ones and announces the
    /// difference: removals first, then arrivals. BRIX_SERIAL_PORTS is read
    /// anew, and its folders are watched from then on: a change of this
    /// process's own environment is no event, so whoever makes one calls this.
    void Rescan();
    /// The port failed as if unplugged (its reads hang up): announces its
    /// removal now rather than at the next look. Should its device still be
    /// there, the next look announces it again.
    void ReportLost(qint16 iPortNumber);

Q_SIGNALS:
    /// The ports present at the start are known.
    void Ready();
    void DeviceArrival(qint32 lDeviceType, const QString &szName);
    void DeviceRemoveComplete(qint32 lDeviceType, const QString &szName);

private:
    bool StartUdev();
    void StopUdev();
    void Monitor_Activated();
    void Folder_Changed();
    /// Watches the folders whose entries decide what is present; the set
    /// follows the listed links as they are made and removed.
    void WatchFolders();
    QStringList WantedFolders() const;
    /// What a look compares with the last one before it lists the ports.
    QString LookState() const;
    void Snapshot_Finished();
    /// The numbered ports whose device nodes exist now.
    static QMap<int, QString> PresentPorts();
    /// BRIX_SERIAL_PORTS and which of its paths exist, as one comparable text.
    static QString EnvironmentState();
    /// The time stamp of /dev: it changes whenever a device node comes or goes.
    static QString DevTimeStamp();

    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
    QSocketNotifier *m_notifier = nullptr; // QObject child
    QFileSystemWatcher *m_folders = nullptr; // QObject child
    QMap<int, QString> m_known;            // port number -> device path and node
    QString m_szEnvironmentState;
    bool m_bScanning = false;
    bool m_bScanAgain = false;
    std::unique_ptr<QThread> m_snapshot;   // lists the ports present at the start
    QMap<int, QString> m_taken;            // its result; the thread's own until it finishes
    bool m_bReady = false;                 // m_known holds the start's ports
    bool m_bRescanOwed = false;            // a look was asked for before that
    QList<qint16> m_lostEarly;             // ReportLost before that
};
