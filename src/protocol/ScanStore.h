// SPDX-License-Identifier: Apache-2.0
#pragma once
// Where a scan remembers the port and rate it last found a reader on, per
// user, in one section per check value. Section names do not depend on
// letter case: "Brix*" and "BRIX*" are one section. Beside them, per port,
// when a run last gave up on a reply there: the next run on the port must
// not take that reply, should it still come, for its own.
#include <QString>
#include <QtGlobal>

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
    /// A wait on szPort ended without its reply now (wall-clock time);
    /// bRegister: a reply that looks like any other (a register, a write, a
    /// dump) was among those given up on, not only identity replies.
    static void NoteGaveUp(const QString &szPort, bool bRegister);
    /// When a run last gave up on a reply on szPort, in milliseconds since
    /// the epoch, 0 when none is known; pbRegister: as noted.
    static qint64 GaveUpAt(const QString &szPort, bool *pbRegister = nullptr);
    /// Forgets that a run gave up on szPort: its window has been waited out.
    static void ForgetGaveUp(const QString &szPort);
    /// The section a check value's values live in.
    static QString SectionName(const QString &szChkValue);
};
