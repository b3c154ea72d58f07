// SPDX-License-Identifier: Apache-2.0
// The pieces of a scan that need no port: recognising the reader's answer,
// the order of the rates, and the per-user memory of the last find.
#include "transport/UserStore.h"
#include <QtTest>

#include "protocol/ScanPattern.h"
#include "protocol/ScanStore.h"
#include "protocol/ucCOMM.h"

// Checks ScanPattern, ucCOMM::ScanBaudRates and ScanStore with plain calls and no engine. Qt Test
// runs each slot that has a _data partner once per row of that table, and the slot fetches its
// columns by name and type, so a table and its slot must change together. The store tests write
// through UserStore and ScanStore, which share the same entries, and init() empties these before
// every run.
class tst_ScanPure : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void matches_data();
    void matches();
    void accepts_data();
    void accepts();
    void rates_data();
    void rates();
    void storeDefaults();
    void storeSectionIgnoresCase();
};

void tst_ScanPure::initTestCase()
{
    // Runs once, before the first init(), so the name is in place by the time the first UserStore
    // is created.
    QCoreApplication::setApplicationName(QStringLiteral("BrixDualSetupTest"));
}

void tst_ScanPure::init()
{
    // Runs before each test function and each data row. storeDefaults relies on it, since it
    // expects the fallback values from a store with no entries.
    UserStore().clear();
}

void tst_ScanPure::matches_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("expected");

    QTest::newRow("star tail") << "BRIX7,DUAL READER" << "BRIX*" << true;
    QTest::newRow("star needs prefix") << "XBRIX7" << "BRIX*" << false;
    // Without a star the pattern has to cover the text to its end, and here the 7 is left over.
    QTest::newRow("whole text") << "BRIX7" << "BRIX" << false;
    QTest::newRow("star empty run") << "BRIX" << "BRIX*" << true;
    // The star first stops at "X", but the B after it is followed by X, not C. It has to grow to
    // "XBX" before the closing "BC" fits.
    QTest::newRow("star inside, backtrack") << "AXBXBC" << "A*BC" << true;
    QTest::newRow("stars only") << "" << "**" << true;
    QTest::newRow("empty pattern") << "A" << "" << false;
    QTest::newRow("question one") << "BRIX7" << "BRIX?" << true;
    QTest::newRow("question not zero") << "BRIX" << "BRIX?" << false;
    // The hash takes the 7 and the star takes ",X".
    QTest::newRow("hash digit") << "BRIX7,X" << "BRIX#*" << true;
    QTest::newRow("hash not letter") << "BRIXA" << "BRIX#" << false;
    QTest::newRow("list") << "BRIX7" << "BRIX[5-8]" << true;
    QTest::newRow("list miss") << "BRIX9" << "BRIX[5-8]" << false;
    QTest::newRow("list letters") << "B" << "[ABC]" << true;
    QTest::newRow("negated list") << "BRIX9" << "BRIX[!5-8]" << true;
    QTest::newRow("negated list miss") << "BRIX7" << "BRIX[!5-8]" << false;
    // A dash with no upper end before the bracket closes makes no range, so it stands for the
    // character itself.
    QTest::newRow("dash at end is itself") << "-" << "[A-]" << true;
    QTest::newRow("unclosed bracket is plain") << "[A" << "[A" << true;
    // Between brackets the wildcards lose their meaning and are matched as plain characters.
    QTest::newRow("special chars in list") << "*" << "[*?#]" << true;
    QTest::newRow("list then star") << "R2,X" << "[QR]#*" << true;
    QTest::newRow("case counts") << "brix7" << "BRIX*" << false;
}

void tst_ScanPure::matches()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(bool, expected);
    QCOMPARE(ScanPattern::Matches(text, pattern), expected);
}

void tst_ScanPure::accepts_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("check");
    QTest::addColumn<bool>("expected");

    QTest::newRow("contains") << "MY BRIX7 READER" << "BRIX7" << true;
    QTest::newRow("pattern") << "BRIX7,DUAL READER" << "BRIX*" << true;
    QTest::newRow("neither") << "OTHER,READER" << "BRIX*" << false;
    // As a pattern "BRIX*" would have to match from the leading "A", which it does not. Only the
    // search for the check value as literal text accepts this answer.
    QTest::newRow("literal star inside") << "A BRIX* B" << "BRIX*" << true;
    // A poll that timed out answers nothing, whatever the check value.
    QTest::newRow("no answer") << "" << "" << false;
    QTest::newRow("no answer to a star") << "" << "*" << false;
}

void tst_ScanPure::accepts()
{
    QFETCH(QString, answer);
    QFETCH(QString, check);
    QFETCH(bool, expected);
    QCOMPARE(ScanPattern::Accepts(answer, check), expected);
}

void tst_ScanPure::rates_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("last");
    QTest::addColumn<QList<qint32>>("expected");

    const QString hostList = QStringLiteral("2400,4800,9600,14400,19200");
    // The last rate moves to the front and leaves its old place, so 9600 is tried once, and the
    // others keep the order of the list.
    QTest::newRow("last in the middle") << hostList << 9600
                                        << QList<qint32>{9600, 2400, 4800, 14400, 19200};
    QTest::newRow("default last") << hostList << 19200
                                  << QList<qint32>{19200, 2400, 4800, 9600, 14400};
    // The remembered rate is tried even when the list lacks it, so two entries give three rates.
    QTest::newRow("last not listed") << QStringLiteral("2400,4800") << 115200
                                     << QList<qint32>{115200, 2400, 4800};
    // The blanks must go before the comparison with the last rate, or 9600 would not be recognised
    // as the one already placed first.
    QTest::newRow("blanks") << QStringLiteral("  2400 , 9600  ") << 9600 << QList<qint32>{9600, 2400};
    QTest::newRow("empty list") << QString() << 19200 << QList<qint32>{19200};
    // Text removal of ",2400" would also cut ",24000" to "0".
    QTest::newRow("prefix of another rate") << QStringLiteral("2400,24000") << 2400
                                            << QList<qint32>{2400, 24000};
    QTest::newRow("junk entries skipped") << QStringLiteral("2400,,abc,-5,4800") << 19200
                                          << QList<qint32>{19200, 2400, 4800};
}

void tst_ScanPure::rates()
{
    QFETCH(QString, list);
    QFETCH(int, last);
    QFETCH(QList<qint32>, expected);
    QCOMPARE(ucCOMM::ScanBaudRates(list, last), expected);
}

void tst_ScanPure::storeDefaults()
{
    QCOMPARE(ScanStore::LastCommPort(QStringLiteral("Brix*")), QStringLiteral("COM1"));
    QCOMPARE(ScanStore::LastBaudRate(QStringLiteral("Brix*")), 19200);
    // A rate that is no positive number counts as none.
    UserStore().setValue(QStringLiteral("BRIX*/LastBaudRate"), QStringLiteral("fast"));
    QCOMPARE(ScanStore::LastBaudRate(QStringLiteral("Brix*")), 19200);
}

void tst_ScanPure::storeSectionIgnoresCase()
{
    // The port name is kept whole, with the part in brackets, and comes back the same under a
    // check value in another case.
    ScanStore::Remember(QStringLiteral("BRIX*"), QStringLiteral("COM3 (ttyUSB0)"), 9600);
    QCOMPARE(ScanStore::LastCommPort(QStringLiteral("Brix*")), QStringLiteral("COM3 (ttyUSB0)"));
    QCOMPARE(ScanStore::LastBaudRate(QStringLiteral("brix*")), 9600);
    // Reads the raw entry, to pin down the section name and that the rate can be read back as
    // text.
    QCOMPARE(UserStore().value(QStringLiteral("BRIX*/LastBaudRate")).toString(), QStringLiteral("9600"));
    // Another check value has its own section.
    QCOMPARE(ScanStore::LastCommPort(QStringLiteral("Other*")), QStringLiteral("COM1"));

    // A section written in another case (by hand) is found too.
    UserStore().clear();
    // With the store cleared, this mixed-case entry is the only one that can yield COM7; the
    // fallback would be COM1.
    UserStore().setValue(QStringLiteral("Brix*/LastCommPort"), QStringLiteral("COM7"));
    QCOMPARE(ScanStore::LastCommPort(QStringLiteral("BRIX*")), QStringLiteral("COM7"));
}

QTEST_GUILESS_MAIN(tst_ScanPure)
#include "tst_scan_pure.moc"
