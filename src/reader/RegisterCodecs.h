// SPDX-License-Identifier: Apache-2.0
#pragma once
// Where every parameter lives in the reader's 512 registers and how its value
// is encoded. Pure functions on bytes: the register traffic is modBrix7's.
#include <QByteArray>
#include <QtGlobal>

#include "reader/ReaderSettings.h"

namespace RegisterCodecs {

constexpr qint32 RegisterCount = 512;
constexpr qint32 StringFieldSize = 16;
constexpr qint32 ConvertEntrySize = 8;
constexpr qint32 ConvertEntryCount = 16;
constexpr qint32 FilterCount = 10;
/// Hexadecimal digits that fit the seven ID bytes of a convert entry.
constexpr qint32 MaxCardIDDigits = 14;

// Register numbers.
constexpr qint32 RegConvertTable = 0;
constexpr qint32 RegBuzzerEnabled = 128;
constexpr qint32 RegCardNumericSeq = 136;
constexpr qint32 RegEMCardNumericSeq = 137;
constexpr qint32 RegDecimalFilters = 144;
constexpr qint32 RegPrefix = 160;
constexpr qint32 RegPostfix = 176;
constexpr qint32 RegOnRemove = 192;
constexpr qint32 RegDelimiter = 208;
constexpr qint32 RegBaudrate = 209;
constexpr qint32 RegLanguage = 210;
constexpr qint32 RegUsbInterface = 211;
constexpr qint32 RegDisplayCardType = 212;
constexpr qint32 RegCardConvert = 213;
constexpr qint32 RegUseRightKeypad = 214;
constexpr qint32 RegCardNumericSys = 215;
constexpr qint32 RegIDWithoutLeadingZeros = 217;
constexpr qint32 RegTagFrequency = 218;
constexpr qint32 RegKeyboardOutput = 219;
constexpr qint32 RegHexFilters = 224;
constexpr qint32 RegOutputStrings = 256;

// --- Switches: three encodings of on/off ----------------------------------
/// 0x00 off, anything else on; written 0xFF / 0x00 (buzzer, keyboard output).
inline bool decodeZeroIsOff(quint8 b) { return b != 0x00; }
inline quint8 encodeZeroIsOff(bool on) { return on ? 0xFF : 0x00; }
/// 0xFF off, anything else on; written 0x00 / 0xFF (card type, convert).
inline bool decodeErasedIsOff(quint8 b) { return b != 0xFF; }
inline quint8 encodeErasedIsOff(bool on) { return on ? 0x00 : 0xFF; }
/// 0x00 on, anything else off; written 0x00 / 0xFF (right keypad, leading zeros).
inline bool decodeZeroIsOn(quint8 b) { return b == 0x00; }
inline quint8 encodeZeroIsOn(bool on) { return on ? 0x00 : 0xFF; }

// --- Serial output speed ---------------------------------------------------
/// 4..7 -> 2400..14400; every other register value is the factory 19200.
qint32 decodeBaudrate(quint8 b);
/// 2400..14400 -> 4..7; 19200 and any unknown rate -> 0xFF.
quint8 encodeBaudrate(qint32 lBaud);

// --- Tag frequency: bits 0-1 of its register ------------------------------
inline qint32 decodeTagFrequency(quint8 b) { return b & 0x03; }
/// The register's other six bits belong to other settings and are kept.
inline quint8 mergeTagFrequency(quint8 bOld, quint8 bValue)
{
    return static_cast<quint8>((bOld & 0xFC) | (bValue & 0x03));
}

// --- ID filters --------------------------------------------------------------
/// First of the filter's two registers; -1 for an index outside 0-9.
qint32 filterRegister(qint32 index);
/// Digit count of the ID the filter applies to; 0 for an index outside 0-9.
qint32 filterMaximum(qint32 index);
/// Brings a pair inside 1..lMax: an impossible Start becomes 1, an impossible
/// Length becomes the rest of the ID.
void normaliseFilter(CardFilterPair &pair, qint32 lMax);
/// The filters an erased reader works with: each selects the whole ID.
std::array<CardFilterPair, FilterCount> factoryFilters();

// --- String fields -----------------------------------------------------------
/// lSize bytes: the text (cut to lSize), a 0xFF terminator when shorter, then
/// 0x00. The reader stores it up to and including the first 0x00 or 0xFF.
QByteArray encodeStringField(const QByteArray &szText, qint32 lSize);
/// The text of a field as read, by image or register by register.
QByteArray decodeStringField(const QByteArray &bField);

// --- Convert entries ---------------------------------------------------------
/// ID bytes of each card type (0 for a code outside 1-5).
qint32 cardIDBytes(qint32 lCardType);
/// The eight type and ID bytes of an entry: its raw bytes when they hold,
/// else from its type and stored ID (blanks trimmed); false when that has
/// more than MaxCardIDDigits digits and cannot be stored whole.
bool encodeConvertEntry(const ConvertEntry &entry, QByteArray &bBytes);
/// Entry from its eight bytes and the output string read from its field;
/// bytes its type and ID do not encode again are kept in Raw.
ConvertEntry decodeConvertEntry(const QByteArray &bBytes, const QByteArray &szOutput);
/// Whether entry.Raw is eight bytes that still decode to the entry's type
/// and stored ID: the bytes encodeConvertEntry then writes.
bool rawHolds(const ConvertEntry &entry);
/// entry.Raw cleared unless it holds (see rawHolds): for an entry whose
/// type or ID was edited after it was read.
void dropStaleRaw(ConvertEntry &entry);

} // namespace RegisterCodecs
