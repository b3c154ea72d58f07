// SPDX-License-Identifier: Apache-2.0
#include "reader/ParameterDescriptors.h"

#include <limits>

#include <QStringList>

#include "reader/RegisterCodecs.h"
#include "reader/modBrix7.h"

namespace ParameterDescriptors {
namespace {

using R = ReaderSettings;
using M = modBrix7;
using Id = ParameterId;
using Kind = ParameterKind;
using Codec = RegisterCodec;
using Gate = ParameterGate;
using namespace RegisterCodecs;

// Builds the static table that tells the bulk operations, the file code and the value checks how
// to treat each parameter. The small functions at the top adapt the calls of modBrix7 to the two
// signatures a step needs, and the builder functions below them fill in descriptors of the common
// kinds. Steps() then groups the parameters of StepOrder() by caption, and a step's Read or Write
// gets its descriptor passed back in, so one function can serve many rows. The remaining functions
// look rows up or compare two records through a row's member pointers. The tables are built on
// first use and not changed afterwards.
constexpr qint32 kAnyNumber = std::numeric_limits<qint32>::max();

// --- The steps' read and write functions, over the codecs of modBrix7 ----------------

template <auto Field, auto Get>
bool readField(M &brix, const ParameterDescriptor &, R &s, const StepPartLine &)
{
    // Field and Get are template arguments, so each instantiation is an ordinary function whose
    // address fits the Read pointer of ParameterStep, which could not hold a capturing lambda.
    return (brix.*Get)(s.*Field);
}

template <auto Field, auto Set>
bool writeField(M &brix, const ParameterDescriptor &, R &s, const R *have, const StepPartLine &)
{
    // An equal value in have ends the expression as a success before the reader is asked. With
    // have null the left side is false and the setter is called, so null means that nothing is
    // known about the reader's contents.
    return (have && s.*Field == have->*Field) || (brix.*Set)(s.*Field);
}

// A parameter whose encoding the system knows already needs no codec of its
// own: its registers and codec say how to move it.
bool readByCodec(M &brix, const ParameterDescriptor &d, R &s, const StepPartLine &)
{
    return brix.GetByCodec(d, s);
}

bool writeByCodec(M &brix, const ParameterDescriptor &d, R &s, const R *have, const StepPartLine &)
{
    // Same() picks the field through the descriptor, which lets this one function serve the number
    // and switch rows alike.
    return (have && ParameterDescriptors::Same(d, s, *have)) || brix.SetByCodec(d, s);
}

// Stops at the first filter that fails. The pairs read before it have already replaced those in s,
// so after a false return the record may be a mix of old and new values.
bool readFilters(M &brix, const ParameterDescriptor &, R &s, const StepPartLine &)
{
    for (qint32 i = 0; i < FilterCount; ++i) {
        if (!brix.GetCardFilter(i, s.CardFilter[i]))
            return false;
    }
    return true;
}

bool writeFilters(M &brix, const ParameterDescriptor &d, R &s, const R *have, const StepPartLine &)
{
    for (qint32 i = 0; i < FilterCount; ++i) {
        // Compares pair by pair, so a record that differs from have in filter 3 alone leads to a
        // single SetCardFilter call.
        if (!(have && SameEntry(d, s, *have, i)) && !brix.SetCardFilter(i, s.CardFilter[i]))
            return false;
    }
    return true;
}

bool readTable(M &brix, const ParameterDescriptor &, R &s, const StepPartLine &partLine)
{
    for (qint32 i = 0; i < ConvertEntryCount; ++i) {
        // Announces the entry before it is read, so a failure follows the line of the entry that
        // caused it. partLine is called without a test, and an empty std::function would throw
        // here, so callers must pass a real one.
        partLine(i, ConvertEntryCount - 1);
        if (!brix.GetCardInfo(i, s.CardInfo[i]))
            return false;
    }
    return true;
}

bool writeTable(M &brix, const ParameterDescriptor &d, R &s, const R *have, const StepPartLine &partLine)
{
    for (qint32 i = 0; i < ConvertEntryCount; ++i) {
        // Reported before the comparison, so entries that are skipped because have already holds
        // them still get their line and the count runs through without gaps.
        partLine(i, ConvertEntryCount - 1);
        if (!(have && SameEntry(d, s, *have, i)) && !brix.SetCardInfo(i, s.CardInfo[i]))
            return false;
    }
    return true;
}

// --- Descriptors by kind -----------------------------------------------------------------

// Numbers and switches of one register move by their register and codec.
ParameterDescriptor number(Id id, const char *name, const char *key, qint32 R::*field, qint32 lMin,
                           qint32 lMax, QList<OfferedValue> offered, const char *notFound, qint32 lRegister,
                           Codec codec, Gate gate = Gate::None)
{
    // The values are matched to ParameterDescriptor by position, so a member added or moved there
    // has to be followed here, in flag(), in text() and in the rows written out in full. The name
    // doubles as the step's caption, which keeps each such parameter in a step of its own.
    return {id, Kind::Number, name, key, nullptr, field, nullptr, nullptr, lMin, lMax, std::move(offered),
            notFound, {{lRegister, 1}}, codec, 1, gate, {name, &readByCodec, &writeByCodec}};
}

ParameterDescriptor byteNumber(Id id, const char *name, const char *key, qint32 R::*field,
                               QList<OfferedValue> offered, const char *notFound, qint32 lRegister)
{
    // The range 0-255 is what one register can hold. It is wider than the offered list, so a value
    // such as 7 for Language passes the range check although no item stands for it.
    return number(id, name, key, field, 0, 255, std::move(offered), notFound, lRegister, Codec::Byte);
}

ParameterDescriptor flag(Id id, const char *name, const char *key, bool R::*field, qint32 lRegister,
                         Codec codec, Gate gate = Gate::None)
{
    // Min, Max and Offered stay empty because a switch has no range. The null member pointers mean
    // that code must look at Kind before it uses Number, Flag or Text.
    return {id, Kind::FlagWord, name, key, nullptr, nullptr, field, nullptr, 0, 0, {}, nullptr,
            {{lRegister, 1}}, codec, 1, gate, {name, &readByCodec, &writeByCodec}};
}

// The field and its accessors are template arguments because they select the readField and
// writeField instantiations. The same field is also stored as the Text pointer, which is what
// Same() compares.
template <QByteArray R::*Field, auto Get, auto Set>
ParameterDescriptor text(Id id, const char *name, const char *hexKey, qint32 lRegister)
{
    return {id, Kind::Text, name, name, hexKey, nullptr, nullptr, Field, 0, 0, {}, nullptr,
            {{lRegister, StringFieldSize}}, Codec::StringField, StringFieldSize, Gate::None,
            {name, &readField<Field, Get>, &writeField<Field, Set>}};
}

// Shared by the card and the EM card sequence, so both offer the same choices in the same order.
const QList<OfferedValue> kSequences{{255, "MSB First(Default)"}, {0, "LSB First"}};

} // namespace

// Built once, on the first call. of() uses the enum value as the index, so a row out of place
// would silently describe another parameter. The array's size comes from ParameterId::Count: one
// row too many does not compile, but one too few does and leaves a zeroed last row with null
// names.
const std::array<ParameterDescriptor, size_t(ParameterId::Count)> &all()
{
    // In the order of ParameterId. The offered values are the window's
    // choices in their order; the texts are the ones it shows for any other value.
    static const std::array<ParameterDescriptor, size_t(ParameterId::Count)> kTable{{
        text<&R::Prefix, &M::GetPrefix, &M::SetPrefix>(Id::Prefix, "Prefix", "PrefixHex", RegPrefix),
        text<&R::Postfix, &M::GetPostfix, &M::SetPostfix>(Id::Postfix, "Postfix", "PostfixHex", RegPostfix),
        text<&R::OnRemove, &M::GetOnRemove, &M::SetOnRemove>(Id::OnRemove, "OnRemove", "OnRemoveHex",
                                                             RegOnRemove),
        // Any rate loads; the value check refuses to write one the reader does
        // not store, which its register would turn into 19200.
        number(
            Id::Baudrate, "Baudrate", "Baudrate", &R::Baudrate, -kAnyNumber - 1, kAnyNumber,
            {{2400, "2400"}, {4800, "4800"}, {9600, "9600"}, {14400, "14400"}, {19200, "19200"}},
            "BaudRate not found!", RegBaudrate, Codec::BaudCode),
        byteNumber(
            Id::Language, "Language", "Language", &R::Language,
            {{0, "Japan"}, {1, "France"}, {2, "Germany"}, {3, "English(UK)"}, {4, "Spanish"}, {255, "USA"}},
            "Language not found!", RegLanguage),
        // Two bits of a register whose other bits belong to other settings.
        number(
            Id::TagFrequency, "TagFrequency", "TagFrequency", &R::TagFrequency, 0, 3,
            {{1, "LF (125KHz)"}, {2, "HF (13.56 MHz)"}, {3, "LF + HF"}}, "TagFrequency not found!",
            RegTagFrequency, Codec::LowTwoBits, Gate::TagFrequency),
        number(
            Id::UsbInterface, "UsbInterface", "UsbInterface", &R::UsbInterface, 0, 255,
            {{0, "CDC"}, {255, "HID"}},
            "USBInterface not found!", RegUsbInterface, Codec::Byte, Gate::UsbInterface),
        flag(
            Id::KeyboardOutput, "KeyboardOutput", "KeyboardOutput", &R::KeyboardOutput, RegKeyboardOutput,
            Codec::ZeroIsOff),
        flag(
            Id::BuzzerEnabled, "BuzzerEnabled", "BuzzerEnabled", &R::BuzzerEnabled, RegBuzzerEnabled,
            Codec::ZeroIsOff, Gate::Buzzer),
        byteNumber(
            Id::Delimiter, "Delimiter", "Delimiter", &R::Delimiter,
            {{255, "CR+LF"}, {0, "CR"}, {1, "LF"}, {2, "TAB"}, {3, "None", Gate::DelimiterNone}},
            "Delimiter not found!", RegDelimiter),
        flag(
            Id::DisplayCardType, "DisplayCardType", "DisplayCardType", &R::DisplayCardType, RegDisplayCardType,
            Codec::ErasedIsOff),
        flag(
            Id::CardConvert, "CardConvert", "CardSNConvert", &R::CardConvert, RegCardConvert,
            Codec::ErasedIsOff),
        flag(
            Id::UseRightKeypad, "UseRightKeypad", "UseRightKeypad", &R::UseRightKeypad, RegUseRightKeypad,
            Codec::ZeroIsOn),
        byteNumber(
            Id::CardNumericSys, "CardNumericSys", "CardIDNumericSystem", &R::CardNumericSys,
            {{255, "Hex"}, {0, "Dec"}},
            "Card Numeric System not found!", RegCardNumericSys),
        byteNumber(
            Id::CardNumericSeq, "CardNumericSeq", "CardIDNumericSequence", &R::CardNumericSeq,
            kSequences,
            "Card Numeric Sequence not found!", RegCardNumericSeq),
        byteNumber(
            Id::EMCardNumericSeq, "EMCardNumericSeq", "EMCardIDNumericSequence", &R::EMCardNumericSeq,
            kSequences,
            "Card Numeric Sequence not found!", RegEMCardNumericSeq),
        {Id::CardFilter, Kind::Filters, "CardFilter", "Filter_Start", "Filter_Length", nullptr, nullptr,
         nullptr, 0, 0, {}, nullptr,
         {{RegHexFilters, FilterCount}, {RegDecimalFilters, FilterCount}},
         Codec::FilterPairs, 0, Gate::None, {"CardFilter", &readFilters, &writeFilters}},
        // Part of the filter step: it changes how the filtered digits are sent.
        // The reader cannot be asked whether it is set already (older
        // firmware ignores it), so it is written every time.
        {Id::IDWithoutLeadingZeros, Kind::FlagDigit, "IDWithoutLeadingZeros", "IDWithoutLeadingZeros",
         nullptr, nullptr, &R::IDWithoutLeadingZeros, nullptr, 0, 0, {}, nullptr,
         {{RegIDWithoutLeadingZeros, 1}}, Codec::ZeroIsOn, 1, Gate::WithoutLeadingZeros,
         {"CardFilter", &readField<&R::IDWithoutLeadingZeros, &M::GetIDWithoutLeadingZeros>,
          &writeField<&R::IDWithoutLeadingZeros, &M::SetIDWithoutLeadingZeros>, true}},
        {Id::CardInfo, Kind::Convert, "CardInfo", "Convert", nullptr, nullptr, nullptr, nullptr, 0, 0, {},
         nullptr, {{RegConvertTable, ConvertEntrySize * ConvertEntryCount},
                   {RegOutputStrings, StringFieldSize * ConvertEntryCount}},
         Codec::ConvertTable, 0, Gate::None, {"CardInfo", &readTable, &writeTable}},
    }};
    return kTable;
}

const ParameterDescriptor &of(ParameterId id)
{
    // There is no range check, so Count must not be passed: it is one past the last row.
    return all()[static_cast<size_t>(id)];
}

// CardFilter and IDWithoutLeadingZeros must stay next to each other, because Steps() merges only
// neighbours with the same caption. With another parameter between them, "CardFilter" would become
// two steps and the numbers of later steps would shift.
const QList<ParameterId> &StepOrder()
{
    static const QList<ParameterId> kOrder{
        Id::Prefix, Id::Postfix, Id::OnRemove, Id::Baudrate, Id::Language, Id::TagFrequency,
        Id::UsbInterface, Id::KeyboardOutput, Id::BuzzerEnabled, Id::Delimiter, Id::DisplayCardType,
        Id::CardConvert, Id::UseRightKeypad, Id::CardNumericSys, Id::CardNumericSeq,
        Id::EMCardNumericSeq, Id::CardFilter, Id::IDWithoutLeadingZeros, Id::CardInfo,
    };
    return kOrder;
}

// Differs from StepOrder(): here the three texts follow the filters, and IDWithoutLeadingZeros
// comes last instead of right after CardFilter. Neither list is checked against the table, so a
// new parameter has to be entered in both by hand.
const QList<ParameterId> &FileLineOrder()
{
    static const QList<ParameterId> kOrder{
        Id::Baudrate, Id::Language, Id::TagFrequency, Id::UsbInterface, Id::KeyboardOutput,
        Id::BuzzerEnabled, Id::CardNumericSys, Id::CardNumericSeq, Id::EMCardNumericSeq,
        Id::CardFilter, Id::Prefix, Id::Postfix, Id::OnRemove, Id::Delimiter, Id::DisplayCardType,
        Id::CardConvert, Id::UseRightKeypad, Id::CardInfo, Id::IDWithoutLeadingZeros,
    };
    return kOrder;
}

const QList<BulkStep> &Steps()
{
    static const QList<BulkStep> kSteps = [] {
        QList<BulkStep> steps;
        for (const ParameterId id : StepOrder()) {
            const QString caption = QLatin1String(of(id).Step.Caption);
            // Only the last step is compared. The 19 parameters give 18 steps: CardFilter opens
            // step 17, IDWithoutLeadingZeros finds the same caption and joins it, and CardInfo
            // becomes step 18. The number is taken before the append, so an empty list yields 1.
            if (steps.isEmpty() || steps.last().Caption != caption)
                steps.append({qint32(steps.size()) + 1, caption, {}});
            steps.last().Parameters.append(id);
        }
        return steps;
    }();
    return kSteps;
}

bool Offers(const ParameterDescriptor &d, qint32 lValue, const std::function<bool(ParameterGate)> &gateOpen)
{
    if (d.Offered.isEmpty())
        return true;
    for (const OfferedValue &v : d.Offered) {
        // Without a gateOpen function a gated value counts as offered. Delimiter 3 ("None") is
        // therefore accepted by a caller that passes none, and depends on the answer for
        // DelimiterNone otherwise. The gate of the parameter itself, d.Gate, is not looked at.
        if (v.Value == lValue)
            return v.Gate == ParameterGate::None || !gateOpen || gateOpen(v.Gate);
    }
    return false;
}

// Gates play no part, so a value the firmware does not allow still gets its label. A caller that
// receives the empty string can fall back on the descriptor's NotFound text, which is null for
// kinds other than Number.
QString LabelOf(const ParameterDescriptor &d, qint32 lValue)
{
    for (const OfferedValue &v : d.Offered) {
        if (v.Value == lValue)
            return QLatin1String(v.Label);
    }
    return QString();
}

const ParameterDescriptor *byFileKey(QStringView szKey)
{
    // Without a bracket indexOf() gives -1, and left() then returns the whole key. What follows
    // the bracket is dropped unchecked, so "Filter_Start(3)" and "Filter_Start(99)" both find
    // CardFilter and the caller has to check the index.
    const QStringView bare = szKey.left(szKey.indexOf(QLatin1Char('(')));
    for (const ParameterDescriptor &d : all()) {
        // Letter case counts here. "Prefix" and "PrefixHex" lead to the same descriptor, so a
        // caller must compare the key again to know which form it has.
        if (bare == QLatin1String(d.FileKey) || (d.HexKey && bare == QLatin1String(d.HexKey)))
            return &d;
    }
    return nullptr;
}

bool HiddenWhenClosed(ParameterGate gate)
{
    return gate == ParameterGate::Buzzer;
}

QString ValueList(const ParameterDescriptor &d)
{
    QStringList values;
    // Gated values are listed too: Delimiter gives "255,0,1,2,3".
    for (const OfferedValue &v : d.Offered)
        values << QString::number(v.Value);
    return values.join(QLatin1Char(','));
}

bool Same(const ParameterDescriptor &d, const ReaderSettings &a, const ReaderSettings &b)
{
    // Each case uses only the member pointer its kind sets, since the others are null. Filters and
    // Convert have no such pointer and name their field directly. Leaving out a default lets
    // compilers warn when a new kind is not handled.
    switch (d.Kind) {
    case Kind::Number:
        return a.*d.Number == b.*d.Number;
    case Kind::FlagWord:
    case Kind::FlagDigit:
        return a.*d.Flag == b.*d.Flag;
    case Kind::Text:
        return a.*d.Text == b.*d.Text;
    case Kind::Filters:
        return a.CardFilter == b.CardFilter;
    case Kind::Convert:
        return a.CardInfo == b.CardInfo;
    }
    return false;
}

// CardFilter has two spans of ten registers, one for each half of its pairs, and gives 20. Divided
// by the 10 of Entries(), that is 2 registers per filter.
qint32 RegisterTotal(const ParameterDescriptor &d)
{
    qint32 n = 0;
    for (const RegisterSpan &span : d.Registers)
        n += span.Count;
    return n;
}

qint32 Entries(const ParameterDescriptor &d)
{
    return d.Kind == Kind::Filters ? FilterCount : d.Kind == Kind::Convert ? ConvertEntryCount : 1;
}

// lIndex goes unchecked into the arrays, so it must lie between 0 and Entries(d) - 1. For kinds
// with one value it is ignored and the whole parameter is compared.
bool SameEntry(const ParameterDescriptor &d, const ReaderSettings &a, const ReaderSettings &b, qint32 lIndex)
{
    switch (d.Kind) {
    case Kind::Filters:
        return a.CardFilter[lIndex] == b.CardFilter[lIndex];
    case Kind::Convert:
        return a.CardInfo[lIndex] == b.CardInfo[lIndex];
    default:
        return Same(d, a, b);
    }
}

} // namespace ParameterDescriptors
