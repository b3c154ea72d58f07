// SPDX-License-Identifier: Apache-2.0
#pragma once
// Which controls a reader's firmware supports, decided from its serial
// number and version text (the reply to "V", e.g. "ROM-K4410,V1.01R004").
// Pure functions: the window applies the result to its controls, the value
// check uses it to know which delimiter values are offered.
#include <QString>
#include <QtGlobal>

#include "reader/ParameterDescriptors.h"

/// A firmware version as the gates compare it: the number after "V" in
/// hundredths, rounded (V1.01 -> 101), then the number after "R" (R004 -> 4).
/// Comparing the pair keeps V1.01R2002 below V1.02R002, which a single real
/// number a + b / 100000 would not.
struct FirmwareVersion {
    qint32 lHundredths = 0; ///< round(a * 100)
    qint64 lRevision = 0;   ///< b

    /// Reads "V1.01R004" (letters in either case). Each number is read as far
    /// as its characters form a decimal number; a missing letter makes the
    /// whole text the number, which is 0 for a text that begins with a letter.
    static FirmwareVersion Parse(const QString &szVersion);

    bool operator<(const FirmwareVersion &o) const
    {
        return lHundredths != o.lHundredths ? lHundredths < o.lHundredths : lRevision < o.lRevision;
    }
    bool operator>=(const FirmwareVersion &o) const { return !(*this < o); }
    bool operator==(const FirmwareVersion &o) const
    {
        return lHundredths == o.lHundredths && lRevision == o.lRevision;
    }
};

/// The five firmware-dependent switches of the window, in the order the
/// window applies them.
struct FirmwareGates {
    bool bWithoutLeadingZeros = false; ///< chkWithoutLeadingZeros enabled: v >= (101, 4)
    bool bTagFrequency = false;        ///< cboTagFrequency enabled: v >= (102, 2) or a K4437/K4410 serial
    bool bUsbInterface = false;        ///< cboUsbInterface enabled: exactly a K4437/K4410 serial
    bool bBuzzerVisible = false;       ///< chkBuzzerEnabled shown: exactly a K4437/K4410 serial
    bool bDelimiterNone = false;       ///< cboDelimiter offers "None": v >= (101, 5) for
                                       ///< "ROM-K3562", v >= (101, 7) for any other serial

    /// The gates for a reader's serial number and version text (the two
    /// fields of the version reply). An empty version gives every gate that
    /// depends on the version closed.
    static FirmwareGates For(const QString &szROMSN, const QString &szVersion);

    /// Whether the gate a parameter or one of its values names is open.
    bool Open(ParameterGate gate) const;

    bool operator==(const FirmwareGates &o) const
    {
        return bWithoutLeadingZeros == o.bWithoutLeadingZeros && bTagFrequency == o.bTagFrequency
            && bUsbInterface == o.bUsbInterface && bBuzzerVisible == o.bBuzzerVisible
            && bDelimiterNone == o.bDelimiterNone;
    }
};
