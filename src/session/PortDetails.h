// SPDX-License-Identifier: Apache-2.0
#pragma once
// A port as the system knows it, for the front ends: its device node and,
// where udev has them, the USB serial number and the /dev/serial/by-id and
// by-path names that tell one unit from another when their readers report
// the same serial. Ports, scan, info, provision and any record of what was
// done to a reader show the same fields.
#include <QJsonObject>
#include <QString>

class ReaderSession;

struct PortDetails {
    QString szPort;      ///< the engine's name: "COM3", "HID1"
    QString szDevice;    ///< "/dev/ttyUSB0", "/dev/hidraw2"; empty when the port has no node now
    QString szUsbSerial; ///< empty when the device tells none
    QString szById;      ///< "/dev/serial/by-id/..."; empty when there is none
    QString szByPath;    ///< "/dev/serial/by-path/..."; empty when there is none

    /// The one stable name a line of text shows: by-id, else by-path.
    QString link() const { return szById.isEmpty() ? szByPath : szById; }
    /// {"path" (the device node), "usbSerial", "byId", "byPath"}, each null when unknown.
    QJsonObject toJson() const;
    /// fields, with those of toJson() added.
    QJsonObject toJson(QJsonObject fields) const;
    /// What tells the unit apart, only the keys known ({"usbSerial", "byId",
    /// "byPath"}); {} for a port the system knows nothing of: the audit
    /// record's port identity.
    QJsonObject unitJson() const;

    /// The details of a port of the session's engine ("COM3", "COM3 (ttyUSB0)",
    /// "HID1 (...)") at its device (ReaderSession::devicePath).
    static PortDetails Of(ReaderSession &session, const QString &szPort);
};
