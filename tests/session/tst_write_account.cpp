// SPDX-License-Identifier: Apache-2.0
// The account of a write that stopped, from the registers it sent: a
// parameter reached the reader once every register it needed was answered;
// the one it stopped in may hold part of the change when part of it went or
// its last write went unanswered; one it never began was not written. And a
// write read back: a parameter differs exactly when writing it again would
// change a register, so a value held in another form that means the same
// agrees.
#include <QtTest>

#include "reader/RegisterCodecs.h"
#include "reader/modBrix7.h"
#include "session/WriteAccount.h"

using Outcome = modBrix7::RegisterWrite::Outcome;
using Journal = QList<modBrix7::RegisterWrite>;

namespace {

/// Registers lFirst.. lFirst + lCount - 1, each answered.
Journal sent(qint32 lFirst, qint32 lCount)
{
    Journal journal;
    for (qint32 i = 0; i < lCount; ++i)
        journal.append({lFirst + i, 0x41, Outcome::Acknowledged});
    return journal;
}

QStringList keys(const QVector<SettingDifference> &list)
{
    QStringList out;
    for (const SettingDifference &d : list)
        out << d.key;
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Journal)

class tst_WriteAccount : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sortsTheChanges_data()
    {
        using namespace RegisterCodecs;
        QTest::addColumn<Journal>("journal");
        QTest::addColumn<QStringList>("changed");
        QTest::addColumn<QStringList>("partial");
        QTest::addColumn<QStringList>("notWritten");
        const qint32 id1 = RegConvertTable, text1 = RegOutputStrings, id2 = RegConvertTable + ConvertEntrySize;
        const qint32 start1 = filterRegister(0);
        // The first entry's ID and text ("AB" and its end), then the second's.
        const Journal entry1 = sent(id1, ConvertEntrySize) + sent(text1, 3);
        QTest::newRow("ID sent, text stopped before it") << sent(id1, 8) + Journal{{text1, 0x41, Outcome::NotSent}}
                                                        << QStringList{} << QStringList{"Convert(1)"}
                                                        << QStringList{"Filter_Start(1)", "Filter_Length(1)", "Convert(2)"};
        QTest::newRow("ID sent, text unanswered") << sent(id1, 8) + Journal{{text1, 0x41, Outcome::Unanswered}}
                                                 << QStringList{} << QStringList{"Convert(1)"}
                                                 << QStringList{"Filter_Start(1)", "Filter_Length(1)", "Convert(2)"};
        QTest::newRow("stopped before the entry") << Journal{{id1, 0x01, Outcome::NotSent}} << QStringList{}
                                                 << QStringList{}
                                                 << QStringList{"Filter_Start(1)", "Filter_Length(1)", "Convert(1)", "Convert(2)"};
        QTest::newRow("its first write unanswered") << Journal{{id1, 0x01, Outcome::Unanswered}} << QStringList{}
                                                   << QStringList{"Convert(1)"}
                                                   << QStringList{"Filter_Start(1)", "Filter_Length(1)", "Convert(2)"};
        QTest::newRow("one entry whole, the next stopped") << entry1 + Journal{{id2, 0x01, Outcome::NotSent}}
                                                          << QStringList{"Convert(1)"} << QStringList{}
                                                          << QStringList{"Filter_Start(1)", "Filter_Length(1)", "Convert(2)"};
        QTest::newRow("a filter's start sent, its length not")
            << sent(start1, 1) + Journal{{start1 + 1, 0x04, Outcome::NotSent}} << QStringList{"Filter_Start(1)"}
            << QStringList{} << QStringList{"Filter_Length(1)", "Convert(1)", "Convert(2)"};
        QTest::newRow("all sent") << sent(start1, 2) + entry1 + sent(id2, 8) + sent(RegOutputStrings + 16, 1)
                                  << QStringList{"Filter_Start(1)", "Filter_Length(1)", "Convert(1)", "Convert(2)"}
                                  << QStringList{} << QStringList{};
    }
    void sortsTheChanges()
    {
        QFETCH(Journal, journal);
        QFETCH(QStringList, changed);
        QFETCH(QStringList, partial);
        QFETCH(QStringList, notWritten);
        const QVector<SettingDifference> changes = {{"Filter_Start(1)", "0", "2"},
                                                    {"Filter_Length(1)", "0", "4"},
                                                    {"Convert(1)", "(empty)", "type 1"},
                                                    {"Convert(2)", "(empty)", "type 5"}};
        const WriteAccount account = WriteAccount::Of(changes, journal);
        QCOMPARE(keys(account.changed), changed);
        QCOMPARE(keys(account.partial), partial);
        QCOMPARE(keys(account.notWritten), notWritten);
        const QStringList lines = account.lines();
        if (account.touched())
            QCOMPARE(lines.constLast(), QStringLiteral("Reader partly written: %1 of 4 changes reached it; Read to check")
                                            .arg(changed.size()));
        else
            QCOMPARE(lines.constLast(), QStringLiteral("None of the 4 changes reached the reader: it holds what it held"));
        for (const QString &key : partial)
            QVERIFY(lines.contains(QStringLiteral("%1 may hold part of the change: (empty) -> type %2")
                                       .arg(key, key == QLatin1String("Convert(1)") ? "1" : "5")));
    }

    // Read back: a switch held as any byte but 0x00 means on, as written;
    // a card ID written in small letters is held in capitals; the bytes of
    // a text after its end are never written and never compared. A text
    // held otherwise is named, with both values.
    void readBackComparesWhatTheWriteWouldChange()
    {
        using namespace RegisterCodecs;
        ReaderSettings meant;
        meant.DisplayCardType = true;
        meant.CardInfo[0] = {1, QStringLiteral("04a3b2c1"), QByteArray("OPEN")};
        meant.Prefix = QByteArray("\x02" "A", 2);
        QByteArray image(RegisterCount, '\xFF');
        const auto put = [&](qint32 lAt, const QByteArray &bytes) { image.replace(lAt, bytes.size(), bytes); };
        QByteArray entry;
        QVERIFY(encodeConvertEntry(meant.CardInfo[0], entry));
        put(RegConvertTable, entry);
        put(RegOutputStrings, encodeStringField("OPEN", StringFieldSize));
        put(RegPrefix, QByteArray("\x02" "A\xFF" "junk", 7));
        image[RegDisplayCardType] = '\x01';

        modBrix7 module;
        ReadBack back = ReadBack::Compare(module, image, meant);
        QVERIFY2(back.agrees(), qPrintable(back.lines().join(QLatin1Char('\n'))));
        QCOMPARE(back.lines(), QStringList{QStringLiteral("Read back OK: the reader holds what was written")});

        image[RegPrefix + 1] = 'B';
        image[RegDisplayCardType] = '\xFF'; // erased: off
        back = ReadBack::Compare(module, image, meant);
        QCOMPARE(back.status, ReadBack::Status::Differs);
        QCOMPARE(back.lines(), (QStringList{QStringLiteral("Read back NG: Prefix: reader \"<STX>B\", written \"<STX>A\""),
                                            QStringLiteral("Read back NG: DisplayCardType: reader False, written True")}));

        QCOMPARE(ReadBack::Compare(module, image.left(300), meant).status, ReadBack::Status::NotRead);
    }
};

QTEST_GUILESS_MAIN(tst_WriteAccount)
#include "tst_write_account.moc"
