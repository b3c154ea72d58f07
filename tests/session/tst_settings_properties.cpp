// SPDX-License-Identifier: Apache-2.0
// Random valid configurations (seeded, so a failure repeats): each survives
// the settings file and never differs from itself; a handful also survive a
// write to the simulated reader and a read back, in quick mode and register
// by register.
#include <QtTest>

#include <memory>

#include "SimReaderProcess.h"
#include "protocol/ucCOMM.h"
#include "reader/CardTypes.h"
#include "reader/RegisterCodecs.h"
#include "reader/modBrix7.h"
#include "session/SettingsDiff.h"
#include "session/ValueCheck.h"
#include "settingsfile/ConvertRow.h"
#include "settingsfile/modInfoFile.h"
#include "transport/TransportFactory.h"

namespace {

/// Builds configurations that a reader can hold: every value in its range,
/// strings and outputs that fit their 16-byte fields, and a convert table
/// filled from its first slot as the window fills it.
class RandomSettings
{
public:
    // The seed alone fixes the whole sequence of configurations.
    explicit RandomSettings(quint32 seed) : m_random(seed) {}

    // Each call draws on from where the last one stopped. Adding, removing or reordering a draw
    // changes the values after it for the same seed, so a reported case number then means another
    // configuration. The identity fields are left at their defaults.
    ReaderSettings next()
    {
        ReaderSettings s;
        s.Prefix = bytes(16);
        s.Postfix = bytes(16);
        s.OnRemove = bytes(16);
        // The reader stores a rate as a code, so only rates that have one can make the round trip.
        static const qint32 kRates[] = {2400, 4800, 9600, 14400, 19200};
        s.Baudrate = kRates[below(5)];
        s.Language = below(256);
        s.TagFrequency = below(4);
        s.UsbInterface = below(256);
        s.Delimiter = below(256);
        s.KeyboardOutput = below(2);
        s.DisplayCardType = below(2);
        s.CardConvert = below(2);
        s.UseRightKeypad = below(2);
        s.CardNumericSys = below(256);
        s.CardNumericSeq = below(256);
        s.EMCardNumericSeq = below(256);
        s.IDWithoutLeadingZeros = below(2);
        s.BuzzerEnabled = below(2);
        // Start is 1 to max, and Length is cut so that the last position, Start + Length - 1,
        // never passes max. With max 8 and Start 3, Length is 1 to 6 and the filter ends at 8 at
        // the latest.
        for (qint32 i = 0; i < RegisterCodecs::FilterCount; ++i) {
            const qint32 max = RegisterCodecs::filterMaximum(i);
            CardFilterPair &pair = s.CardFilter[size_t(i)];
            pair.Start = 1 + below(max);
            pair.Length = 1 + below(max - pair.Start + 1);
        }
        // The + 1 lets the table also come out completely full; 0 leaves it empty.
        const qint32 entries = below(RegisterCodecs::ConvertEntryCount + 1);
        for (qint32 i = 0; i < entries; ++i)
            s.CardInfo[size_t(i)] = entry();
        return s;
    }

private:
    // From 0 to n - 1; n itself is never returned.
    qint32 below(qint32 n) { return qint32(m_random.bounded(quint32(n))); }

    /// Up to n bytes; neither terminator (0x00, 0xFF) of a register field.
    QByteArray bytes(qint32 n)
    {
        QByteArray b(below(n + 1), '\0');
        // 1 + (0 to 253) gives 1 to 254, which leaves out both terminators.
        for (char &c : b)
            c = char(1 + below(254));
        return b;
    }

    // Takes one of the first five card types and exactly as many capital hex digits as it asks
    // for: a shorter ID fails the value check, and small letters would not compare equal after a
    // read back.
    ConvertEntry entry()
    {
        const CardTypeInfo &type = CardTypes::all()[size_t(below(5))];
        QString id;
        for (qint32 i = 0; i < type.IDDigits; ++i)
            id += QLatin1Char("0123456789ABCDEF"[below(16)]);
        return ConvertEntry{type.Code, id, bytes(16)};
    }

    QRandomGenerator m_random;
};

// The rows are made from the same record as the settings, so the two arguments cannot disagree
// about the convert table.
QByteArray fileOf(const ReaderSettings &s, bool bAutoRead)
{
    return modInfoFile::InfoFileText(s, ConvertRows::Of(s), bAutoRead);
}

} // namespace

class tst_SettingsProperties : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fileRoundTrip();
    void readerRoundTrip_data();
    void readerRoundTrip();
};

void tst_SettingsProperties::fileRoundTrip()
{
    // One generator serves all the cases, so case i is reached only by drawing the ones before it.
    RandomSettings random(20261218);
    for (int i = 0; i < 300; ++i) {
        const ReaderSettings s = random.next();
        // Tests the generator first: a configuration the reader could not hold would make a later
        // failure meaningless.
        const ValueReport check = ValueCheck::Check(s);
        QVERIFY2(check.ok(), qPrintable(QStringLiteral("case %1: %2").arg(i).arg(check.Errors.join(u"; "))));
        QVERIFY2(SettingsDiff::Between(s, s).isEmpty(), qPrintable(QStringLiteral("case %1").arg(i)));

        // Alternates, so that both values of the flag are written and read.
        const bool bAutoRead = i % 2;
        ReaderSettings back;
        modInfoFile::InfoFileFacts facts;
        modInfoFile::ParseInfoText(fileOf(s, bAutoRead), back, facts);
        const QVector<SettingDifference> diff = SettingsDiff::Between(s, back);
        // value(0) gives an empty difference when the list is empty, so building the message
        // cannot index past the end.
        QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("case %1: %2 was %3, read %4").arg(i)
                                               .arg(diff.value(0).key, diff.value(0).readerValue,
                                                    diff.value(0).fileValue)));
        // Stricter than the difference list, which passes over ID padding and the identity fields.
        QVERIFY2(back == s, qPrintable(QStringLiteral("case %1").arg(i)));
        QCOMPARE(facts.AutoRead, std::optional<bool>(bAutoRead));
    }
}

void tst_SettingsProperties::readerRoundTrip_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("quick");
    for (quint32 seed : {1u, 2u, 3u}) {
        QTest::addRow("quick %u", seed) << seed << true;
        QTest::addRow("register by register %u", seed) << seed << false;
    }
}

void tst_SettingsProperties::readerRoundTrip()
{
    QFETCH(quint32, seed);
    QFETCH(bool, quick);
    SimReaderProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--no-pace")}), qPrintable(sim.errorString()));
    // The simulator must be running and its port exposed before the engine opens COM1 below.
    SimReaderProcess::exposePorts({&sim});
    ucCOMM engine{TransportFactory::Platform()};
    engine.setMSCommMode(false);
    engine.setCommPort(QStringLiteral("COM1"));
    engine.setPortOpen(true);
    // setPortOpen() gives no result here, so the state is asked for; without an open port the
    // steps below would fail for the wrong reason.
    QVERIFY(engine.PortOpen());
    // Declared after the engine it is given a pointer to, so it is destroyed first.
    modBrix7 brix;
    brix.InitBrix7(&engine, nullptr);

    const ReaderSettings s = RandomSettings(seed).next();
    // The write gets a copy, so s stays the reference for the comparisons whatever the call does
    // to its argument.
    ReaderSettings toWrite = s;
    QVERIFY(brix.SetBrixInfo(toWrite, quick));
    // Starts from factory values, not from s, so a parameter the read misses shows up as a
    // difference.
    ReaderSettings back;
    QVERIFY(brix.GetBrixInfo(back, quick));
    QVERIFY(back.Valid);
    const QVector<SettingDifference> diff = SettingsDiff::Between(s, back);
    QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("%1 written %2, read %3")
                                           .arg(diff.value(0).key, diff.value(0).readerValue,
                                                diff.value(0).fileValue)));
    // The identity comes from the reader; every parameter must be what was written.
    ReaderSettings expected = s;
    expected.Valid = back.Valid;
    expected.ProductName = back.ProductName;
    expected.ROMSN = back.ROMSN;
    expected.ROMVersion = back.ROMVersion;
    QVERIFY(back == expected);
}

QTEST_MAIN(tst_SettingsProperties)
#include "tst_settings_properties.moc"
