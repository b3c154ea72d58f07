// SPDX-License-Identifier: Apache-2.0
#pragma once
// Every reader parameter described once: its settings-file key, the record
// field it lives in, its kind, what its register can hold and which values
// the window offers for it. The settings file reader and writer, the diff,
// the record's comparison and the value check all walk this table; adding a
// parameter is one descriptor here plus its codec in modBrix7.
//
// Two orders stay explicit lists beside the table, because the reader's step
// lines and the file's lines have a fixed order of their own: StepOrder() and
// FileLineOrder(). Each holds every descriptor exactly once.
#include <array>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include "reader/ReaderSettings.h"

enum class ParameterId {
    Prefix,
    Postfix,
    OnRemove,
    Baudrate,
    Language,
    TagFrequency,
    UsbInterface,
    KeyboardOutput,
    BuzzerEnabled,
    Delimiter,
    DisplayCardType,
    CardConvert,
    UseRightKeypad,
    CardNumericSys,
    CardNumericSeq,
    EMCardNumericSeq,
    CardFilter,
    IDWithoutLeadingZeros,
    CardInfo,
};

enum class ParameterKind {
    Number,    ///< a qint32 field written in decimal
    FlagWord,  ///< a bool field written True / False
    FlagDigit, ///< a bool field written 1 / 0
    Text,      ///< a byte string written raw and as hexadecimal bytes
    Filters,   ///< the ten CardFilter pairs: Filter_Start(n) and Filter_Length(n)
    Convert,   ///< the sixteen CardInfo entries: Convert(n)
};

struct ParameterDescriptor {
    ParameterId Id;
    ParameterKind Kind;
    const char *Name;    ///< the record field and the step name: "CardNumericSys"
    const char *FileKey; ///< as the file writes it: "CardIDNumericSystem"; indexed kinds: "Convert"
    const char *HexKey;  ///< Text: "PrefixHex"; Filters: "Filter_Length"; else nullptr
    qint32 ReaderSettings::*Number;   ///< Number
    bool ReaderSettings::*Flag;       ///< FlagWord, FlagDigit
    QByteArray ReaderSettings::*Text; ///< Text
    qint32 Min;          ///< Number: the smallest value the register can hold
    qint32 Max;          ///< Number: the largest
    QList<qint32> Offered; ///< Number: the values the window's choices stand for; empty = any
    const char *NotFound;  ///< Number: the window's text for a value it does not offer
};

namespace ParameterDescriptors {

/// Every descriptor, in the order of ParameterId.
const std::array<ParameterDescriptor, 19> &all();
const ParameterDescriptor &of(ParameterId id);

/// The order of the bulk read's and write's steps (IDWithoutLeadingZeros is
/// part of the filter step and follows CardFilter).
const QList<ParameterId> &StepOrder();
/// The order of the parameters' lines in a settings file.
const QList<ParameterId> &FileLineOrder();

/// Whether both records hold the same value of the parameter (card IDs
/// compared as stored, see ConvertEntry::StoredID).
bool Same(const ParameterDescriptor &d, const ReaderSettings &a, const ReaderSettings &b);

} // namespace ParameterDescriptors
