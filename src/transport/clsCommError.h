// SPDX-License-Identifier: Apache-2.0
#pragma once
// The error the port registry reports when a call needs a transport and none
// is attached (error 91, "Port object not set"). It is kept for the caller to
// read, never thrown: the call fails as on a closed port, and nothing leaves
// the registry that an event handler would have to catch.
#include <QString>

class clsCommError
{
public:
    /// No error.
    clsCommError() = default;
    clsCommError(qint32 lNumber, const QString &szDescription, const QString &szSource);

    /// 0 for no error.
    qint32 Number() const { return m_lNumber; }
    QString Description() const { return m_szDescription; }
    /// The application's name followed by the class and member that failed.
    QString Source() const { return m_szSource; }
    /// "Port object not set (error 91 in BrixDualSetup.clsCommPorts.IsPortAttach)";
    /// empty for no error.
    QString Text() const;

    /// Error 91 as reported by clsCommPorts::IsPortAttach.
    static clsCommError PortObjectNotSet();
    /// QCoreApplication::applicationName(), or "BrixDualSetup" when none is set.
    static QString ApplicationName();

private:
    qint32 m_lNumber = 0;
    QString m_szDescription;
    QString m_szSource;
};
