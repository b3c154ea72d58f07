// SPDX-License-Identifier: Apache-2.0
#pragma once
// One request on the control channel: command code, data length, data. The
// factories build the interface module's commands with their byte layouts.
#include <QByteArray>
#include <QtGlobal>

struct HIDControlPacket
{
    /// Command codes of the interface module.
    enum Code : quint8 {
        SetBaudrate = 1,
        SetKeyCode = 2,
        SetIODirect = 3,
        GetVersion = 4,
        GetDefaultIODirect = 5,
        GetRegister = 9,
        SetRegister = 10,
        EraseFlash = 11,
        DiscardBuffer = 0xCB,
    };
    static constexpr int MaxData = 255;
    /// Largest register transfer the module accepts.
    static constexpr int MaxRegisterBytes = 8;

    quint8 bCode = 0;
    QByteArray bData;

    /// false when the data do not fit the length byte.
    bool IsValid() const { return bData.size() <= MaxData; }
    /// Code, length, data; empty when not IsValid().
    QByteArray ToBytes() const;

    static HIDControlPacket Baudrate(qint32 lBaudrate);
    static HIDControlPacket KeyCode(quint8 bASCII, quint8 bKeyCode, quint8 bShift);
    /// Only bit 0 of each argument counts.
    static HIDControlPacket IODirect(qint32 bSerial, qint32 bPS2, qint32 bHIDEx);
    static HIDControlPacket RegisterRead(qint16 iRegister, quint8 bCount);
    static HIDControlPacket RegisterWrite(qint16 iRegister, const QByteArray &bValues);
    static HIDControlPacket Erase(qint16 iFlashPage);
    static HIDControlPacket Command(quint8 bCode) { return HIDControlPacket{bCode, {}}; }
};
