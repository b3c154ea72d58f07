// SPDX-License-Identifier: Apache-2.0
#pragma once
// The transport over a serial port: clsIMScomm on the serial-port component.
#include <QObject>
#include <QPointer>
#include <QString>

#include "transport/ZelnetPlusX.h"
#include "transport/clsIMScomm.h"

// Makes a serial-port component usable as a transport. Attach binds the component and the relay;
// from then on calls go down to the component, and its events come back up through the relay.
// Properties that are not passed to the component either have a fixed answer or, like the two
// thresholds, are simply kept here.
class clsMSComm : public QObject, public clsIMScomm
{
    Q_OBJECT
public:
    explicit clsMSComm(QObject *parent = nullptr) : QObject(parent) {}
    ~clsMSComm() override = default;

    /// oCommObj is the ZelnetPlusX this transport drives (nullptr detaches).
    void Attach(QObject *oCommObj, clsMSCommEvent *oMSCommEvent) override;

    // Not passed on: reads as false and ignores writes, so a caller that sets every property of a
    // transport alike needs no special case. EOFEnable, NullDiscard and ParityReplace work the
    // same way.
    bool Break() const override { return false; }
    void setBreak(bool) override {}
    bool CDHolding() const override;
    qint32 CommID() const override;
    QString CommPort() const override;
    void setCommPort(const QString &name) override;
    bool CTSHolding() const override;
    bool DSRHolding() const override;
    bool DTREnable() const override;
    void setDTREnable(bool value) override;
    bool EOFEnable() const override { return false; }
    void setEOFEnable(bool) override {}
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
    bool NullDiscard() const override { return false; }
    void setNullDiscard(bool) override {}
    qint32 OutBufferCount() const override;
    void setOutBufferCount(qint32 value) override;
    qint32 OutBufferSize() const override;
    void setOutBufferSize(qint32 value) override;
    using clsIMScomm::CommOutput;
    void CommOutput(const QByteArray &data) override;
    QString ParityReplace() const override { return QString(); }
    void setParityReplace(const QString &) override {}
    bool PortOpen() const override;
    void setPortOpen(bool value) override;
    // Stored and read back only; the value does not reach the component, so it has no influence on
    // when OnComm is raised. SThreshold behaves alike.
    qint32 RThreshold() const override { return m_lRThreshold; }
    void setRThreshold(qint32 value) override { m_lRThreshold = value; }
    bool RTSEnable() const override;
    void setRTSEnable(bool value) override;
    QString Settings() const override;
    void setSettings(const QString &value) override;
    qint32 SThreshold() const override { return m_lSThreshold; }
    void setSThreshold(qint32 value) override { m_lSThreshold = value; }
    qint32 CommEvent() const override;
    bool IsMyCommPort(const QString &szPortName) override;
    qint32 NumberOfCommPorts() override;
    QString EnumCommPort(qint32 Index) override;
    // A serial port has no second name here, so the answer is empty for any index.
    QString EnumCommPortEx(qint32) override { return QString(); }
    bool IsPS2Port() const override { return false; }

    /// Passed to the component (its input lines cannot be driven).
    void setCDHolding(bool value);
    void setCTSHolding(bool value);
    void setDSRHolding(bool value);

    // Beyond the 48 slots.
    /// The component's last error, cleared when the port opens.
    QString LastOpenError() const override;

private:
    // Connected to the component's OnComm in Attach; restarts the port on a framing error before
    // passing the event on.
    void m_oMSComm_OnComm();

    // Not owned. The pointer turns null by itself when the component is destroyed, which is why
    // the members test it on each call and not just after Attach.
    QPointer<ZelnetPlusX> m_oMSComm;
    // Not owned either; events and warnings are dropped while it is null.
    QPointer<clsMSCommEvent> m_oMSCommEvent;
    // The settings the line is meant to have, which the component's own may drift from. The
    // initial value serves until the first Attach and equals the default used on detaching.
    QString m_szSettings = QStringLiteral("19200,N,8,1");
    qint32 m_lRThreshold = 0;
    qint32 m_lSThreshold = 0;
};
