// SPDX-License-Identifier: Apache-2.0
// The session layer's rules that need no reader: firmware gates, the value
// check, the diff, a file laid over a configuration, convert-list rows.
#include <QtTest>

#include <limits>

#include "session/FirmwareGates.h"
#include "session/SettingsDiff.h"
#include "session/SettingsMerge.h"
#include "session/ValueCheck.h"
#include "settingsfile/ConvertRow.h"
#include "settingsfile/modInfoFile.h"

namespace {

// True only when the file opened and the whole array was written; a short write or an error gives
// another count. Without the Text flag no line ending is translated, so the bytes on disk are the
// ones the test names. The QFile closes when it leaves scope, before the caller reads the file.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Ends each line with CR LF, the last one too; an empty list gives an empty text.
QByteArray crlf(const QList<QByteArray> &lines)
{
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line + "\r\n";
    return text;
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus _data, and once if
// there is none. Each run builds its own records, so no state passes from one row or test to the
// next.
class tst_SessionRules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void versionNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("hundredths");
        // Kept apart from the version, so that a large revision cannot lift it: added as 1.01 +
        // 0.02002, V1.01R2002 would come to 1.03002 and outrank V1.02R002 at 1.02002.
        QTest::addColumn<qlonglong>("revision");
        QTest::newRow("usual") << "V1.01R004" << 101 << 4LL;
        QTest::newRow("lower case") << "v1.02r002" << 102 << 2LL;
        QTest::newRow("long revision") << "V1.01R2002" << 101 << 2002LL;
        QTest::newRow("no V: the whole text") << "1.01R004" << 101 << 4LL;
        // A missing revision counts as 0, the lowest, while the version is still read.
        QTest::newRow("no R: text starts with a letter") << "V1.01" << 101 << 0LL;
        QTest::newRow("nothing numeric") << "ROM" << 0 << 0LL;
        QTest::newRow("empty") << "" << 0 << 0LL;
        // More digits than the fields hold: the newest there can be, not a wrapped value.
        QTest::newRow("revision beyond 64 bits") << "V1.02R99999999999999999999999999" << 102
                                                 << std::numeric_limits<qlonglong>::max();
        // Each number is capped on its own: the version stops at the int maximum and the revision
        // after it is still read as 1.
        QTest::newRow("version beyond 32 bits") << "V99999999999R1" << std::numeric_limits<int>::max() << 1LL;
    }
    void versionNumbers()
    {
        // The name and type must match a column added in the _data slot, or the run stops here.
        QFETCH(QString, text);
        QFETCH(int, hundredths);
        QFETCH(qlonglong, revision);
        const FirmwareVersion v = FirmwareVersion::Parse(text);
        QCOMPARE(v.lHundredths, hundredths);
        QCOMPARE(v.lRevision, revision);
    }

    void gates_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("version");
        // leading zeros, tag frequency, USB interface, buzzer, delimiter None
        QTest::addColumn<QList<bool>>("open");
        using L = QList<bool>;
        QTest::newRow("R003: no leading-zeros") << "ROM-K1000" << "V1.01R003" << L{0, 0, 0, 0, 0};
        QTest::newRow("R004: leading-zeros") << "ROM-K1000" << "V1.01R004" << L{1, 0, 0, 0, 0};
        // The same firmware with two serials: K3562 offers the delimiter None at R005, while K1000
        // does not have it there and has it at R007.
        QTest::newRow("K3562 R005: None") << "ROM-K3562" << "V1.01R005" << L{1, 0, 0, 0, 1};
        QTest::newRow("other R005: no None") << "ROM-K1000" << "V1.01R005" << L{1, 0, 0, 0, 0};
        QTest::newRow("other R007: None") << "ROM-K1000" << "V1.01R007" << L{1, 0, 0, 0, 1};
        // The three module controls open by serial even at V1.00R001, where leading zeros is still
        // closed by version.
        QTest::newRow("K4410: module controls") << "ROM-K4410" << "V1.00R001" << L{0, 1, 1, 1, 0};
        QTest::newRow("K4437: module controls") << "ROM-K4437" << "V1.01R004" << L{1, 1, 1, 1, 0};
        // Revision 1 is below both 4 and 7, yet leading zeros and None are open: the version is
        // compared first, and 102 is above 101. Tag frequency alone waits for revision 2 of this
        // version.
        QTest::newRow("V1.02R001: no tag frequency") << "ROM-K1000" << "V1.02R001" << L{1, 0, 0, 0, 1};
        QTest::newRow("V1.02R002: tag frequency") << "ROM-K1000" << "V1.02R002" << L{1, 1, 0, 0, 1};
        // As one real number a + b / 100000 this would pass the V1.02R002 gate.
        QTest::newRow("V1.01R2002 is below V1.02") << "ROM-K1000" << "V1.01R2002" << L{1, 0, 0, 0, 1};
        // The capitals ROM-K4410 would open the module controls; in small letters it is just
        // another serial. The empty version counts as 0 and opens nothing.
        QTest::newRow("serial compared exactly") << "rom-k4410" << "" << L{0, 0, 0, 0, 0};
    }
    void gates()
    {
        QFETCH(QString, serial);
        QFETCH(QString, version);
        QFETCH(QList<bool>, open);
        const FirmwareGates g = FirmwareGates::For(serial, version);
        // The order must be that of the "open" column. The extra parentheses keep the commas
        // inside the braces from splitting the macro's arguments.
        QCOMPARE((QList<bool>{g.bWithoutLeadingZeros, g.bTagFrequency, g.bUsbInterface, g.bBuzzerVisible,
                              g.bDelimiterNone}),
                 open);
    }

    // An error is a value the reader's field cannot hold; a warning is one that fits but is not
    // among the choices offered. Language=300 overflows its byte and is an error, Language=9 fits
    // and only warns.
    void valueCheck_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("gatesFor"); ///< version text; empty: firmware unknown
        QTest::addColumn<QString>("error");    ///< a part of the one error, or empty
        QTest::addColumn<QString>("warning");  ///< the one warning, or empty
        QTest::newRow("fits") << QByteArray("Language=3") << "" << "" << "";
        QTest::newRow("byte too big") << QByteArray("Language=300") << "" << "Language=300" << "";
        QTest::newRow("negative") << QByteArray("Language=-1") << "" << "Language=-1" << "";
        QTest::newRow("delimiter 256") << QByteArray("Delimiter=256") << "" << "Delimiter=256" << "";
        // Two bits hold 0 to 3, so 7 is an error, whereas 0 below fits and only warns.
        QTest::newRow("two bits") << QByteArray("TagFrequency=7") << "" << "TagFrequency=7" << "";
        QTest::newRow("language not offered") << QByteArray("Language=9") << "" << "" << "Language not found!";
        QTest::newRow("USB not offered") << QByteArray("UsbInterface=7") << "" << "" << "USBInterface not found!";
        QTest::newRow("delimiter not offered") << QByteArray("Delimiter=200") << "" << "" << "Delimiter not found!";
        QTest::newRow("tag frequency 0") << QByteArray("TagFrequency=0") << "" << "" << "TagFrequency not found!";
        // The baud rate is stored as a code, so a rate without one cannot be written at all,
        // however small the number.
        QTest::newRow("rate without a code") << QByteArray("Baudrate=1200") << "" << "Baudrate=1200: the reader stores only" << "";
        // Delimiter 3 is None. The three rows take it through firmware that lacks it, firmware
        // that has it, and unknown firmware, where there is nothing to hold against it and no
        // warning is given.
        QTest::newRow("None, firmware without it") << QByteArray("Delimiter=3") << "V1.01R005" << "" << "Delimiter not found!";
        QTest::newRow("None, firmware with it") << QByteArray("Delimiter=3") << "V1.01R007" << "" << "";
        QTest::newRow("None, firmware unknown") << QByteArray("Delimiter=3") << "" << "" << "";
        // The six spaces pad the ID to 14 characters and do not count as digits: eight are left,
        // as this type needs.
        QTest::newRow("padded ID fits") << QByteArray("Convert(1)=+[1K ],04A3B2C1      ,OPEN") << "" << "" << "";
        QTest::newRow("short ID: not zero-filled")
            << QByteArray("Convert(1)=+[1K ],04A3,OPEN") << "" << "Convert(1): card ID has 4 digits, 8 expected" << "";
        QTest::newRow("ID too long")
            << QByteArray("Convert(3)=+[1K ],04A3B2C1D5,OPEN") << "" << "Convert(3): card ID has 10 digits, 8 expected" << "";
        QTest::newRow("15 digits for UltraLight")
            << QByteArray("Convert(1)=+[UL ],0123456789ABCDE,X") << "" << "card ID has 15 digits, 14 expected" << "";
        // Ten characters, the right length for this type, so the letter G alone causes the error.
        QTest::newRow("not hexadecimal") << QByteArray("Convert(2)=+[EM ],12345G789A,X") << "" << "Convert(2): card ID" << "";
        // With a type that is not recognised the ID is not written, so even "nonsense" raises no
        // error.
        QTest::newRow("unrecognised type writes no ID") << QByteArray("Convert(1)=+[XX ],nonsense,X") << "" << "" << "";
    }
    void valueCheck()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, gatesFor);
        QFETCH(QString, error);
        QFETCH(QString, warning);
        ReaderSettings s;
        // The record starts with factory values, which pass the check by themselves, so whatever
        // is reported comes from the one line under test.
        modInfoFile::ParseInfoText(crlf({"[General]", line}), s);
        const FirmwareGates gates = FirmwareGates::For(QStringLiteral("ROM-K1000"), gatesFor);
        // A null pointer stands for unknown firmware. Gates made from an empty version would
        // instead be those of the lowest one and would close None.
        const ValueReport r = ValueCheck::Check(s, gatesFor.isEmpty() ? nullptr : &gates);
        QCOMPARE(r.Errors.size(), error.isEmpty() ? 0 : 1);
        // The count is already known to be 1 here, so first() has an element. Errors are matched
        // by a part of their text, warnings below in full.
        if (!error.isEmpty())
            QVERIFY2(r.Errors.first().contains(error), qPrintable(r.Errors.first()));
        // Rows with an error expect no warning: a value that does not fit is not also reported as
        // not offered.
        QCOMPARE(r.Warnings, warning.isEmpty() ? QStringList() : QStringList{warning});
    }

    // The valueCheck rows rest on this: a message about a default value would turn up in each of
    // them.
    void factoryRecordPassesTheCheck()
    {
        const ValueReport r = ValueCheck::Check(ReaderSettings{});
        QVERIFY(r.ok());
        QVERIFY(r.Warnings.isEmpty());
    }

    // The fields are set in another order than the keys are expected in, so the result cannot just
    // follow the assignments. Indexes count from 0 and keys from 1: CardFilter[2] is
    // Filter_Start(3).
    void diffNamesKeysInFileOrder()
    {
        ReaderSettings reader;
        ReaderSettings file = reader;
        file.Delimiter = 2;
        file.Baudrate = 9600;
        file.CardFilter[2].Start = 3;
        file.Prefix = "A\r";
        file.CardInfo[1] = {1, QStringLiteral("04A3B2C1"), "OPEN"};
        const QVector<SettingDifference> d = SettingsDiff::Between(reader, file);
        QStringList keys;
        for (const SettingDifference &x : d)
            keys << x.key;
        QCOMPARE(keys, (QStringList{"Baudrate", "Filter_Start(3)", "Prefix", "Delimiter", "Convert(2)"}));
        // Control characters are shown by name, so a difference in an invisible byte can be seen.
        QCOMPARE(d[2].fileValue, QStringLiteral("\"A<CR>\""));
        QCOMPARE(d[4].readerValue, QStringLiteral("(empty)"));
        QCOMPARE(d[4].fileValue, QStringLiteral("type 1 ID 04A3B2C1 output \"OPEN\""));
    }

    void diffIgnoresIdPaddingAndIdentity()
    {
        ReaderSettings reader;
        reader.CardInfo[0] = {1, QStringLiteral("04A3B2C1"), "OPEN"};
        ReaderSettings file = reader;
        // Six trailing spaces fill the eight digits up to 14; the ID still means the same card.
        file.CardInfo[0].CardID = QStringLiteral("04A3B2C1      ");
        file.ProductName = QStringLiteral("Other");
        file.Valid = true;
        QVERIFY(SettingsDiff::Between(reader, file).isEmpty());
    }

    void mergeKeepsWhatTheFileLeavesOut()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("part.txt"));
        // "Languag" is misspelt on purpose: it must bring a warning and must not set Language,
        // which would turn the 2 below into 3.
        QVERIFY(writeFile(path, crlf({"[General]", "Baudrate=4800", "Languag=3"})));
        ReaderSettings s;
        s.Language = 2;
        s.CardInfo[4] = {5, QStringLiteral("123456789A"), "EM"};
        QString error;
        QStringList warnings;
        QVERIFY2(SettingsMerge::MergeFile(path, s, &error, &warnings), qPrintable(error));
        QCOMPARE(s.Baudrate, 4800);
        QCOMPARE(s.Language, 2);
        QCOMPARE(s.CardInfo[4].CardType, 5); // no table in the file: the reader's stays
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains(QLatin1String("\"Languag\"")), qPrintable(warnings.first()));
    }

    void mergeRefusesWhatIsNoSettingsFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("keys without a section") << QByteArray("Baudrate=4800\r\n");
        // The length is passed because the text holds zero bytes, and a plain C string would end
        // at the first one.
        QTest::newRow("UTF-16") << QByteArray("\xFF\xFE[\0G\0e\0n\0e\0r\0a\0l\0]\0\r\0\n\0", 22);
        // A known key under another section does not make this a settings file, and its value must
        // not be taken over.
        QTest::newRow("other section") << QByteArray("[Other]\r\nBaudrate=4800\r\n");
    }
    void mergeRefusesWhatIsNoSettingsFile()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bad.txt"));
        QVERIFY(writeFile(path, content));
        ReaderSettings s;
        // An entry unlike the factory state, so that a refused merge which reset or half filled
        // the record would show in the last comparison.
        s.CardInfo[0] = {1, QStringLiteral("04A3B2C1"), "OPEN"};
        const ReaderSettings before = s;
        QString error;
        QVERIFY(!SettingsMerge::MergeFile(path, s, &error));
        QCOMPARE(error, path + QStringLiteral(" has no [General] section; choose a settings file saved by this tool"));
        QCOMPARE(s, before);
    }

    // In the row text the ID is padded to 14 characters with a space on either side: eight digits
    // are followed by 6 + 1 spaces, fourteen by one, and an empty ID leaves 1 + 14 + 1 = 16. The
    // comma in the output must not cut it short on the way back.
    void convertRowsMapBothWays_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("rowText");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<int>("typeBack");
        QTest::newRow("Mifare 1K") << 1 << "04A3B2C1" << "[1K ] 04A3B2C1       OPEN,DOOR" << true << 1;
        QTest::newRow("DESFire, full width") << 4 << "04112233445566" << "[DSF] 04112233445566 OPEN,DOOR" << true << 4;
        QTest::newRow("unrecognised stays so") << 240 << "" << "[?? ]                OPEN,DOOR" << false << 240;
    }
    void convertRowsMapBothWays()
    {
        QFETCH(int, type);
        QFETCH(QString, id);
        QFETCH(QString, rowText);
        QFETCH(bool, checked);
        QFETCH(int, typeBack);
        const ConvertEntry entry{type, id, "OPEN,DOOR"};
        const ConvertRow row = ConvertRow::FromEntry(entry);
        QCOMPARE(row.Text, rowText);
        QCOMPARE(row.Checked, checked);
        const ConvertEntry back = row.ToEntry();
        QCOMPARE(back.CardType, typeBack);
        QCOMPARE(back.CardID, id);
        QCOMPARE(back.Output, QByteArray("OPEN,DOOR"));
    }

    // The rows of a table with gaps go back to their slots; once a row
    // without one joins them (the user added it), they fill from the first.
    void convertRowsKeepTheirSlots()
    {
        ReaderSettings s;
        s.CardInfo[3] = {2, QStringLiteral("11223344"), "B"};
        s.CardInfo[9] = {5, QStringLiteral("123456789A"), "C"};
        QVector<ConvertRow> rows = ConvertRows::Of(s);
        QCOMPARE(rows.size(), 2);
        // Each row remembers its slot, so entries 3 and 9 return to their places and the gaps
        // stay.
        QCOMPARE(ConvertRows::EntriesOf(rows), s.CardInfo);
        // This row comes from a bare entry and has no slot. From here the order of the rows
        // decides: old slot 3, the new row, old slot 9 go to 0, 1 and 2.
        rows.insert(1, ConvertRow::FromEntry({1, QStringLiteral("01020304"), "A"}));
        const auto entries = ConvertRows::EntriesOf(rows);
        QCOMPARE(entries[0], s.CardInfo[3]);
        QCOMPARE(entries[1].CardID, QStringLiteral("01020304"));
        QCOMPARE(entries[2], s.CardInfo[9]);
        // Slot 3 was in use before; it must now be empty (255), or its entry would stand in the
        // table twice.
        QCOMPARE(entries[3].CardType, 255);
    }
};

// Runs without a GUI application, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_SessionRules)
#include "tst_session_rules.moc"
