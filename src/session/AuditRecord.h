// SPDX-License-Identifier: Apache-2.0
#pragma once
// One line of the audit trail: what one operation did to one reader, as a
// JSON object on a line of its own (JSON Lines), so a station's log can be
// appended to by several runs and read back line by line.
#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QVector>

#include "session/SettingsDiff.h"

struct AuditRecord {
    QDateTime time;     ///< when the operation ended; written in UTC, ISO 8601 with milliseconds
    QString command;    ///< "write", "provision", "restore", ...
    QString file;       ///< the settings file or image the command took; empty when none
    QString port;       ///< "COM3", "HID1"; empty when no port was reached
    QString device;     ///< "/dev/ttyUSB0", "/dev/hidraw2"; empty when unknown
    /// What the system knows of the port's unit (USB serial number, its
    /// /dev/serial/by-id and by-path names), as the port identity gives it;
    /// an empty object where the system has none.
    QJsonObject portIdentity;
    QString product;    ///< the reader's product name
    QString serial;     ///< its firmware serial number
    QString version;    ///< its firmware version
    bool bOk = false;
    int iExitCode = -1; ///< the command's exit code; -1 for one reader of several
    QString reason;     ///< why it failed; empty when it did not
    /// Set for an operation that writes a configuration: each parameter it
    /// changed, old value (readerValue) and new (fileValue). A write that
    /// stopped part-way sorts what it set out to change: changes reached
    /// the reader, partial was being sent when it stopped and may hold part
    /// of the change, notWritten was never sent.
    bool bWrite = false;
    QVector<SettingDifference> changes;
    QVector<SettingDifference> partial;
    QVector<SettingDifference> notWritten;
    QString backup;     ///< the backup saved before the write; empty when none

    /// The record as one line of JSON, ended by a line feed.
    QByteArray JsonLine() const;
};
