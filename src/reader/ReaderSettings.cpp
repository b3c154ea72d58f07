#include "reader/ReaderSettings.h"

bool ReaderSettings::operator==(const ReaderSettings &o) const
{
    return Valid == o.Valid && ProductName == o.ProductName && ROMSN == o.ROMSN
        && ROMVersion == o.ROMVersion && Prefix == o.Prefix && Postfix == o.Postfix
        && OnRemove == o.OnRemove && Baudrate == o.Baudrate && Language == o.Language
        && TagFrequency == o.TagFrequency && UsbInterface == o.UsbInterface
        && Delimiter == o.Delimiter && KeyboardOutput == o.KeyboardOutput
        && DisplayCardType == o.DisplayCardType && CardConvert == o.CardConvert
        && UseRightKeypad == o.UseRightKeypad && CardNumericSys == o.CardNumericSys
        && CardNumericSeq == o.CardNumericSeq && EMCardNumericSeq == o.EMCardNumericSeq
        && CardFilter == o.CardFilter && CardInfo == o.CardInfo
        && IDWithoutLeadingZeros == o.IDWithoutLeadingZeros && BuzzerEnabled == o.BuzzerEnabled;
}
