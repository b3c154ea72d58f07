// SPDX-License-Identifier: Apache-2.0
#pragma once
// Tells when a serial port appears or disappears, by its port name ("COM3",
// see SerialPortNames). Where udevd runs, its announcements for tty devices
// trigger a look at the port list; elsewhere (containers) the list is looked
// at about once a second. Paths named in BRIX_SERIAL_PORTS (pseudo-terminals,
// which udev never announces) are checked once a second in both cases: such a
// port is there while its device node exists. A watch that must hear of such
// a path at once (a provisioning station) also watches their folders.
#include <memory>

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class QFileSystemWatcher;
class QSocketNotifier;
class QThread;
class QTimer;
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
    /// difference: removals first, then arrivals.
    void Rescan();
    /// The port failed as if unplugged (its reads hang up): announces its
    /// removal now rather than at the next look. Should its device still be
    /// there, the next look announces it again.
    void ReportLost(qint16 iPortNumber);
    /// Also looks whenever an entry comes or goes in a folder of a path that
    /// BRIX_SERIAL_PORTS names (a link made to a new pseudo-terminal, the
    /// terminal itself in /dev/pts), instead of at the next second.
    void WatchListedFolders();

Q_SIGNALS:
    /// The ports present at the start are known.
    void Ready();
    void DeviceArrival(qint32 lDeviceType, const QString &szName);
    void DeviceRemoveComplete(qint32 lDeviceType, const QString &szName);

private:
    bool StartUdev();
    void StopUdev();
    void Monitor_Activated();
    void Timer_Tick();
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
    QTimer *m_timer = nullptr;             // QObject child
    QFileSystemWatcher *m_folders = nullptr; // QObject child, once asked for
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
