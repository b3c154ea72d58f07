// SPDX-License-Identifier: Apache-2.0
#include "transport/clsCommError.h"

#include <QCoreApplication>

// Builds the error value the port registry keeps for its caller and renders it as one line for
// display; number 0 stands for no error and gives an empty text, whatever the other two fields
// hold.
clsCommError::clsCommError(qint32 lNumber, const QString &szDescription, const QString &szSource)
    : m_lNumber(lNumber), m_szDescription(szDescription), m_szSource(szSource)
{
}

QString clsCommError::Text() const
{
    if (m_lNumber == 0)
        return QString();
    return QStringLiteral("%1 (error %2 in %3)").arg(m_szDescription, QString::number(m_lNumber), m_szSource);
}

QString clsCommError::ApplicationName()
{
    const QString name = QCoreApplication::applicationName();
    // An empty name would leave the source starting with a bare dot.
    return name.isEmpty() ? QStringLiteral("BrixDualSetup") : name;
}

clsCommError clsCommError::PortObjectNotSet()
{
    return clsCommError(91, QStringLiteral("Port object not set"),
                        ApplicationName() + QStringLiteral(".clsCommPorts.IsPortAttach"));
}
