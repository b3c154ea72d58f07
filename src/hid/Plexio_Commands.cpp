// SPDX-License-Identifier: Apache-2.0
// The interface module's command set on the control channel.
#include "hid/HIDControlPacket.h"
#include "hid/KavoIODirect.h"
#include "hid/Plexio.h"
#include "textenc/Latin1.h"

namespace {
bool send(Plexio &plexio, const HIDControlPacket &packet, QByteArray &bResults)
{
    return plexio.SendHIDCMD(packet.bCode, packet.bData, bResults);
}

// For commands where only success matters; the reply bytes are dropped.
bool send(Plexio &plexio, const HIDControlPacket &packet)
{
    QByteArray bResults;
    return send(plexio, packet, bResults);
}

// Clips a register transfer to the buffer; false when it cannot be made.
bool clipRegisterRange(qint32 lLength, qint16 iStart, qint16 &iSize)
{
    // A start equal to the length is refused too, even for a size of zero, so an empty buffer
    // never passes.
    if (lLength <= 0 || iStart < 0 || iStart >= lLength || iSize < 0)
        return false;
    // With 10 bytes, start 8 and size 5, the size becomes 2. The narrowing is lossless, as the
    // result is smaller than the old iSize.
    if (qint32(iStart) + iSize > lLength)
        iSize = qint16(lLength - iStart);
    // Tested after clipping, so an oversized request still passes when the buffer's remainder
    // fits; otherwise it is refused, not shortened.
    return iSize <= HIDControlPacket::MaxRegisterBytes;
}
} // namespace

QString Plexio::GetHIDVersion()
{
    QByteArray bResults;
    if (!send(*this, HIDControlPacket::Command(HIDControlPacket::GetVersion), bResults))
        return QString();
    // The text ends at the first NUL; without one the whole reply is used.
    const qsizetype end = bResults.indexOf('\0');
    return textenc::fromBytes(end < 0 ? bResults : bResults.left(end));
}

bool Plexio::SetHIDBaudrate(qint32 lBaudrate)
{
    if (!send(*this, HIDControlPacket::Baudrate(lBaudrate)))
        return false;
    // Stored only after success, so a failed try leaves the rate that Settings() reports
    // unchanged.
    m_s.m_lBaudRate = lBaudrate;
    return true;
}

bool Plexio::SetKavoKeyCode(quint8 bASCII, quint8 bKeyCode, quint8 bShift)
{
    return send(*this, HIDControlPacket::KeyCode(bASCII, bKeyCode, bShift));
}

bool Plexio::SetKavoIODirect(qint32 bSerial, qint32 bPS2, qint32 bHIDEx)
{
    return send(*this, HIDControlPacket::IODirect(bSerial, bPS2, bHIDEx));
}

bool Plexio::GetKavoDefaultIODirect(qint32 &bSerial, qint32 &bPS2, qint32 &bHIDEx)
{
    QByteArray bResults;
    if (!send(*this, HIDControlPacket::Command(HIDControlPacket::GetDefaultIODirect), bResults))
        return false;
    // An empty reply still counts as success and leaves the caller's values alone;
    // SetUpInterfaceModule then keeps the directions already in m_s.
    if (!bResults.isEmpty()) {
        const KavoIODirect direct = KavoIODirect::FromByte(quint8(bResults.at(0)));
        m_s.m_bKeyboardExist = direct.bKeyboard;
        bSerial = direct.lSerial;
        bPS2 = direct.lPS2;
        bHIDEx = direct.lHIDEx;
    }
    return true;
}

bool Plexio::KavoDiscardBuffer()
{
    return send(*this, HIDControlPacket::Command(HIDControlPacket::DiscardBuffer));
}

// The caller sizes bBuffer beforehand, since its size bounds the transfer.
bool Plexio::KavoGetRegister(qint16 iRegister, QByteArray &bBuffer, qint16 iStart, qint16 iSize)
{
    if (!clipRegisterRange(qint32(bBuffer.size()), iStart, iSize))
        return false;
    QByteArray bResults;
    if (!send(*this, HIDControlPacket::RegisterRead(iRegister, quint8(iSize)), bResults))
        return false;
    // A short reply fills only the front of the range, and a long one is cut to iSize.
    const qsizetype n = qMin<qsizetype>(iSize, bResults.size());
    for (qsizetype i = 0; i < n; ++i)
        bBuffer[iStart + i] = bResults.at(i);
    return true;
}

bool Plexio::KavoSetRegister(qint16 iRegister, const QByteArray &bBuffer, qint16 iStart,
                             qint16 iSize)
{
    if (!clipRegisterRange(qint32(bBuffer.size()), iStart, iSize))
        return false;
    // Only the clipped slice is sent, so bytes outside it never reach the packet.
    return send(*this, HIDControlPacket::RegisterWrite(iRegister, bBuffer.mid(iStart, iSize)));
}

bool Plexio::KavoEraseFlash(qint16 iFlashPage)
{
    return send(*this, HIDControlPacket::Erase(iFlashPage));
}
