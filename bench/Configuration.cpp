// SPDX-License-Identifier: Apache-2.0
// The configurations the benchmark writes and reads back.
#include "Benches.h"

#include "reader/RegisterCodecs.h"

namespace benches {

// Fills the settings by fixed rules, so repeated calls give equal values and one copy can be
// written while another serves for comparison.
ReaderSettings changedSettings()
{
    static const char *const kIds[5] = {"04A3B2C1", "0A0B0C0D", "01020304050607",
                                        "A1B2C3D4E5F607", "123456789A"};
    ReaderSettings s;
    s.Prefix = QByteArray("\x02" "ID,", 4);
    s.Postfix = QByteArray(16, 'p');
    s.OnRemove = QByteArray("gone\r\n");
    s.Baudrate = 9600;
    s.Language = 2;
    s.TagFrequency = 1;
    s.UsbInterface = 0;
    s.Delimiter = 2;
    s.KeyboardOutput = false;
    s.DisplayCardType = true;
    s.CardConvert = true;
    s.UseRightKeypad = true;
    s.CardNumericSys = 0;
    s.CardNumericSeq = 0;
    s.EMCardNumericSeq = 0;
    for (int i = 0; i < 10; ++i)
        s.CardFilter[i] = {2, RegisterCodecs::filterMaximum(i) - 3};
    s.IDWithoutLeadingZeros = true;
    s.BuzzerEnabled = false;
    for (int i = 0; i < 16; ++i) {
        // Types run from 1 to 5 and repeat, each with its own ID: i = 7 gives type 3, ID
        // 01020304050607 and the text "out,7" followed by a tab, a comma and a carriage return.
        const int type = i % 5 + 1;
        s.CardInfo[i] = {type, QString::fromLatin1(kIds[type - 1]),
                         QByteArray("out,") + QByteArray::number(i) + "\t,\r"};
    }
    return s;
}

bool sameConfiguration(const ReaderSettings &read, const ReaderSettings &written)
{
    // The configuration read must have Valid set. Product name, ROMSN and ROMVersion are taken
    // from the read itself, so they can't cause a mismatch.
    ReaderSettings expected = written;
    expected.Valid = true;
    expected.ProductName = read.ProductName;
    expected.ROMSN = read.ROMSN;
    expected.ROMVersion = read.ROMVersion;
    return read == expected;
}

BenchRow failedRow(const QString &szName, const QString &szWhy, BenchRow::Kind kind)
{
    BenchRow row;
    row.name = szName;
    row.kind = kind;
    row.failure = szWhy;
    return row;
}

} // namespace benches
