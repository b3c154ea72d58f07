// SPDX-License-Identifier: Apache-2.0
#include "session/FirmwareGates.h"

#include <cmath>
#include <limits>

namespace {

/// The decimal number at the start of szText, as far as its characters form
/// one (digits, one point, digits); 0 when it begins with anything else.
double leadingNumber(QStringView szText)
{
    qsizetype end = 0;
    bool bPoint = false;
    while (end < szText.size()) {
        const QChar c = szText[end];
        if (c == QLatin1Char('.') && !bPoint)
            bPoint = true;
        else if (!c.isDigit() || c.unicode() > '9')
            break;
        ++end;
    }
    bool bOk = false;
    const double d = szText.first(end).toDouble(&bOk);
    return bOk ? d : 0.0;
}

/// The number right after the first szLetter (either case), or at the start
/// of the text when the letter is missing.
double numberAfter(const QString &szText, QChar cLetter)
{
    const qsizetype at = szText.indexOf(cLetter, 0, Qt::CaseInsensitive);
    return leadingNumber(QStringView(szText).sliced(at < 0 ? 0 : at + 1));
}

/// A number of the reply held to what its field takes: a reply with more
/// digits than any version has counts as the newest, and never wraps round
/// to an old one (nor converts out of range).
template <typename T> T clampedTo(double d)
{
    // The largest double below the type's limit, so the conversion is exact.
    const double dMax = std::nextafter(double(std::numeric_limits<T>::max()), 0.0);
    return d >= dMax ? std::numeric_limits<T>::max() : T(d);
}

bool isKeyboardModuleSerial(const QString &szROMSN)
{
    return szROMSN == QLatin1String("ROM-K4437") || szROMSN == QLatin1String("ROM-K4410");
}

} // namespace

FirmwareVersion FirmwareVersion::Parse(const QString &szVersion)
{
    FirmwareVersion v;
    v.lHundredths = clampedTo<qint32>(std::round(numberAfter(szVersion, QLatin1Char('V')) * 100.0));
    // A revision is a whole number; a fraction can only come from a text
    // without "R", which the gates treat as revision 0 of that version.
    v.lRevision = clampedTo<qint64>(numberAfter(szVersion, QLatin1Char('R')));
    return v;
}

bool FirmwareGates::Open(ParameterGate gate) const
{
    switch (gate) {
    case ParameterGate::None: return true;
    case ParameterGate::WithoutLeadingZeros: return bWithoutLeadingZeros;
    case ParameterGate::TagFrequency: return bTagFrequency;
    case ParameterGate::UsbInterface: return bUsbInterface;
    case ParameterGate::Buzzer: return bBuzzerVisible;
    case ParameterGate::DelimiterNone: return bDelimiterNone;
    }
    return false;
}

FirmwareGates FirmwareGates::For(const QString &szROMSN, const QString &szVersion)
{
    const FirmwareVersion v = FirmwareVersion::Parse(szVersion);
    const bool bSerial = isKeyboardModuleSerial(szROMSN);
    FirmwareGates g;
    g.bWithoutLeadingZeros = v >= FirmwareVersion{101, 4};
    g.bTagFrequency = v >= FirmwareVersion{102, 2} || bSerial;
    g.bUsbInterface = bSerial;
    g.bBuzzerVisible = bSerial;
    g.bDelimiterNone = szROMSN == QLatin1String("ROM-K3562") ? v >= FirmwareVersion{101, 5}
                                                             : v >= FirmwareVersion{101, 7};
    return g;
}
