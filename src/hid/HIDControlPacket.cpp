// SPDX-License-Identifier: Apache-2.0
#include "hid/HIDControlPacket.h"

static QByteArray bytes3(quint8 a, quint8 b, quint8 c)
{
    // Sized up front so that the index writes below stay inside the array, whatever the byte
    // values are.
    QByteArray out(3, '\0');
    out[0] = char(a);
    out[1] = char(b);
    out[2] = char(c);
    return out;
}

QByteArray HIDControlPacket::ToBytes() const
{
    // The length travels in one byte, so 256 data bytes could not be announced; such a packet
    // becomes an empty array, not a truncated one.
    if (!IsValid())
        return {};
    QByteArray out;
    out.reserve(2 + bData.size());
    out.append(char(bCode));
    out.append(char(bData.size()));
    out.append(bData);
    return out;
}

HIDControlPacket HIDControlPacket::Baudrate(qint32 lBaudrate)
{
    // Most significant byte first: 19200 goes out as 00 00 4B 00.
    QByteArray data(4, '\0');
    // Unsigned, so the right shifts bring in zeros. The loop fills from the last index down
    // because each pass peels off the lowest byte.
    quint32 rate = quint32(lBaudrate);
    for (int i = 3; i >= 0; --i) {
        data[i] = char(rate & 0xFF);
        rate >>= 8;
    }
    return {SetBaudrate, data};
}

HIDControlPacket HIDControlPacket::KeyCode(quint8 bASCII, quint8 bKeyCode, quint8 bShift)
{
    return {SetKeyCode, bytes3(bASCII, bKeyCode, bShift)};
}

HIDControlPacket HIDControlPacket::IODirect(qint32 bSerial, qint32 bPS2, qint32 bHIDEx)
{
    // The masks keep an argument such as -1 from spilling into its neighbours' bits: serial 1,
    // PS/2 0, HID extension 1 gives 1 | 0 | 4 = 5.
    const quint8 bits = quint8((bSerial & 1) | ((bPS2 & 1) << 1) | ((bHIDEx & 1) << 2));
    return {SetIODirect, QByteArray(1, char(bits))};
}

static QByteArray registerHeader(qint16 iRegister, quint8 bCount)
{
    const quint16 address = quint16(iRegister);
    // Low byte first, the reverse of Baudrate: register 0x1234 goes out as 34 12, then the count.
    return bytes3(quint8(address & 0xFF), quint8((address >> 8) & 0xFF), bCount);
}

HIDControlPacket HIDControlPacket::RegisterRead(qint16 iRegister, quint8 bCount)
{
    return {GetRegister, registerHeader(iRegister, bCount)};
}

HIDControlPacket HIDControlPacket::RegisterWrite(qint16 iRegister, const QByteArray &bValues)
{
    // The count would wrap at 256 values, but with the three header bytes anything above 252
    // values already fails IsValid(), so ToBytes() never emits a wrapped count.
    return {SetRegister, registerHeader(iRegister, quint8(bValues.size())) + bValues};
}

HIDControlPacket HIDControlPacket::Erase(qint16 iFlashPage)
{
    return {EraseFlash, QByteArray(1, char(iFlashPage & 1))};
}
