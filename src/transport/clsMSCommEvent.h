// SPDX-License-Identifier: Apache-2.0
#pragma once
// The relay through which a transport reports what happened on its port.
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

Q_SIGNALS:
    void OnComm(clsIMScomm *oMSComm);
    void OnMessage(clsIMScomm *oMSComm, const QString &szMessage);
};
