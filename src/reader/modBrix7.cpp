// SPDX-License-Identifier: Apache-2.0
// Register access and the per-parameter codecs of modBrix7.
#include "reader/modBrix7.h"

#include <utility>

#include "protocol/ucCOMM.h"
#include "reader/ParameterDescriptors.h"
#include "reader/RegisterCodecs.h"
#include "textenc/modByte.h"

using namespace RegisterCodecs;

// Turns the reader's parameters into register reads and writes and back. Reads go through
// ReadRegister or ReadRegisters, which take bytes from m_RegisterImage while ImageReads() holds
// and from m_oComm otherwise. Writes end in WriteBytes, which changes only the image in a dry run,
// and otherwise sends register by register and journals the outcome. Between the two layers,
// descriptors and RegisterCodecs decide which register a value lives in and how it is encoded.
// InitBrix7 has to supply the link first: without one, live reads and writes return false.
void modBrix7::InitBrix7(ucCOMM *oComm, MessageSink sink)
{
    m_oComm = oComm;
    m_ShowMsg = std::move(sink);
}

// Without a sink the message is dropped, so callers need no check of their own.
void modBrix7::Log(const QString &szText) const
{
    if (m_ShowMsg)
        m_ShowMsg(szText);
}

// --- Register access ------------------------------------------------------------

bool modBrix7::ReadRegister(qint32 lAddr, quint8 &bValue)
{
    if (ImageReads()) {
        // An address outside the 512 registers is refused before it can index the image.
        if (lAddr < 0 || lAddr >= RegisterCount)
            return false;
        bValue = m_RegisterImage[lAddr];
        return true;
    }
    const bool ok = m_oComm && m_oComm->GetRegister(lAddr, bValue);
    // Counted whether or not the read succeeded; reads from the image count nothing.
    AddWork(1);
    return ok;
}

bool modBrix7::ReadRegisters(qint32 lAddr, QByteArray &bBuffer, qint32 lCount, qint32 lStart,
                             bool bTerminalChar)
{
    if (!ImageReads()) {
        const bool ok = m_oComm && m_oComm->GetRegisterEx(lAddr, bBuffer, lCount, lStart, bTerminalChar);
        // An lCount of -1 stands for the whole buffer. The full count is added even when the read
        // fails.
        AddWork(lCount == -1 ? qint32(bBuffer.size()) : lCount);
        return ok;
    }

    // The image holds every byte as stored; terminators only matter to the
    // register-by-register reader, which cannot see past them cheaply.
    const qint32 n = lCount == -1 ? qint32(bBuffer.size()) : lCount;
    // The last register touched must still exist: 8 registers from 504 end at 511 and pass, 8 from
    // 505 would end at 512 and are refused.
    if (lAddr < 0 || lAddr >= RegisterCount || n < 1 || lAddr + n - 1 >= RegisterCount)
        return false;
    // The buffer is not enlarged here; the caller must provide room for n bytes from lStart on.
    if (lStart < 0 || lStart + n > bBuffer.size())
        return false;
    for (qint32 i = 0; i < n; ++i)
        bBuffer[lStart + i] = static_cast<char>(m_RegisterImage[lAddr + i]);
    return true;
}

// Both sources end in decodeStringField, so a field reads the same from the image as from the
// reader. The bytes 0x41 0x42 0xFF give "AB" whatever follows them. szValue changes only on
// success.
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

// Only the bytes up to the first terminator are sent: "AB" in a 16-byte field writes 0x41, 0x42
// and 0xFF, and an empty text writes a single 0xFF. The work is still counted as the full field,
// so the total does not depend on the text's length.
bool modBrix7::WriteRegString(qint32 lAddr, qint32 lSize, const QByteArray &szValue)
{
    if ((!m_oComm && !m_dryRun) || lSize < 1)
        return false;
    const bool ok = WriteBytes(lAddr, encodeStringField(szValue, lSize), lSize, true);
    AddWork(lSize);
    return ok;
}

qint32 modBrix7::AnsiLen(const QString &szText) { return modByte::GetAnsiLength(szText); }

// Gives 0 to 255; lValue keeps its old value when the read fails.
bool modBrix7::ReadByte(qint32 lAddr, qint32 &lValue)
{
    quint8 b = 0;
    if (!ReadRegister(lAddr, b))
        return false;
    lValue = b;
    return true;
}

// The decoder decides what the byte means: 0xFF is on for decodeZeroIsOff but off for
// decodeErasedIsOff and decodeZeroIsOn.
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
    // A value outside one byte is refused, because the cast below would turn 256 into 0 and store
    // it without notice.
    if ((!m_oComm && !m_dryRun) || lValue < 0 || lValue > 255)
        return false;
    const bool ok = WriteBytes(lAddr, QByteArray(1, static_cast<char>(lValue)), 1, false);
    AddWork(1);
    return ok;
}

// The live path uses m_oComm without testing it, so a caller must first make sure that there is a
// link or a dry run. With bTerminalChar set, the write ends after the first 0x00 or 0xFF.
bool modBrix7::WriteBytes(qint32 lAddr, const QByteArray &bytes, qint32 lCount, bool bTerminalChar)
{
    // Register by register, as the engine's run of writes goes, so that the
    // journal holds exactly what was sent: a write cut short can then say
    // which parameters reached the reader.
    if (lCount < 1 || lCount > bytes.size() || lAddr < 0 || lAddr + lCount > RegisterCount)
        return false;
    using Outcome = RegisterWrite::Outcome;
    for (qint32 i = 0; i < lCount; ++i) {
        const auto value = static_cast<quint8>(bytes[i]);
        if (m_dryRun) {
            // The exchange stores the new byte and hands back the old one, so a register written
            // with the value it already holds is not listed as a change.
            if (std::exchange(m_RegisterImage[lAddr + i], value) != value)
                m_DryChanges.append(lAddr + i);
        } else if (Stopped()) {
            // Only the register at which the stop was noticed is journalled as NotSent; the rest
            // of this run gets no entry.
            m_WriteJournal.append({lAddr + i, value, Outcome::NotSent});
            return false;
        } else {
            const bool ok = m_oComm->SetRegister(lAddr + i, value);
            // Journalled before ok is tested, so that a failed write leaves its Unanswered entry
            // behind too.
            m_WriteJournal.append({lAddr + i, value, ok ? Outcome::Acknowledged : Outcome::Unanswered});
            if (!ok)
                return false;
        }
        // Tested after the write, so the terminator itself is stored. The dry run breaks at the
        // same point and leaves the bytes behind it alone, as the live write does.
        if (bTerminalChar && (value == 0x00 || value == 0xFF))
            break;
    }
    return true;
}

// --- Strings -----------------------------------------------------------------------

bool modBrix7::GetPrefix(QByteArray &s) { return ReadRegString(RegPrefix, StringFieldSize, s); }
bool modBrix7::SetPrefix(const QByteArray &s) { return WriteRegString(RegPrefix, StringFieldSize, s); }
bool modBrix7::GetPostfix(QByteArray &s) { return ReadRegString(RegPostfix, StringFieldSize, s); }
bool modBrix7::SetPostfix(const QByteArray &s) { return WriteRegString(RegPostfix, StringFieldSize, s); }
bool modBrix7::GetOnRemove(QByteArray &s) { return ReadRegString(RegOnRemove, StringFieldSize, s); }
bool modBrix7::SetOnRemove(const QByteArray &s) { return WriteRegString(RegOnRemove, StringFieldSize, s); }

// --- By descriptor ----------------------------------------------------------------------

namespace {
// Null means that the codec is not a switch; GetByCodec and SetByCodec then go on to the number
// path.
bool (*switchDecoder(RegisterCodec codec))(quint8)
{
    switch (codec) {
    case RegisterCodec::ZeroIsOff: return decodeZeroIsOff;
    case RegisterCodec::ErasedIsOff: return decodeErasedIsOff;
    case RegisterCodec::ZeroIsOn: return decodeZeroIsOn;
    default: return nullptr;
    }
}

// Called only once switchDecoder has accepted the codec, so the last branch stands for ZeroIsOn
// alone.
quint8 switchByte(RegisterCodec codec, bool on)
{
    return codec == RegisterCodec::ZeroIsOff ? encodeZeroIsOff(on)
        : codec == RegisterCodec::ErasedIsOff ? encodeErasedIsOff(on)
                                              : encodeZeroIsOn(on);
}
} // namespace

// Serves parameters held in exactly one register; strings, filters and convert entries have their
// own methods. d.Flag and d.Number are pointers to members of ReaderSettings, so the value lands
// in the field the descriptor names. On false, s is unchanged.
bool modBrix7::GetByCodec(const ParameterDescriptor &d, ReaderSettings &s)
{
    if (d.Registers.size() != 1 || d.Registers.first().Count != 1)
        return false;
    const qint32 r = d.Registers.first().First;
    if (d.Flag && switchDecoder(d.Codec))
        return ReadSwitch(r, switchDecoder(d.Codec), s.*d.Flag);
    quint8 b = 0;
    if (!d.Number || !ReadRegister(r, b))
        return false;
    // A register holding 0xFE gives 254 as Byte, 19200 as BaudCode and 2 as LowTwoBits.
    switch (d.Codec) {
    case RegisterCodec::Byte: s.*d.Number = b; return true;
    case RegisterCodec::BaudCode: s.*d.Number = decodeBaudrate(b); return true;
    case RegisterCodec::LowTwoBits: s.*d.Number = decodeTagFrequency(b); return true;
    default: return false;
    }
}

bool modBrix7::SetByCodec(const ParameterDescriptor &d, const ReaderSettings &s)
{
    if (d.Registers.size() != 1 || d.Registers.first().Count != 1)
        return false;
    const qint32 r = d.Registers.first().First;
    if (d.Flag && switchDecoder(d.Codec))
        return WriteByte(r, switchByte(d.Codec, s.*d.Flag));
    if (!d.Number)
        return false;
    const qint32 v = s.*d.Number;
    switch (d.Codec) {
    case RegisterCodec::Byte: return WriteByte(r, v);
    // An unknown rate is not refused: it is stored as 0xFF, which reads back as 19200.
    case RegisterCodec::BaudCode: return WriteByte(r, encodeBaudrate(v));
    case RegisterCodec::LowTwoBits: {
        quint8 bOld = 0;
        // The old byte is needed to keep its upper six bits: 0xFF with v = 1 becomes 0xFD. The
        // range is tested first, so an impossible value causes no read, and a failed read prevents
        // the write.
        return v >= 0 && v <= 3 && ReadRegister(r, bOld)
            && WriteByte(r, mergeTagFrequency(bOld, static_cast<quint8>(v)));
    }
    default: return false;
    }
}

// --- Numbers and switches: by their descriptors ---------------------------------------

bool modBrix7::GetNumber(ParameterId id, qint32 &lValue)
{
    const ParameterDescriptor &d = ParameterDescriptors::of(id);
    // GetByCodec fills a field of a ReaderSettings, so a scratch one takes the value, and lValue
    // is touched only on success.
    ReaderSettings read;
    if (!GetByCodec(d, read))
        return false;
    lValue = read.*d.Number;
    return true;
}

bool modBrix7::SetNumber(ParameterId id, qint32 lValue)
{
    const ParameterDescriptor &d = ParameterDescriptors::of(id);
    ReaderSettings wanted;
    // The id must belong to a parameter with a Number member, since the value is placed through
    // that pointer. The other fields keep their defaults and are not sent: SetByCodec looks at
    // this one descriptor.
    wanted.*d.Number = lValue;
    return SetByCodec(d, wanted);
}

bool modBrix7::GetFlag(ParameterId id, bool &bValue)
{
    const ParameterDescriptor &d = ParameterDescriptors::of(id);
    ReaderSettings read;
    if (!GetByCodec(d, read))
        return false;
    bValue = read.*d.Flag;
    return true;
}

bool modBrix7::SetFlag(ParameterId id, bool bValue)
{
    const ParameterDescriptor &d = ParameterDescriptors::of(id);
    ReaderSettings wanted;
    // As in SetNumber, but the id must belong to a parameter with a Flag member.
    wanted.*d.Flag = bValue;
    return SetByCodec(d, wanted);
}

using Id = ParameterId;
// These pairs differ only in the id they pass; register and encoding come from the descriptor
// table, so a change there reaches getter and setter alike.
bool modBrix7::GetBaudrate(qint32 &v) { return GetNumber(Id::Baudrate, v); }
bool modBrix7::SetBaudrate(qint32 v) { return SetNumber(Id::Baudrate, v); }
bool modBrix7::GetLanguage(qint32 &v) { return GetNumber(Id::Language, v); }
bool modBrix7::SetLanguage(qint32 v) { return SetNumber(Id::Language, v); }
bool modBrix7::GetTagFrequency(qint32 &v) { return GetNumber(Id::TagFrequency, v); }
bool modBrix7::SetTagFrequency(qint32 v) { return SetNumber(Id::TagFrequency, v); }
bool modBrix7::GetUsbInterface(qint32 &v) { return GetNumber(Id::UsbInterface, v); }
bool modBrix7::SetUsbInterface(qint32 v) { return SetNumber(Id::UsbInterface, v); }
bool modBrix7::GetDelimiter(qint32 &v) { return GetNumber(Id::Delimiter, v); }
bool modBrix7::SetDelimiter(qint32 v) { return SetNumber(Id::Delimiter, v); }
bool modBrix7::GetCardNumericSys(qint32 &v) { return GetNumber(Id::CardNumericSys, v); }
bool modBrix7::SetCardNumericSys(qint32 v) { return SetNumber(Id::CardNumericSys, v); }
bool modBrix7::GetCardNumericSeq(qint32 &v) { return GetNumber(Id::CardNumericSeq, v); }
bool modBrix7::SetCardNumericSeq(qint32 v) { return SetNumber(Id::CardNumericSeq, v); }
bool modBrix7::GetEMCardNumericSeq(qint32 &v) { return GetNumber(Id::EMCardNumericSeq, v); }
bool modBrix7::SetEMCardNumericSeq(qint32 v) { return SetNumber(Id::EMCardNumericSeq, v); }
bool modBrix7::GetKeyboardOutput(bool &v) { return GetFlag(Id::KeyboardOutput, v); }
bool modBrix7::SetKeyboardOutput(bool v) { return SetFlag(Id::KeyboardOutput, v); }
bool modBrix7::GetBuzzerEnabled(bool &v) { return GetFlag(Id::BuzzerEnabled, v); }
bool modBrix7::SetBuzzerEnabled(bool v) { return SetFlag(Id::BuzzerEnabled, v); }
bool modBrix7::GetDisplayCardType(bool &v) { return GetFlag(Id::DisplayCardType, v); }
bool modBrix7::SetDisplayCardType(bool v) { return SetFlag(Id::DisplayCardType, v); }
bool modBrix7::GetCardConvert(bool &v) { return GetFlag(Id::CardConvert, v); }
bool modBrix7::SetCardConvert(bool v) { return SetFlag(Id::CardConvert, v); }
bool modBrix7::GetUseRightKeypad(bool &v) { return GetFlag(Id::UseRightKeypad, v); }
bool modBrix7::SetUseRightKeypad(bool v) { return SetFlag(Id::UseRightKeypad, v); }
bool modBrix7::GetIDWithoutLeadingZeros(bool &v) { return GetFlag(Id::IDWithoutLeadingZeros, v); }
bool modBrix7::SetIDWithoutLeadingZeros(bool v) { return SetFlag(Id::IDWithoutLeadingZeros, v); }

// --- Filters and convert entries -------------------------------------------------------

bool modBrix7::GetCardFilter(qint32 index, CardFilterPair &pair)
{
    const qint32 r = filterRegister(index);
    // Read into a local pair, so that a failure on the second register leaves the caller's pair
    // whole.
    CardFilterPair read;
    if (r < 0 || !ReadByte(r, read.Start) || !ReadByte(r + 1, read.Length))
        return false;
    // An erased filter reads as 255, 255. With a maximum of 8, Start becomes 1 and Length then 8,
    // the whole ID.
    normaliseFilter(read, filterMaximum(index));
    pair = read;
    return true;
}

// The pair is also an output: the caller gets back what is written. With a maximum of 8, {3, 10}
// ends at digit 12 and becomes {3, 6}.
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
    // Entry 3 has its type and ID in registers 24 to 31 and its output string in 304 to 319. The
    // first read passes false for terminators because 0x00 and 0xFF are ordinary bytes in an ID.
    if (!ReadRegisters(RegConvertTable + ConvertEntrySize * index, bytes, ConvertEntrySize, 0, false)
        || !ReadRegString(RegOutputStrings + StringFieldSize * index, StringFieldSize, output))
        return false;
    entry = decodeConvertEntry(bytes, output);
    return true;
}

bool modBrix7::SetCardInfo(qint32 index, const ConvertEntry &entry)
{
    QByteArray bytes;
    // Encoding is part of the check, so an ID too long to store ends the call before any register
    // is written.
    if ((!m_oComm && !m_dryRun) || index < 0 || index >= ConvertEntryCount || !encodeConvertEntry(entry, bytes))
        return false;
    if (entry.CardType == qint32(CardType::Empty)) {
        // The type byte alone empties a slot; its other registers mean
        // nothing then and keep what they hold, so that an empty slot read
        // and written back changes no register.
        const bool ok = WriteByte(RegConvertTable + ConvertEntrySize * index, 0xFF);
        // WriteByte has counted one register; 7 + 16 more make 24, the same as for a filled slot.
        AddWork(ConvertEntrySize - 1 + StringFieldSize);
        return ok;
    }
    // Ending at a terminator would cut an ID at its first 0x00 byte and leave old bytes behind it.
    const bool ok = WriteBytes(RegConvertTable + ConvertEntrySize * index, bytes, ConvertEntrySize, false);
    AddWork(ConvertEntrySize);
    if (!ok)
        return false;
    // Reached only when type and ID were written; WriteRegString counts its own 16 registers.
    return WriteRegString(RegOutputStrings + StringFieldSize * index, StringFieldSize, entry.Output);
}
