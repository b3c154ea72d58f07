// SPDX-License-Identifier: Apache-2.0
#pragma once
// The error the port registry raises when a call needs a transport and none
// is attached (error 91, "Port object not set").
#include <exception>

#include <QByteArray>
#include <QString>

class clsCommError : public std::exception
{
public:
    clsCommError(qint32 lNumber, const QString &szDescription, const QString &szSource);

    qint32 Number() const { return m_lNumber; }
    QString Description() const { return m_szDescription; }
    /// The application's name followed by the class and member that failed.
    QString Source() const { return m_szSource; }
    const char *what() const noexcept override { return m_what.constData(); }

    /// Error 91 as raised by clsCommPorts::IsPortAttach.
    static clsCommError PortObjectNotSet();
    /// QCoreApplication::applicationName(), or "BrixDualSetup" when none is set.
    static QString ApplicationName();

private:
    qint32 m_lNumber;
    QString m_szDescription;
    QString m_szSource;
    QByteArray m_what;
};
