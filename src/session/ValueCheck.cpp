// SPDX-License-Identifier: Apache-2.0
#include "session/ValueCheck.h"

#include "reader/CardTypes.h"
#include "reader/ParameterDescriptors.h"
#include "session/FirmwareGates.h"

namespace ValueCheck {
namespace {

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f');
}

bool offered(const ParameterDescriptor &d, qint32 lValue, const FirmwareGates *gates)
{
    return ParameterDescriptors::Offers(d, lValue, [gates](ParameterGate gate) {
        return !gates || gates->Open(gate);
    });
}

void checkNumber(const ParameterDescriptor &d, qint32 lValue, const FirmwareGates *gates, ValueReport &r)
{
    if (lValue < d.Min || lValue > d.Max) {
        r.Errors << QStringLiteral("%1=%2: out of range, the register holds %3-%4")
                        .arg(QLatin1String(d.FileKey))
                        .arg(lValue)
                        .arg(d.Min)
                        .arg(d.Max);
        return;
    }
    const QString warning = QLatin1String(d.NotFound);
    if (!offered(d, lValue, gates) && !r.Warnings.contains(warning))
        r.Warnings << warning;
}

void checkEntry(qint32 n, const ConvertEntry &e, ValueReport &r)
{
    const CardTypeInfo *type = CardTypes::byCode(e.CardType);
    if (!type)
        return; // an empty or unrecognised slot writes its type byte alone
    const QString id = e.StoredID();
    const QString where = QStringLiteral("Convert(%1): ").arg(n);
    if (id.size() > type->IDDigits)
        r.Errors << where
                        + QStringLiteral("card ID has %1 digits, %2 expected").arg(id.size()).arg(type->IDDigits);
    for (const QChar c : id) {
        if (!isHexDigit(c)) {
            r.Errors << where
                            + QStringLiteral("card ID \"%1\" holds \"%2\", which is not a hexadecimal digit")
                                  .arg(id, c);
            break;
        }
    }
}

} // namespace

ValueReport Check(const ReaderSettings &s, const FirmwareGates *gates)
{
    ValueReport r;
    for (const ParameterDescriptor &d : ParameterDescriptors::all()) {
        if (d.Kind == ParameterKind::Number)
            checkNumber(d, s.*d.Number, gates, r);
    }
    for (size_t i = 0; i < s.CardInfo.size(); ++i)
        checkEntry(qint32(i) + 1, s.CardInfo[i], r);
    return r;
}

} // namespace ValueCheck
