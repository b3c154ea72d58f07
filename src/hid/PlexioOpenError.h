// SPDX-License-Identifier: Apache-2.0
#pragma once
// Why opening a HID device failed, as the HID library reports it: its reason,
// an errno value and the device, for the user's "Open ... NG" message.
#include <QString>

struct PlexioOpenError {
    QString szReason;   ///< the library's sentence; empty when it gives none (an older library)
    qint32 lErrno = 0;  ///< ENOENT, EACCES, EBUSY, ENOTSUP, ...; 0 when unknown
    QString szDevice;   ///< the device text (the hidraw node), else the device name

    bool IsEmpty() const { return szReason.isEmpty() && lErrno == 0; }
};
