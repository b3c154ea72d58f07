// SPDX-License-Identifier: Apache-2.0
#pragma once
// The relay through which a transport reports what happened on its port, and
// to its devices.
#include <QObject>
#include <QString>

class clsIMScomm;

class clsMSCommEvent : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    void RaiseOnComm(clsIMScomm *oMSComm) { Q_EMIT OnComm(oMSComm); }
    void RaiseOnMessage(clsIMScomm *oMSComm, const QString &szMessage)
    {
        Q_EMIT OnMessage(oMSComm, szMessage);
    }
    void RaiseOnDevice(clsIMScomm *oMSComm, qint32 lState, const QString &szPort,
                       const QString &szDevice)
    {
        Q_EMIT OnDevice(oMSComm, lState, szPort, szDevice);
    }

Q_SIGNALS:
    void OnComm(clsIMScomm *oMSComm);
    void OnMessage(clsIMScomm *oMSComm, const QString &szMessage);
    /// A device of the transport came or went by itself (a HID device
    /// plugged in or pulled out). lState: DeviceStates; szPort the device's
    /// port name, szDevice its text.
    void OnDevice(clsIMScomm *oMSComm, qint32 lState, const QString &szPort,
                  const QString &szDevice);
};
