// SPDX-License-Identifier: Apache-2.0
#pragma once
// The port registry: all ports of all attached transports seen as one serial
// port. One transport is current and receives every call; selecting a port
// another transport owns switches to it and carries the line settings over.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "transport/clsCommError.h"
#include "transport/clsIMScomm.h"
#include "base/clsTimeout.h"

class clsMSCommEvent;

class clsCommPorts : public QObject, public clsIMScomm
{
    Q_OBJECT
public:
    explicit clsCommPorts(QObject *parent = nullptr);
    ~clsCommPorts() override;

    /// The relay every transport is given at attach time.
    clsMSCommEvent *CommPortEvent() const { return m_oPortEvent; }
    /// Adds a transport (not owned) at the end, or at the head; nullptr is
    /// ignored. The first transport ever attached becomes current and fills
    /// the settings cache from its carried settings.
    void Attach(clsIMScomm *oIMSComm, bool bIsAttachToHead);
    qint32 AttachCount() const { return static_cast<qint32>(m_attached.size()); }
    /// The transport calls go to; nullptr until one is attached.
    clsIMScomm *CurrentTransport() const { return m_current; }
    /// Whether any attached transport, current or not, owns a port of that name.
    bool IsAttachedPort(const QString &szPortName) const;
    /// Error 91 once a call needed a transport while none was attached; no
    /// error before.
    clsCommError LastError() const { return m_error; }

    // clsIMScomm. Every member but the three list members needs a current
    // transport: without one it records error 91 (LastError) and does
    // nothing, or answers as a closed port with nothing to say would (false,
    // 0, empty text).
    bool Break() const override;
    void setBreak(bool value) override;
    bool CDHolding() const override;
    qint32 CommID() const override;
    QString CommPort() const override;
    /// Switches to the transport that claims the name (closing the old port).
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
    void setPortOpen(bool value) override;
    qint32 RThreshold() const override;
    void setRThreshold(qint32 value) override;
    bool RTSEnable() const override;
    void setRTSEnable(bool value) override;
    /// The cached text; the current transport's own while its port is open.
    QString Settings() const override;
    void setSettings(const QString &value) override;
    qint32 SThreshold() const override;
    void setSThreshold(qint32 value) override;
    qint32 CommEvent() const override;
    bool IsMyCommPort(const QString &szPortName) override;
    /// Rebuilds the merged list: every transport's non-empty names, in attach order.
    qint32 NumberOfCommPorts() override;
    /// Index 0 rebuilds the list first when it is older than 50 ms.
    QString EnumCommPort(qint32 Index) override;
    QString EnumCommPortEx(qint32 Index) override;
    bool IsPS2Port() const override;

    // Beyond the 48 slots.
    /// The registry has no platform object: does nothing.
    void Attach(QObject *oCommObj, clsMSCommEvent *oMSCommEvent) override;
    /// The current transport's; error 91 when none is attached.
    QString LastOpenError() const override;
    /// The first attached transport's that has one.
    QString LibraryProblem() const override;
    /// The answer of the first attached transport that claims the port.
    bool IsBaudrateSupported(const QString &szPortName) override;
    /// Passed to every attached transport.
    void AddNewUSBID(qint32 lVendorID, qint32 lProductID) override;
    /// The current transport's.
    bool DeliversWholeReplies() const override;
    /// Passed to every attached transport.
    void WatchDevices() override;

Q_SIGNALS:
    /// The current transport reported an event.
    void OnComm();
    void OnMessage(const QString &szMessage);
    /// A device of any attached transport came or went (DeviceStates): the
    /// port list changed, whichever transport is current.
    void OnDevice(qint32 lState, const QString &szPort, const QString &szDevice);

private:
    /// The settings the registry carries from one transport to the next.
    struct CarriedSettings
    {
        bool Break = false;
        bool DTREnable = false;
        bool EOFEnable = false;
        qint32 HandShaking = 0;
        qint32 InBufferSize = 0;
        qint32 InputLen = 0;
        qint32 InputMode = 0;
        bool NullDiscard = false;
        qint32 OutBufferSize = 0;
        QString ParityReplace;
        qint32 RThreshold = 0;
        bool RTSEnable = false;
        QString Settings;
        qint32 SThreshold = 0;
    };

    /// The current transport; nullptr, with error 91 recorded, when none is
    /// attached.
    clsIMScomm *IsPortAttach() const;
    /// Stores a carried setting in the cache, then passes it to the current transport.
    template <typename Field, typename Arg, typename Value>
    void Carry(Field CarriedSettings::*field, void (clsIMScomm::*setter)(Arg), const Value &value);
    void ReadCarriedSettings(clsIMScomm *oIMSComm);
    void ApplyCarriedSettings(clsIMScomm *oIMSComm) const;
    void RebuildPortList();
    void PortEvent_OnComm(clsIMScomm *oMSComm);
    void PortEvent_OnMessage(clsIMScomm *oMSComm, const QString &szMessage);
    void PortEvent_OnDevice(clsIMScomm *oMSComm, qint32 lState, const QString &szPort,
                            const QString &szDevice);

    QList<clsIMScomm *> m_attached;
    clsIMScomm *m_current = nullptr;
    clsMSCommEvent *m_oPortEvent = nullptr; // QObject child
    QStringList m_szPortNames;
    QStringList m_szPortNamesEx;
    bool m_bListValid = false;
    clsTimeout m_oListTimer;
    CarriedSettings m_cache;
    mutable clsCommError m_error; // recorded by the readers too
};
