// SPDX-License-Identifier: Apache-2.0
#pragma once
// Ports that appear while a front end waits for readers: a serial port a
// device watcher announces (SerialDeviceWatcher), and a HID device the
// engine's HID library reports plugged in. Nothing here polls.
#include <memory>

#include <QObject>
#include <QString>

class SerialDeviceWatcher;
class clsCommPorts;
class ucCOMM;

class PortArrivals : public QObject
{
    Q_OBJECT
public:
    /// Watches the serial ports, and listens to engine's HID devices; engine
    /// must outlive this object.
    explicit PortArrivals(ucCOMM &engine, QObject *parent = nullptr);
    /// The same on an engine of its own, which only lists HID devices: for a
    /// front end whose reader engines run behind their doors.
    explicit PortArrivals(QObject *parent = nullptr);
    ~PortArrivals() override;

    /// Whether the serial ports present at the start are known: a port that
    /// appears from then on is announced.
    bool isReady() const;

    /// Which device node szPath names now, as a text that differs for a
    /// node made anew at the same path (a reader replugged): compared with
    /// szNode of arrived(), it tells whether a port still leads to the
    /// device that arrived. Empty when the path names none.
    static QString nodeOf(const QString &szPath);

Q_SIGNALS:
    /// The ports present at the start are known.
    void ready();
    /// szPort is the engine's name ("COM3", "HID2", a HID device with its
    /// product: "HID2 (Brix7 USB Module Kavo)"); szOpen is what another
    /// engine opens to reach the same device: the serial port's name, or the
    /// HID device's own text, which does not depend on the order in which
    /// an engine numbered its devices. szNode is the device node that
    /// arrived (see nodeOf), empty when it has none or went again already.
    void arrived(const QString &szPort, const QString &szOpen, const QString &szNode);

private:
    void watch(ucCOMM &engine);
    static QString listedName(clsCommPorts &ports, const QString &szPort);

    std::unique_ptr<ucCOMM> m_ownEngine; ///< the engine of PortArrivals(parent)
    SerialDeviceWatcher *m_watcher;      // child
};
