// SPDX-License-Identifier: Apache-2.0
#include "reader/RegisterCodecs.h"

#include "reader/CardTypes.h"
#include "reader/ParameterDescriptors.h"
#include "textenc/modByte.h"

namespace RegisterCodecs {

namespace {
// The offered rates but the last are stored as 4, 5, ...; the last one is
// the factory rate, which every other register value stands for.
constexpr quint8 kFirstBaudCode = 4;
const QList<OfferedValue> &rates()
{
    return ParameterDescriptors::of(ParameterId::Baudrate).Offered;
}
// Filters 0-4 are the hexadecimal ones of card types 1-5, 5-9 the decimal ones.
constexpr qint32 kCardTypes = FilterCount / 2;
} // namespace

qint32 decodeBaudrate(quint8 b)
{
    const qsizetype coded = rates().size() - 1;
    if (b >= kFirstBaudCode && b < kFirstBaudCode + coded)
        return rates().at(b - kFirstBaudCode).Value;
    return rates().last().Value;
}

quint8 encodeBaudrate(qint32 lBaud)
{
    for (qsizetype i = 0; i + 1 < rates().size(); ++i) {
        if (rates().at(i).Value == lBaud)
            return static_cast<quint8>(kFirstBaudCode + i);
    }
    return 0xFF;
}

qint32 filterRegister(qint32 index)
{
    if (index >= 0 && index < 5)
        return RegHexFilters + 2 * index;
    if (index >= 5 && index < FilterCount)
        return RegDecimalFilters + 2 * (index - 5);
    return -1;
}

qint32 filterMaximum(qint32 index)
{
    if (index < 0 || index >= FilterCount)
        return 0;
    const CardTypeInfo &type = CardTypes::all()[size_t(index % kCardTypes)];
    return index < kCardTypes ? type.IDDigits : type.DecimalDigits;
}

void normaliseFilter(CardFilterPair &pair, qint32 lMax)
{
    // Positions count from 1, so a Start of 0 is as impossible as one past the
    // end; a negative Length would select nothing the reader can send.
    if (pair.Start < 1 || pair.Start > lMax)
        pair.Start = 1;
    const qint64 last = qint64(pair.Start) + pair.Length - 1;
    if (pair.Length < 0 || last > lMax)
        pair.Length = lMax - pair.Start + 1;
}

std::array<CardFilterPair, FilterCount> factoryFilters()
{
    std::array<CardFilterPair, FilterCount> filters{};
    for (qint32 i = 0; i < FilterCount; ++i)
        filters[size_t(i)] = {1, filterMaximum(i)};
    return filters;
}

QByteArray encodeStringField(const QByteArray &szText, qint32 lSize)
{
    QByteArray field(lSize, '\0');
    const qint32 len = qMin<qint32>(szText.size(), lSize);
    for (qint32 i = 0; i < len; ++i)
        field[i] = szText[i];
    if (len < lSize)
        field[len] = '\xFF';
    return field;
}

QByteArray decodeStringField(const QByteArray &bField)
{
    const qsizetype end = bField.indexOf('\xFF');
    QByteArray text = end < 0 ? bField : bField.left(end);
    // The reader keeps nothing behind a NUL (writes stop there): whatever
    // follows it in the image is stale, and a register read pads it with 0x00.
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul + 1);
    return text;
}

qint32 cardIDBytes(qint32 lCardType)
{
    const CardTypeInfo *type = CardTypes::byCode(lCardType);
    return type ? type->IDDigits / 2 : 0;
}

namespace {

bool encodeTypeAndID(const ConvertEntry &entry, QByteArray &bBytes)
{
    const QString id = entry.StoredID();
    if (id.size() > MaxCardIDDigits)
        return false;
    bBytes = QByteArray(ConvertEntrySize, '\0');
    bBytes[0] = static_cast<char>(entry.CardType & 0xFF);
    for (qint32 k = 0; k * 2 < id.size(); ++k) {
        // A pair that is not hexadecimal reads as 0, a lone last digit alone.
        const quint32 value = modByte::LeadingHexValue(QStringView(id).mid(k * 2, 2));
        bBytes[1 + k] = static_cast<char>(value & 0xFF);
    }
    return true;
}

// Type and ID of eight bytes, the output left to the caller.
ConvertEntry decodeTypeAndID(const QByteArray &bBytes)
{
    ConvertEntry entry;
    const auto type = bBytes.isEmpty() ? quint8(0xFF) : static_cast<quint8>(bBytes[0]);
    if (type == 0xFF)
        return entry;
    const qint32 n = cardIDBytes(type);
    if (n == 0) {
        entry.CardType = static_cast<qint32>(CardType::Unrecognised);
        return entry;
    }
    entry.CardType = type;
    entry.CardID = modByte::BytesToHex(bBytes.mid(1, n));
    return entry;
}

} // namespace

bool rawHolds(const ConvertEntry &entry)
{
    if (entry.Raw.size() != ConvertEntrySize)
        return false;
    const ConvertEntry raw = decodeTypeAndID(entry.Raw);
    return raw.CardType == entry.CardType && raw.CardID == entry.StoredID();
}

void dropStaleRaw(ConvertEntry &entry)
{
    if (!rawHolds(entry))
        entry.Raw.clear();
}

bool encodeConvertEntry(const ConvertEntry &entry, QByteArray &bBytes)
{
    if (rawHolds(entry)) {
        bBytes = entry.Raw;
        return true;
    }
    return encodeTypeAndID(entry, bBytes);
}

ConvertEntry decodeConvertEntry(const QByteArray &bBytes, const QByteArray &szOutput)
{
    ConvertEntry entry = decodeTypeAndID(bBytes);
    if (entry.CardType == static_cast<qint32>(CardType::Empty))
        return entry; // empty slot: whatever its other registers hold is unused
    entry.Output = szOutput;
    // The bytes the system cannot tell by type and ID (an unknown type, a
    // byte after the ID) would be lost by writing the entry back.
    QByteArray again;
    const QByteArray held = bBytes.left(ConvertEntrySize);
    if (held.size() == ConvertEntrySize && (!encodeTypeAndID(entry, again) || again != held))
        entry.Raw = held;
    return entry;
}

} // namespace RegisterCodecs
