// SPDX-License-Identifier: Apache-2.0
#pragma once
// The machine the hidapi double pretends to be, in a temporary folder: device
// nodes (dev/hidrawN), the sysfs folders with each node's report descriptor
// (sys/), and the double's configuration naming the interfaces and faults.
// A test lays out its modules here, points a library or brix-cli at it, and
// unplugs by removing nodes.
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class HidapiDoubleRig
{
public:
    /// What an interface's report descriptor declares.
    enum class Reports {
        Channels,         ///< input and output reports 1 and 2, 64 bytes with the ID: the interface module
        Channels32,       ///< the same in 32-byte reports
        Channels8,        ///< the same in 8-byte reports
        ControlAsFeature, ///< report 2 a feature report instead of an output report
        Unnumbered,       ///< one vendor report without an ID
        Keyboard,         ///< a boot keyboard, without IDs
    };

    /// Lays out dev/ and sys/ in root, which must exist.
    explicit HidapiDoubleRig(const QString &root);

    /// Adds one HID interface of the USB device usbDevice ("1-1"), answered
    /// by the simulated module listening at socket (none: the interface
    /// answers nothing, and strings gives its IDs and texts, keys vid, pid,
    /// manufacturer, product, serial). Answers the node's path.
    QString addInterface(const QString &usbDevice, int interfaceNumber, Reports reports,
                         const QString &socket = QString(), const QMap<QString, QString> &strings = {});
    /// Forgets every interface and fault (their files stay, unlisted).
    void reset();
    /// Switches a fault of the double on or off: enumerate-null.
    void setFault(const QString &name, bool on);
    /// Unplugs the USB device: the nodes of all its interfaces go, as the
    /// kernel removes them.
    bool unplug(const QString &usbDevice);

    /// The environment of a program that should meet this machine's devices.
    QProcessEnvironment environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;
    /// The same for this process (a library loaded here reads it at plexCreate).
    void exportEnvironment() const;

    /// The folder holding the libplexio.so linked to the double, the double and a brix-cli.
    static QString programDir();
    static QByteArray descriptor(Reports reports);

private:
    bool writeConfig() const;

    QString m_root;
    QStringList m_deviceLines;
    QStringList m_faults;
    QMap<QString, QStringList> m_nodesOfDevice;
    int m_nextNode = 0;
};
