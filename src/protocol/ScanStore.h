// SPDX-License-Identifier: Apache-2.0
#pragma once
// Where a scan remembers the port and rate it last found a reader on, per
// user, in one section per check value. Section names do not depend on
// letter case: "Brix*" and "BRIX*" are one section.
#include <QString>

class ScanStore
{
public:
    /// The remembered port name, "COM1" when none is.
    static QString LastCommPort(const QString &szChkValue);
    /// The remembered baud rate, 19200 when none (or no positive number) is.
    static qint32 LastBaudRate(const QString &szChkValue);
    /// Remembers where a reader answered, unless the port is one for this
    /// process only (SerialPortNames::isListedOnly).
    static void Remember(const QString &szChkValue, const QString &szPort, qint32 lBaudRate);
    /// The section a check value's values live in.
    static QString SectionName(const QString &szChkValue);
};
