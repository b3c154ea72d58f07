// SPDX-License-Identifier: Apache-2.0
// Register access and the per-parameter codecs of modBrix7.
#include "reader/modBrix7.h"

#include "protocol/ucCOMM.h"
#include "reader/RegisterCodecs.h"
#include "textenc/modByte.h"

using namespace RegisterCodecs;

void modBrix7::InitBrix7(ucCOMM *oComm, MessageSink sink)
{
    m_oComm = oComm;
    m_ShowMsg = std::move(sink);
}

void modBrix7::Log(const QString &szText) const
{
    if (m_ShowMsg)
        m_ShowMsg(szText);
}

// --- Register access ------------------------------------------------------------

bool modBrix7::ReadRegister(qint32 lAddr, quint8 &bValue)
{
    if (ImageReads()) {
        if (lAddr < 0 || lAddr >= RegisterCount)
            return false;
        bValue = m_RegisterImage[lAddr];
        return true;
    }
    const bool ok = m_oComm && m_oComm->GetRegister(lAddr, bValue);
    AddWork(1);
    return ok;
}

bool modBrix7::ReadRegisters(qint32 lAddr, QByteArray &bBuffer, qint32 lCount, qint32 lStart,
                             bool bTerminalChar)
{
    if (!ImageReads()) {
        const bool ok = m_oComm && m_oComm->GetRegisterEx(lAddr, bBuffer, lCount, lStart, bTerminalChar);
        AddWork(lCount == -1 ? qint32(bBuffer.size()) : lCount);
        return ok;
    }

    // The image holds every byte as stored; terminators only matter to the
    // register-by-register reader, which cannot see past them cheaply.
    const qint32 n = lCount == -1 ? qint32(bBuffer.size()) : lCount;
    if (lAddr < 0 || lAddr >= RegisterCount || n < 1 || lAddr + n - 1 >= RegisterCount)
        return false;
    if (lStart < 0 || lStart + n > bBuffer.size())
        return false;
    for (qint32 i = 0; i < n; ++i)
        bBuffer[lStart + i] = static_cast<char>(m_RegisterImage[lAddr + i]);
    return true;
}

bool modBrix7::ReadRegString(qint32 lAddr, qint32 lSize, QByteArray &szValue)
{
    if (lSize < 1)
        return false;
    QByteArray field(lSize, '\0');
    if (!ReadRegisters(lAddr, field, lSize, 0, true))
        return false;
    szValue = decodeStringField(field);
    return true;
}

bool modBrix7::WriteRegString(qint32 lAddr, qint32 lSize, const QByteArray &szValue)
{
    if (!m_oComm || lSize < 1)
        return false;
    const bool ok = m_oComm->SetRegisterEx(lAddr, encodeStringField(szValue, lSize), lSize, 0, true);
    AddWork(lSize);
    return ok;
}

qint32 modBrix7::AnsiLen(const QString &szText) { return modByte::GetAnsiLength(szText); }

bool modBrix7::ReadByte(qint32 lAddr, qint32 &lValue)
{
    quint8 b = 0;
    if (!ReadRegister(lAddr, b))
        return false;
    lValue = b;
    return true;
}

bool modBrix7::ReadSwitch(qint32 lAddr, bool (*decode)(quint8), bool &bValue)
{
    quint8 b = 0;
    if (!ReadRegister(lAddr, b))
        return false;
    bValue = decode(b);
    return true;
}

bool modBrix7::WriteByte(qint32 lAddr, qint32 lValue)
{
    if (!m_oComm || lValue < 0 || lValue > 255)
        return false;
    const bool ok = m_oComm->SetRegister(lAddr, static_cast<quint8>(lValue));
    AddWork(1);
    return ok;
}

// --- Strings -----------------------------------------------------------------------

bool modBrix7::GetPrefix(QByteArray &s) { return ReadRegString(RegPrefix, StringFieldSize, s); }
bool modBrix7::SetPrefix(const QByteArray &s) { return WriteRegString(RegPrefix, StringFieldSize, s); }
bool modBrix7::GetPostfix(QByteArray &s) { return ReadRegString(RegPostfix, StringFieldSize, s); }
bool modBrix7::SetPostfix(const QByteArray &s) { return WriteRegString(RegPostfix, StringFieldSize, s); }
bool modBrix7::GetOnRemove(QByteArray &s) { return ReadRegString(RegOnRemove, StringFieldSize, s); }
bool modBrix7::SetOnRemove(const QByteArray &s) { return WriteRegString(RegOnRemove, StringFieldSize, s); }

// --- Numbers -----------------------------------------------------------------------

bool modBrix7::GetBaudrate(qint32 &lValue)
{
    quint8 b = 0;
    if (!ReadRegister(RegBaudrate, b))
        return false;
    lValue = decodeBaudrate(b);
    return true;
}

bool modBrix7::SetBaudrate(qint32 lValue) { return WriteByte(RegBaudrate, encodeBaudrate(lValue)); }

bool modBrix7::GetLanguage(qint32 &v) { return ReadByte(RegLanguage, v); }
bool modBrix7::SetLanguage(qint32 v) { return WriteByte(RegLanguage, v); }
bool modBrix7::GetUsbInterface(qint32 &v) { return ReadByte(RegUsbInterface, v); }
bool modBrix7::SetUsbInterface(qint32 v) { return WriteByte(RegUsbInterface, v); }
bool modBrix7::GetDelimiter(qint32 &v) { return ReadByte(RegDelimiter, v); }
bool modBrix7::SetDelimiter(qint32 v) { return WriteByte(RegDelimiter, v); }
bool modBrix7::GetCardNumericSys(qint32 &v) { return ReadByte(RegCardNumericSys, v); }
bool modBrix7::SetCardNumericSys(qint32 v) { return WriteByte(RegCardNumericSys, v); }
bool modBrix7::GetCardNumericSeq(qint32 &v) { return ReadByte(RegCardNumericSeq, v); }
bool modBrix7::SetCardNumericSeq(qint32 v) { return WriteByte(RegCardNumericSeq, v); }
bool modBrix7::GetEMCardNumericSeq(qint32 &v) { return ReadByte(RegEMCardNumericSeq, v); }
bool modBrix7::SetEMCardNumericSeq(qint32 v) { return WriteByte(RegEMCardNumericSeq, v); }

bool modBrix7::GetTagFrequency(qint32 &lValue)
{
    quint8 b = 0;
    if (!ReadRegister(RegTagFrequency, b))
        return false;
    lValue = decodeTagFrequency(b);
    return true;
}

bool modBrix7::SetTagFrequency(qint32 lValue)
{
    // A wider value would overwrite the register's other six bits.
    if (lValue < 0 || lValue > 3)
        return false;
    quint8 bOld = 0;
    if (!ReadRegister(RegTagFrequency, bOld))
        return false;
    return WriteByte(RegTagFrequency, mergeTagFrequency(bOld, static_cast<quint8>(lValue)));
}

// --- Switches ----------------------------------------------------------------------

bool modBrix7::GetKeyboardOutput(bool &b) { return ReadSwitch(RegKeyboardOutput, decodeZeroIsOff, b); }
bool modBrix7::SetKeyboardOutput(bool b) { return WriteByte(RegKeyboardOutput, encodeZeroIsOff(b)); }
bool modBrix7::GetBuzzerEnabled(bool &b) { return ReadSwitch(RegBuzzerEnabled, decodeZeroIsOff, b); }
bool modBrix7::SetBuzzerEnabled(bool b) { return WriteByte(RegBuzzerEnabled, encodeZeroIsOff(b)); }
bool modBrix7::GetDisplayCardType(bool &b) { return ReadSwitch(RegDisplayCardType, decodeErasedIsOff, b); }
bool modBrix7::SetDisplayCardType(bool b) { return WriteByte(RegDisplayCardType, encodeErasedIsOff(b)); }
bool modBrix7::GetCardConvert(bool &b) { return ReadSwitch(RegCardConvert, decodeErasedIsOff, b); }
bool modBrix7::SetCardConvert(bool b) { return WriteByte(RegCardConvert, encodeErasedIsOff(b)); }
bool modBrix7::GetUseRightKeypad(bool &b) { return ReadSwitch(RegUseRightKeypad, decodeZeroIsOn, b); }
bool modBrix7::SetUseRightKeypad(bool b) { return WriteByte(RegUseRightKeypad, encodeZeroIsOn(b)); }

bool modBrix7::GetIDWithoutLeadingZeros(bool &b)
{
    return ReadSwitch(RegIDWithoutLeadingZeros, decodeZeroIsOn, b);
}

bool modBrix7::SetIDWithoutLeadingZeros(bool b)
{
    return WriteByte(RegIDWithoutLeadingZeros, encodeZeroIsOn(b));
}

// --- Filters and convert entries -------------------------------------------------------

bool modBrix7::GetCardFilter(qint32 index, CardFilterPair &pair)
{
    const qint32 r = filterRegister(index);
    CardFilterPair read;
    if (r < 0 || !ReadByte(r, read.Start) || !ReadByte(r + 1, read.Length))
        return false;
    normaliseFilter(read, filterMaximum(index));
    pair = read;
    return true;
}

bool modBrix7::SetCardFilter(qint32 index, CardFilterPair &pair)
{
    const qint32 r = filterRegister(index);
    if (r < 0)
        return false;
    normaliseFilter(pair, filterMaximum(index));
    return WriteByte(r, pair.Start) && WriteByte(r + 1, pair.Length);
}

bool modBrix7::GetCardInfo(qint32 index, ConvertEntry &entry)
{
    if (index < 0 || index >= ConvertEntryCount)
        return false;
    QByteArray bytes(ConvertEntrySize, '\0');
    QByteArray output;
    if (!ReadRegisters(RegConvertTable + ConvertEntrySize * index, bytes, ConvertEntrySize, 0, false)
        || !ReadRegString(RegOutputStrings + StringFieldSize * index, StringFieldSize, output))
        return false;
    entry = decodeConvertEntry(bytes, output);
    return true;
}

bool modBrix7::SetCardInfo(qint32 index, const ConvertEntry &entry)
{
    QByteArray bytes;
    if (!m_oComm || index < 0 || index >= ConvertEntryCount || !encodeConvertEntry(entry, bytes))
        return false;
    const bool ok = m_oComm->SetRegisterEx(RegConvertTable + ConvertEntrySize * index, bytes,
                                           ConvertEntrySize, 0, false);
    AddWork(ConvertEntrySize);
    if (!ok)
        return false;
    return WriteRegString(RegOutputStrings + StringFieldSize * index, StringFieldSize, entry.Output);
}
