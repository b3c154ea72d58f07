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

constexpr qint32 kAnyNumber = std::numeric_limits<qint32>::max();

// --- The steps' read and write functions, over the codecs of modBrix7 ----------------

template <auto Field, auto Get>
bool readField(M &brix, R &s, const StepPartLine &)
{
    return (brix.*Get)(s.*Field);
}

template <auto Field, auto Set>
bool writeField(M &brix, R &s, const R *have, const StepPartLine &)
{
    return (have && s.*Field == have->*Field) || (brix.*Set)(s.*Field);
}

// The reader cannot be asked whether this switch is set already (older
// firmware ignores it), so it is written every time.
template <auto Field, auto Set>
bool writeAlways(M &brix, R &s, const R *, const StepPartLine &)
{
    return (brix.*Set)(s.*Field);
}

bool readFilters(M &brix, R &s, const StepPartLine &)
{
    for (qint32 i = 0; i < FilterCount; ++i) {
        if (!brix.GetCardFilter(i, s.CardFilter[i]))
            return false;
    }
    return true;
}

bool writeFilters(M &brix, R &s, const R *have, const StepPartLine &)
{
    for (qint32 i = 0; i < FilterCount; ++i) {
        if (!(have && s.CardFilter[i] == have->CardFilter[i]) && !brix.SetCardFilter(i, s.CardFilter[i]))
            return false;
    }
    return true;
}

bool readTable(M &brix, R &s, const StepPartLine &partLine)
{
    for (qint32 i = 0; i < ConvertEntryCount; ++i) {
        partLine(i, ConvertEntryCount - 1);
        if (!brix.GetCardInfo(i, s.CardInfo[i]))
            return false;
    }
    return true;
}

bool writeTable(M &brix, R &s, const R *have, const StepPartLine &partLine)
{
    for (qint32 i = 0; i < ConvertEntryCount; ++i) {
        partLine(i, ConvertEntryCount - 1);
        if (!(have && s.CardInfo[i] == have->CardInfo[i]) && !brix.SetCardInfo(i, s.CardInfo[i]))
            return false;
    }
    return true;
}

// --- Descriptors by kind -----------------------------------------------------------------

template <auto Field, auto Get, auto Set>
ParameterStep fieldStep(const char *caption)
{
    return {caption, &readField<Field, Get>, &writeField<Field, Set>};
}

template <qint32 R::*Field, auto Get, auto Set>
ParameterDescriptor number(Id id, const char *name, const char *key, qint32 lMin, qint32 lMax,
                           QList<OfferedValue> offered, const char *notFound, RegisterSpan span,
                           Codec codec, Gate gate = Gate::None)
{
    return {id, Kind::Number, name, key, nullptr, Field, nullptr, nullptr, lMin, lMax, std::move(offered),
            notFound, {span}, codec, 1, gate, fieldStep<Field, Get, Set>(name)};
}

template <qint32 R::*Field, auto Get, auto Set>
ParameterDescriptor byteNumber(Id id, const char *name, const char *key, QList<OfferedValue> offered,
                               const char *notFound, qint32 lRegister)
{
    return number<Field, Get, Set>(id, name, key, 0, 255, std::move(offered), notFound, {lRegister, 1},
                                   Codec::Byte);
}

template <bool R::*Field, auto Get, auto Set>
ParameterDescriptor flag(Id id, const char *name, const char *key, qint32 lRegister, Codec codec,
                         Gate gate = Gate::None)
{
    return {id, Kind::FlagWord, name, key, nullptr, nullptr, Field, nullptr, 0, 0, {}, nullptr,
            {{lRegister, 1}}, codec, 1, gate, fieldStep<Field, Get, Set>(name)};
}

template <QByteArray R::*Field, auto Get, auto Set>
ParameterDescriptor text(Id id, const char *name, const char *hexKey, qint32 lRegister)
{
    return {id, Kind::Text, name, name, hexKey, nullptr, nullptr, Field, 0, 0, {}, nullptr,
            {{lRegister, StringFieldSize}}, Codec::StringField, StringFieldSize, Gate::None,
            fieldStep<Field, Get, Set>(name)};
}

const QList<OfferedValue> kSequences{{255, "MSB First(Default)"}, {0, "LSB First"}};

} // namespace

const std::array<ParameterDescriptor, 19> &all()
{
    // In the order of ParameterId. The offered values are the window's
    // choices in their order; the texts are the ones it shows for any other value.
    static const std::array<ParameterDescriptor, 19> kTable{{
        text<&R::Prefix, &M::GetPrefix, &M::SetPrefix>(Id::Prefix, "Prefix", "PrefixHex", RegPrefix),
        text<&R::Postfix, &M::GetPostfix, &M::SetPostfix>(Id::Postfix, "Postfix", "PostfixHex", RegPostfix),
        text<&R::OnRemove, &M::GetOnRemove, &M::SetOnRemove>(Id::OnRemove, "OnRemove", "OnRemoveHex",
                                                             RegOnRemove),
        // Any rate can be written: one the reader does not know is stored as 19200.
        number<&R::Baudrate, &M::GetBaudrate, &M::SetBaudrate>(
            Id::Baudrate, "Baudrate", "Baudrate", -kAnyNumber - 1, kAnyNumber,
            {{2400, "2400"}, {4800, "4800"}, {9600, "9600"}, {14400, "14400"}, {19200, "19200"}},
            "BaudRate not found!", {RegBaudrate, 1}, Codec::BaudCode),
        byteNumber<&R::Language, &M::GetLanguage, &M::SetLanguage>(
            Id::Language, "Language", "Language",
            {{0, "Japan"}, {1, "France"}, {2, "Germany"}, {3, "English(UK)"}, {4, "Spanish"}, {255, "USA"}},
            "Language not found!", RegLanguage),
        // Two bits of a register whose other bits belong to other settings.
        number<&R::TagFrequency, &M::GetTagFrequency, &M::SetTagFrequency>(
            Id::TagFrequency, "TagFrequency", "TagFrequency", 0, 3,
            {{1, "LF (125KHz)"}, {2, "HF (13.56 MHz)"}, {3, "LF + HF"}}, "TagFrequency not found!",
            {RegTagFrequency, 1}, Codec::LowTwoBits, Gate::TagFrequency),
        number<&R::UsbInterface, &M::GetUsbInterface, &M::SetUsbInterface>(
            Id::UsbInterface, "UsbInterface", "UsbInterface", 0, 255, {{0, "CDC"}, {255, "HID"}},
            "USBInterface not found!", {RegUsbInterface, 1}, Codec::Byte, Gate::UsbInterface),
        flag<&R::KeyboardOutput, &M::GetKeyboardOutput, &M::SetKeyboardOutput>(
            Id::KeyboardOutput, "KeyboardOutput", "KeyboardOutput", RegKeyboardOutput, Codec::ZeroIsOff),
        flag<&R::BuzzerEnabled, &M::GetBuzzerEnabled, &M::SetBuzzerEnabled>(
            Id::BuzzerEnabled, "BuzzerEnabled", "BuzzerEnabled", RegBuzzerEnabled, Codec::ZeroIsOff,
            Gate::Buzzer),
        byteNumber<&R::Delimiter, &M::GetDelimiter, &M::SetDelimiter>(
            Id::Delimiter, "Delimiter", "Delimiter",
            {{255, "CR+LF"}, {0, "CR"}, {1, "LF"}, {2, "TAB"}, {3, "None", Gate::DelimiterNone}},
            "Delimiter not found!", RegDelimiter),
        flag<&R::DisplayCardType, &M::GetDisplayCardType, &M::SetDisplayCardType>(
            Id::DisplayCardType, "DisplayCardType", "DisplayCardType", RegDisplayCardType, Codec::ErasedIsOff),
        flag<&R::CardConvert, &M::GetCardConvert, &M::SetCardConvert>(
            Id::CardConvert, "CardConvert", "CardSNConvert", RegCardConvert, Codec::ErasedIsOff),
        flag<&R::UseRightKeypad, &M::GetUseRightKeypad, &M::SetUseRightKeypad>(
            Id::UseRightKeypad, "UseRightKeypad", "UseRightKeypad", RegUseRightKeypad, Codec::ZeroIsOn),
        byteNumber<&R::CardNumericSys, &M::GetCardNumericSys, &M::SetCardNumericSys>(
            Id::CardNumericSys, "CardNumericSys", "CardIDNumericSystem", {{255, "Hex"}, {0, "Dec"}},
            "Card Numeric System not found!", RegCardNumericSys),
        byteNumber<&R::CardNumericSeq, &M::GetCardNumericSeq, &M::SetCardNumericSeq>(
            Id::CardNumericSeq, "CardNumericSeq", "CardIDNumericSequence", kSequences,
            "Card Numeric Sequence not found!", RegCardNumericSeq),
        byteNumber<&R::EMCardNumericSeq, &M::GetEMCardNumericSeq, &M::SetEMCardNumericSeq>(
            Id::EMCardNumericSeq, "EMCardNumericSeq", "EMCardIDNumericSequence", kSequences,
            "Card Numeric Sequence not found!", RegEMCardNumericSeq),
        {Id::CardFilter, Kind::Filters, "CardFilter", "Filter_Start", "Filter_Length", nullptr, nullptr,
         nullptr, 0, 0, {}, nullptr, {{RegHexFilters, FilterCount}, {RegDecimalFilters, FilterCount}},
         Codec::FilterPairs, 0, Gate::None, {"CardFilter", &readFilters, &writeFilters}},
        // Part of the filter step: it changes how the filtered digits are sent.
        {Id::IDWithoutLeadingZeros, Kind::FlagDigit, "IDWithoutLeadingZeros", "IDWithoutLeadingZeros",
         nullptr, nullptr, &R::IDWithoutLeadingZeros, nullptr, 0, 0, {}, nullptr,
         {{RegIDWithoutLeadingZeros, 1}}, Codec::ZeroIsOn, 1, Gate::WithoutLeadingZeros,
         {"CardFilter", &readField<&R::IDWithoutLeadingZeros, &M::GetIDWithoutLeadingZeros>,
          &writeAlways<&R::IDWithoutLeadingZeros, &M::SetIDWithoutLeadingZeros>}},
        {Id::CardInfo, Kind::Convert, "CardInfo", "Convert", nullptr, nullptr, nullptr, nullptr, 0, 0, {},
         nullptr, {{RegConvertTable, ConvertEntrySize * ConvertEntryCount},
                   {RegOutputStrings, StringFieldSize * ConvertEntryCount}},
         Codec::ConvertTable, 0, Gate::None, {"CardInfo", &readTable, &writeTable}},
    }};
    return kTable;
}

const ParameterDescriptor &of(ParameterId id)
{
    return all()[static_cast<size_t>(id)];
}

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
        if (v.Value == lValue)
            return v.Gate == ParameterGate::None || !gateOpen || gateOpen(v.Gate);
    }
    return false;
}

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
    const QStringView bare = szKey.left(szKey.indexOf(QLatin1Char('(')));
    for (const ParameterDescriptor &d : all()) {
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
    for (const OfferedValue &v : d.Offered)
        values << QString::number(v.Value);
    return values.join(QLatin1Char(','));
}

bool Same(const ParameterDescriptor &d, const ReaderSettings &a, const ReaderSettings &b)
{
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

} // namespace ParameterDescriptors
