// SPDX-License-Identifier: Apache-2.0
#pragma once
// The port registry: all ports of all attached transports seen as one serial
// port. One transport is current and receives every call; selecting a port
// another transport owns switches to it and carries the line settings over.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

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

    // clsIMScomm. Every member but CommPort and the three list members throws
    // clsCommError 91 while no transport is attached; CommPort does as well.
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
    /// The registry has no platform object: does nothing.
    void Attach(QObject *oCommObj, clsMSCommEvent *oMSCommEvent) override;

Q_SIGNALS:
    /// The current transport reported an event.
    void OnComm();
    void OnMessage(const QString &szMessage);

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

    /// The current transport; throws error 91 when none is attached.
    clsIMScomm *IsPortAttach() const;
    /// Stores a carried setting in the cache, then passes it to the current transport.
    template <typename Field, typename Arg, typename Value>
    void Carry(Field CarriedSettings::*field, void (clsIMScomm::*setter)(Arg), const Value &value);
    void ReadCarriedSettings(clsIMScomm *oIMSComm);
    void ApplyCarriedSettings(clsIMScomm *oIMSComm) const;
    void RebuildPortList();
    void PortEvent_OnComm(clsIMScomm *oMSComm);
    void PortEvent_OnMessage(clsIMScomm *oMSComm, const QString &szMessage);

    QList<clsIMScomm *> m_attached;
    clsIMScomm *m_current = nullptr;
    clsMSCommEvent *m_oPortEvent = nullptr; // QObject child
    QStringList m_szPortNames;
    QStringList m_szPortNamesEx;
    bool m_bListValid = false;
    clsTimeout m_oListTimer;
    CarriedSettings m_cache;
};
