// SPDX-License-Identifier: Apache-2.0
#pragma once
// The HID transport: a Plexio component behind the transport interface. It
// adds display names for HID devices, routes an interface module's outputs to
// its serial side while the port is held, and relays the component's OnComm
// and OnDevice.
#include <QObject>
#include <QPointer>

#include "hid/Plexio.h"
#include "transport/clsIMScomm.h"

class clsPlexComm : public QObject, public clsIMScomm
{
    Q_OBJECT
public:
    explicit clsPlexComm(QObject *parent = nullptr);
    ~clsPlexComm() override;

    /// oCommObj must be a Plexio; its OnComm and OnDevice are relayed
    /// through oMSCommEvent.
    void Attach(QObject *oCommObj, clsMSCommEvent *oMSCommEvent) override;

    bool Break() const override;
    void setBreak(bool value) override;
    bool CDHolding() const override;
    qint32 CommID() const override;
    /// The selected device's display name.
    QString CommPort() const override;
    /// Takes a display name or a device name.
    void setCommPort(const QString &name) override;
    bool CTSHolding() const override;
    bool DSRHolding() const override;
    bool DTREnable() const override;
    void setDTREnable(bool value) override;
    bool EOFEnable() const override;
    void setEOFEnable(bool value) override;
    qint32 HandShaking() const override;
    void setHandShaking(qint32 value) override;
    qint32 InBufferCount() const override;
    void setInBufferCount(qint32 value) override;
    qint32 InBufferSize() const override;
    void setInBufferSize(qint32 value) override;
    QByteArray CommInput() override;
    qint32 InputLen() const override;
    void setInputLen(qint32 value) override;
    qint32 InputMode() const override;
    void setInputMode(qint32 value) override;
    bool NullDiscard() const override;
    void setNullDiscard(bool value) override;
    qint32 OutBufferCount() const override;
    void setOutBufferCount(qint32 value) override;
    qint32 OutBufferSize() const override;
    void setOutBufferSize(qint32 value) override;
    using clsIMScomm::CommOutput;
    void CommOutput(const QByteArray &data) override;
    QString ParityReplace() const override;
    void setParityReplace(const QString &value) override;
    bool PortOpen() const override;
    /// Opening routes a module's output to its serial side; closing gives the
    /// module its own default directions back.
    void setPortOpen(bool value) override;
    qint32 RThreshold() const override;
    void setRThreshold(qint32 value) override;
    bool RTSEnable() const override;
    /// On an open module: true routes to serial, false restores the defaults.
    void setRTSEnable(bool value) override;
    QString Settings() const override;
    void setSettings(const QString &value) override;
    qint32 SThreshold() const override;
    void setSThreshold(qint32 value) override;
    qint32 CommEvent() const override;
    bool IsMyCommPort(const QString &szPortName) override;
    qint32 NumberOfCommPorts() override;
    /// The display name of device Index.
    QString EnumCommPort(qint32 Index) override;
    QString EnumCommPortEx(qint32 Index) override;
    bool IsPS2Port() const override { return false; }

    // Beyond the 48 slots.
    QString LastOpenError() const override { return m_szLastOpenError; }
    /// Why the component has no HID library (none beside the program, or one
    /// that lacks an export, named) and what to do; empty when it has one or
    /// runs in a designer.
    QString LibraryProblem() const override;
    /// false for a port of this adapter while its open device takes no
    /// set-up commands.
    bool IsBaudrateSupported(const QString &szPortName) override;
    void AddNewUSBID(qint32 lVendorID, qint32 lProductID) override;
    bool DeliversWholeReplies() const override { return true; }
    /// The HID library watches its devices from its first list on.
    void WatchDevices() override;

private:
    void m_oPlexComm_OnComm();
    void m_oPlexComm_OnDevice(qint32 lState, const QString &szPort, const QString &szDevice);
    void RestoreDefaultDirections();
    /// RTSEnable's work.
    void setRoutingToSerial(bool value);
    QString OpenFailure();
    QString SelectedDevicePath();

    QPointer<Plexio> m_oPlexComm;
    QPointer<clsMSCommEvent> m_oRelay;
    QString m_szLastOpenError;
};
