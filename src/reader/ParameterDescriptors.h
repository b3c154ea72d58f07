// SPDX-License-Identifier: Apache-2.0
#pragma once
// Every reader parameter described once: its settings-file key, the record
// field it lives in, its kind, its registers and their encoding, what its
// register can hold, the values the window offers for it with their labels,
// the firmware gate it depends on, and the step of the bulk read and write
// that moves it. The bulk read and write, the settings file reader and
// writer, the diff, the record's comparison, the value check and the
// window's pages all walk this table. Adding a parameter is its record
// field, one descriptor here with its place in the two orders, its line in
// the defaults file and one row of the window's binding table; a codec in
// modBrix7 only when its encoding is new (docs/architecture.md walks
// through it).
//
// Two orders stay explicit lists beside the table, because the reader's step
// lines and the file's lines have a fixed order of their own: StepOrder() and
// FileLineOrder(). Each holds every descriptor exactly once.
#include <array>
#include <functional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include "reader/ReaderSettings.h"

class modBrix7;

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
    Count, ///< not a parameter: how many there are
};

enum class ParameterKind {
    Number,    ///< a qint32 field written in decimal
    FlagWord,  ///< a bool field written True / False
    FlagDigit, ///< a bool field written 1 / 0
    Text,      ///< a byte string written raw and as hexadecimal bytes
    Filters,   ///< the ten CardFilter pairs: Filter_Start(n) and Filter_Length(n)
    Convert,   ///< the sixteen CardInfo entries: Convert(n)
};

/// How a parameter's value sits in its registers.
enum class RegisterCodec {
    StringField,  ///< 16 bytes: the text, a 0xFF terminator when shorter, then 0x00
    Byte,         ///< the value itself, 0-255
    BaudCode,     ///< 4..7 for the offered rates below the last one; anything else is the last
    LowTwoBits,   ///< bits 0-1 of the register; the other six are kept on writing
    ZeroIsOff,    ///< switch: 0x00 off; written 0xFF / 0x00
    ErasedIsOff,  ///< switch: 0xFF off; written 0x00 / 0xFF
    ZeroIsOn,     ///< switch: 0x00 on; written 0x00 / 0xFF
    FilterPairs,  ///< Start and Length of each ID filter
    ConvertTable, ///< eight type and ID bytes per entry, and its output string field
};

/// Consecutive registers of a parameter.
struct RegisterSpan {
    qint32 First;
    qint32 Count;
};

/// What a reader's firmware must allow before the window offers a parameter
/// or one of its values (the session's FirmwareGates decides).
enum class ParameterGate {
    None,
    WithoutLeadingZeros, ///< the switch is enabled
    TagFrequency,        ///< the choice is enabled
    UsbInterface,        ///< the choice is enabled
    Buzzer,              ///< the switch is shown at all
    DelimiterNone,       ///< the value "None" is offered
};

/// One value the window offers, with the text of its item.
struct OfferedValue {
    qint32 Value;
    const char *Label;
    ParameterGate Gate = ParameterGate::None; ///< offered only where the firmware allows
};

/// Called by a step for each line of its own below the step's first one:
/// the index of the part done next and the index of the last part.
using StepPartLine = std::function<void(qint32 lPart, qint32 lLast)>;

struct ParameterDescriptor;

/// The step of the bulk read and write that moves one parameter. Parameters
/// that follow each other in StepOrder() with the same caption share one
/// step: its two lines frame them all, and the first failure ends it.
struct ParameterStep {
    const char *Caption; ///< "Baudrate": "GetBaudrate...", "SetBaudrate OK"
    /// Fills the parameter's field from the reader.
    bool (*Read)(modBrix7 &brix, const ParameterDescriptor &d, ReaderSettings &settings,
                 const StepPartLine &partLine);
    /// Writes the parameter's field; what equals have (when given) counts
    /// as written without a word to the reader.
    bool (*Write)(modBrix7 &brix, const ParameterDescriptor &d, ReaderSettings &settings,
                  const ReaderSettings *have, const StepPartLine &partLine);
    /// Written even where the reader holds the value already: the bulk
    /// write never hands this step what the reader holds.
    bool WrittenAlways = false;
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
    QList<OfferedValue> Offered; ///< Number: the window's choices, in their order; empty = any
    const char *NotFound;  ///< Number: the window's text for a value it does not offer
    QList<RegisterSpan> Registers;
    RegisterCodec Codec;
    qint32 Bytes;          ///< Text: the most bytes its field holds
    ParameterGate Gate;    ///< of the parameter as a whole
    ParameterStep Step;
};

/// One step of the bulk operations, as StepOrder() makes it.
struct BulkStep {
    qint32 Number;  ///< of the write (SetBrixInfo) counted from 1; the read has two steps before
    QString Caption;
    QList<ParameterId> Parameters;
};

namespace ParameterDescriptors {

/// Every descriptor, in the order of ParameterId.
const std::array<ParameterDescriptor, size_t(ParameterId::Count)> &all();
const ParameterDescriptor &of(ParameterId id);

/// The order of the bulk read's and write's steps (IDWithoutLeadingZeros is
/// part of the filter step and follows CardFilter).
const QList<ParameterId> &StepOrder();
/// The order of the parameters' lines in a settings file.
const QList<ParameterId> &FileLineOrder();

/// The steps of the bulk operations in their order.
const QList<BulkStep> &Steps();

/// Whether d offers lValue (any value when it offers none in particular);
/// values behind a gate count only where gateOpen says so.
bool Offers(const ParameterDescriptor &d, qint32 lValue,
            const std::function<bool(ParameterGate)> &gateOpen = {});
/// The label of the item that stands for lValue; empty when none does.
QString LabelOf(const ParameterDescriptor &d, qint32 lValue);
/// The descriptor whose file key is szKey, indexed forms ("Filter_Start(3)")
/// included; nullptr for none.
const ParameterDescriptor *byFileKey(QStringView szKey);
/// Whether a closed gate hides its parameter's control rather than
/// disabling it (a switch that only some readers have).
bool HiddenWhenClosed(ParameterGate gate);
/// The offered values joined by commas: "2400,4800,9600,14400,19200".
QString ValueList(const ParameterDescriptor &d);

/// Whether both records hold the same value of the parameter (card IDs
/// compared as stored, see ConvertEntry::StoredID).
bool Same(const ParameterDescriptor &d, const ReaderSettings &a, const ReaderSettings &b);

/// The registers of all of d's spans.
qint32 RegisterTotal(const ParameterDescriptor &d);
/// The entries a write compares and writes one by one: the filter pairs,
/// the convert table's entries; 1 for a parameter of one value. Each entry
/// takes an equal share of the registers.
qint32 Entries(const ParameterDescriptor &d);
/// Same, for entry lIndex of Entries(d) alone.
bool SameEntry(const ParameterDescriptor &d, const ReaderSettings &a, const ReaderSettings &b,
               qint32 lIndex);

} // namespace ParameterDescriptors
