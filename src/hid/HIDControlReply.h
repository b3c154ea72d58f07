// SPDX-License-Identifier: Apache-2.0
#pragma once
// The reply an interface module sends on the control channel: a status byte,
// a length byte and that many payload bytes.
#include <QByteArray>
#include <QtGlobal>

struct HIDControlReply
{
    static constexpr quint8 ACK = 0x06;
    static constexpr quint8 NAK = 0x15;
    /// First payload byte of a NAK when the module lacks the command.
    static constexpr quint8 ErrNotSupported = 4;
    static constexpr int HeaderSize = 2;

    quint8 bStatus = 0;
    quint8 bLength = 0;     ///< payload bytes announced
    QByteArray bPayload;

    bool IsACK() const { return bStatus == ACK; }
    bool IsNAK() const { return bStatus == NAK; }
    bool IsNotSupported() const
    {
        return IsNAK() && !bPayload.isEmpty() && quint8(bPayload.at(0)) == ErrNotSupported;
    }
};
