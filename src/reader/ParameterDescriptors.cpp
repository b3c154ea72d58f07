// SPDX-License-Identifier: Apache-2.0
#include "reader/ParameterDescriptors.h"

#include <limits>

namespace ParameterDescriptors {
namespace {

using R = ReaderSettings;
using Id = ParameterId;
using Kind = ParameterKind;

constexpr qint32 kAnyNumber = std::numeric_limits<qint32>::max();

ParameterDescriptor number(Id id, const char *name, const char *key, qint32 R::*field, qint32 lMin,
                           qint32 lMax, QList<qint32> offered, const char *notFound)
{
    return {id, Kind::Number, name, key, nullptr, field, nullptr, nullptr, lMin, lMax,
            std::move(offered), notFound};
}

ParameterDescriptor byteNumber(Id id, const char *name, const char *key, qint32 R::*field,
                               QList<qint32> offered, const char *notFound)
{
    return number(id, name, key, field, 0, 255, std::move(offered), notFound);
}

ParameterDescriptor flag(Id id, Kind kind, const char *name, const char *key, bool R::*field)
{
    return {id, kind, name, key, nullptr, nullptr, field, nullptr, 0, 0, {}, nullptr};
}

ParameterDescriptor text(Id id, const char *name, const char *key, const char *hexKey,
                         QByteArray R::*field)
{
    return {id, Kind::Text, name, key, hexKey, nullptr, nullptr, field, 0, 0, {}, nullptr};
}

ParameterDescriptor indexed(Id id, Kind kind, const char *name, const char *key, const char *second)
{
    return {id, kind, name, key, second, nullptr, nullptr, nullptr, 0, 0, {}, nullptr};
}

} // namespace

const std::array<ParameterDescriptor, 19> &all()
{
    // In the order of ParameterId. The offered values are those of the
    // window's choices; the texts are the ones it shows for any other value.
    static const std::array<ParameterDescriptor, 19> kTable{{
        text(Id::Prefix, "Prefix", "Prefix", "PrefixHex", &R::Prefix),
        text(Id::Postfix, "Postfix", "Postfix", "PostfixHex", &R::Postfix),
        text(Id::OnRemove, "OnRemove", "OnRemove", "OnRemoveHex", &R::OnRemove),
        // Any rate loads; the value check refuses to write one the reader does
        // not store, which its register would turn into 19200.
        number(Id::Baudrate, "Baudrate", "Baudrate", &R::Baudrate, -kAnyNumber - 1, kAnyNumber,
               {2400, 4800, 9600, 14400, 19200}, "BaudRate not found!"),
        byteNumber(Id::Language, "Language", "Language", &R::Language, {0, 1, 2, 3, 4, 255},
                   "Language not found!"),
        // Two bits of a register whose other bits belong to other settings.
        number(Id::TagFrequency, "TagFrequency", "TagFrequency", &R::TagFrequency, 0, 3, {1, 2, 3},
               "TagFrequency not found!"),
        byteNumber(Id::UsbInterface, "UsbInterface", "UsbInterface", &R::UsbInterface, {0, 255},
                   "USBInterface not found!"),
        flag(Id::KeyboardOutput, Kind::FlagWord, "KeyboardOutput", "KeyboardOutput", &R::KeyboardOutput),
        flag(Id::BuzzerEnabled, Kind::FlagWord, "BuzzerEnabled", "BuzzerEnabled", &R::BuzzerEnabled),
        // 3 ("None") is offered only by some firmware; the value check asks the gates.
        byteNumber(Id::Delimiter, "Delimiter", "Delimiter", &R::Delimiter, {255, 0, 1, 2, 3},
                   "Delimiter not found!"),
        flag(Id::DisplayCardType, Kind::FlagWord, "DisplayCardType", "DisplayCardType", &R::DisplayCardType),
        flag(Id::CardConvert, Kind::FlagWord, "CardConvert", "CardSNConvert", &R::CardConvert),
        flag(Id::UseRightKeypad, Kind::FlagWord, "UseRightKeypad", "UseRightKeypad", &R::UseRightKeypad),
        byteNumber(Id::CardNumericSys, "CardNumericSys", "CardIDNumericSystem", &R::CardNumericSys,
                   {255, 0}, "Card Numeric System not found!"),
        byteNumber(Id::CardNumericSeq, "CardNumericSeq", "CardIDNumericSequence", &R::CardNumericSeq,
                   {255, 0}, "Card Numeric Sequence not found!"),
        byteNumber(Id::EMCardNumericSeq, "EMCardNumericSeq", "EMCardIDNumericSequence",
                   &R::EMCardNumericSeq, {255, 0}, "Card Numeric Sequence not found!"),
        indexed(Id::CardFilter, Kind::Filters, "CardFilter", "Filter_Start", "Filter_Length"),
        flag(Id::IDWithoutLeadingZeros, Kind::FlagDigit, "IDWithoutLeadingZeros", "IDWithoutLeadingZeros",
             &R::IDWithoutLeadingZeros),
        indexed(Id::CardInfo, Kind::Convert, "CardInfo", "Convert", nullptr),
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
