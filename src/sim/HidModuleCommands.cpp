// SPDX-License-Identifier: Apache-2.0
#include "HidModuleCommands.h"

namespace {

// Bytes of a request that stop coming for this long are a broken request.
constexpr int kStaleRequestMs = 250;

// The count travels as a single byte, so a payload must not exceed 255 bytes.
QByteArray ack(const QByteArray &payload = {})
{
    return QByteArray(1, char(HidModuleCommands::kAck)) + char(payload.size()) + payload;
}

QByteArray nak(HidModuleCommands::Error why)
{
    return QByteArray(1, char(HidModuleCommands::kNak)) + char(1) + char(why);
}

} // namespace

HidModuleCommands::HidModuleCommands(QObject *parent)
    : QObject(parent)
{
    // 0xFF is also what EraseFlash leaves behind, so the registers start out as erased flash.
    m_registers.fill(0xFF);
    m_lastBytes.start();
}

void HidModuleCommands::setFault(const HidModuleFaultSetting &setting, bool on)
{
    if (on)
        m_faults.insert(setting.fault, setting.arg);
    else
        m_faults.remove(setting.fault);
}

bool HidModuleCommands::faultHits(HidModuleFault fault, quint8 code) const
{
    // A negative argument, stored when none was given, matches every code. With an argument only
    // that code is hit: not-supported=9 affects GetRegister alone.
    const auto it = m_faults.constFind(fault);
    return it != m_faults.cend() && (it.value() < 0 || it.value() == code);
}

void HidModuleCommands::receive(const QByteArray &bytes)
{
    // restart() returns the time since the previous bytes came. An old remainder has to go before
    // the new bytes are appended, or they would be taken for the rest of the broken request.
    if (m_lastBytes.restart() > kStaleRequestMs)
        m_pending.clear();
    m_pending += bytes;
    while (m_pending.size() >= 2) {
        // For 0A 04 00 01 01 7F the count is 4 and the length 6: SetRegister writing one byte, 7F,
        // at address 0x0100. A shorter buffer stays pending until more bytes arrive.
        const int length = 2 + quint8(m_pending.at(1));
        if (m_pending.size() < length)
            return;
        const quint8 code = quint8(m_pending.at(0));
        const QByteArray data = m_pending.mid(2, length - 2);
        m_pending.remove(0, length);
        m_commands << code;
        // Runs before the no-reply check, so a baud change or register write still takes effect
        // when its reply is withheld.
        const QByteArray bytesOut = answer(code, data);
        if (faultHits(HidModuleFault::NoReply, code))
            continue;
        emit reply(bytesOut, m_faults.value(HidModuleFault::SlowReply, 0));
    }
}

QByteArray HidModuleCommands::answer(quint8 code, const QByteArray &data)
{
    if (faultHits(HidModuleFault::NotSupported, code))
        return nak(Unsupported);
    switch (code) {
    case SetBaudRate: {
        if (data.size() != 4)
            return nak(BadLength);
        if (hasFault(HidModuleFault::NakBaud))
            return nak(Refused);
        // The rate comes high byte first: 00 00 4B 00 gives 19200.
        quint32 baud = 0;
        for (char byte : data)
            baud = (baud << 8) | quint8(byte);
        if (baud < 50 || baud > 1000000)
            return nak(Refused);
        m_baud = int(baud);
        emit baudRateChanged(m_baud);
        return ack();
    }
    case SetKeyCode:
        if (data.size() != 3)
            return nak(BadLength);
        for (int i = 0; i < 3; ++i)
            m_keyCode[i] = quint8(data.at(i));
        return ack();
    case SetIODirect:
        if (data.size() != 1)
            return nak(BadLength);
        m_direct = quint8(data.at(0)) & 0x07;
        return ack();
    case GetVersion:
        // The terminating zero is part of the payload and is counted in its length.
        return ack(m_version + '\0');
    case GetDefaultIODirect: {
        const quint8 keyboard = hasFault(HidModuleFault::Keyboard) ? kKeyboardBit : 0;
        return ack(QByteArray(1, char(m_defaultDirect | keyboard)));
    }
    case GetRegister:
        return registerRead(data);
    case SetRegister:
        return registerWrite(data);
    case EraseFlash: {
        if (data.size() != 1)
            return nak(BadLength);
        // Only the lowest bit selects the page: 0 erases registers 0 to 255, 1 erases 256 to 511,
        // and 3 acts like 1.
        const int page = quint8(data.at(0)) & 1;
        std::fill_n(m_registers.begin() + page * kFlashPageSize, kFlashPageSize, quint8(0xFF));
        return ack();
    }
    case DiscardBuffer:
        emit discardRequested();
        return ack();
    default:
        return nak(Unsupported);
    }
}

QByteArray HidModuleCommands::registerRead(const QByteArray &data) const
{
    if (data.size() != 3 || quint8(data.at(2)) > kMaxRegisterTransfer)
        return nak(BadLength);
    // Addresses come low byte first, the opposite of the baud rate.
    const int address = quint8(data.at(0)) | (quint8(data.at(1)) << 8);
    const int count = quint8(data.at(2));
    // The end of the range is tested, not just its start: address 508 with count 4 reaches 512 and
    // passes, with count 5 it is refused.
    if (address + count > kRegisterCount)
        return nak(BadAddress);
    return ack(QByteArray(reinterpret_cast<const char *>(m_registers.data()) + address, count));
}

QByteArray HidModuleCommands::registerWrite(const QByteArray &data)
{
    // The size test comes first because data.at(2) needs three bytes. The count must then match
    // the bytes that follow it exactly.
    if (data.size() < 3 || quint8(data.at(2)) > kMaxRegisterTransfer || data.size() != 3 + quint8(data.at(2)))
        return nak(BadLength);
    const int address = quint8(data.at(0)) | (quint8(data.at(1)) << 8);
    const int count = quint8(data.at(2));
    if (address + count > kRegisterCount)
        return nak(BadAddress);
    for (int i = 0; i < count; ++i)
        m_registers[address + i] = quint8(data.at(3 + i));
    return ack();
}

QString HidModuleCommands::stateText() const
{
    return QStringLiteral("baud=%1 direct=%2 default=%3 keycode=%4,%5,%6")
        .arg(m_baud)
        .arg(m_direct)
        .arg(m_defaultDirect)
        .arg(m_keyCode[0])
        .arg(m_keyCode[1])
        .arg(m_keyCode[2]);
}
