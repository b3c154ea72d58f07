// SPDX-License-Identifier: Apache-2.0
// The settings file: its exact form, reading rules, bad files and safe saving.
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SettingsCompare.h"
#include "settingsfile/modInfoFile.h"

using namespace modInfoFile;

namespace {

// The values the shipped Default.ini has to hold. defaultIniIsTheFactoryRecord compares that file
// with this record and with the text the writer makes of it, and writesTheExactLines spells the
// same numbers out, so a change here has to be made in both of those places too.
ReaderSettings factorySettings()
{
    ReaderSettings s;
    s.Baudrate = 19200;
    s.Language = 255;
    s.TagFrequency = 3;
    s.UsbInterface = 255;
    s.Delimiter = 255;
    s.KeyboardOutput = true;
    s.BuzzerEnabled = true;
    s.DisplayCardType = s.CardConvert = s.UseRightKeypad = s.IDWithoutLeadingZeros = false;
    s.CardNumericSys = s.CardNumericSeq = s.EMCardNumericSeq = 255;
    // Digits in the ID each filter works on, in filter order. With Start 1 the Length covers the
    // whole ID: filter 3 becomes {1, 14}. The messages expected in wholeFiles name the same
    // limits, 8 digits for filter 1, 14 for filter 3 and 10 for filter 6.
    const int maxima[] = {8, 8, 14, 14, 10, 10, 10, 18, 18, 14};
    for (int i = 0; i < 10; ++i)
        s.CardFilter[i] = {1, maxima[i]};
    return s;
}

// Differs from a default record in every field the file holds.
ReaderSettings sampleSettings()
{
    ReaderSettings s;
    // Every byte value, over fields whose lines stay within the line limit.
    for (int b = 0; b < 120; ++b)
        s.Prefix += char(b);
    // Text that looks like file syntax. If the CR LF inside the value were taken for a line end,
    // the loaded Baudrate would become 2400 instead of the 9600 set below.
    s.Postfix = "X\r\nBaudrate=2400";
    // The same trap with a section header: a reader that split this value would leave [General]
    // early and lose the lines after it.
    s.OnRemove = "\n[Other]\nLanguage=1\r";
    s.Baudrate = 9600;
    s.Language = 3;
    s.TagFrequency = 2;
    s.UsbInterface = 0;
    s.Delimiter = 2;
    s.KeyboardOutput = false;
    s.DisplayCardType = s.CardConvert = s.UseRightKeypad = s.IDWithoutLeadingZeros = true;
    s.BuzzerEnabled = false;
    s.CardNumericSys = 0;
    s.CardNumericSeq = 0;
    s.EMCardNumericSeq = 0;
    // Different numbers for each filter, so swapped or shifted indexes show up: filter 0 gets {2,
    // 20}, filter 8 gets {10, 12}. The pair of filter 9 is replaced on the next line.
    for (int i = 0; i < 10; ++i)
        s.CardFilter[i] = {i + 2, 20 - i};
    // Both ends of the 32-bit range have to come back unchanged, minus sign included, even though
    // such a pair lies outside the digits of an ID.
    s.CardFilter[9] = {std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()};
    s.CardInfo[0] = {1, "04A3B2C1", "OPEN-DOOR"};
    s.CardInfo[1] = {5, "123456789A", "a,b,,c,"};
    // The literal is split after \x02 because the A that follows is a hexadecimal digit and would
    // be drawn into the escape. The length 9 is given because the bytes include a zero, at which a
    // plain C string would end.
    s.CardInfo[2] = {3, "04112233445566", QByteArray("\x02" "A\rB\nC\t\0D", 9)};
    // Type 240 with no ID is what the parser gives a row whose tag it does not know, so such an
    // entry has to survive saving as well.
    s.CardInfo[3] = {240, "", "stored"};
    s.CardInfo[4] = {4, "ABCDEF01234567", "X\rBaudrate=2400"};
    s.CardInfo[5] = {2, "0000FFFF", "\xE4\xF6\xFC\xFF\x80,"};
    // Completes the byte values begun in Prefix: 120 to 199 go into slot 6 (80 bytes) and 200 to
    // 255 into slot 7 (56 bytes).
    for (int b = 120; b < 256; ++b)
        s.CardInfo[b < 200 ? 6 : 7].Output += char(b);
    // Both slots need a type other than 255, which marks an empty slot; otherwise their outputs
    // would not count as convert rows.
    s.CardInfo[6].CardType = s.CardInfo[7].CardType = 1;
    s.CardInfo[6].CardID = s.CardInfo[7].CardID = QStringLiteral("0A0B0C0D");
    return s;
}

// A record whose identity fields must survive loading, and whose convert
// slots must not.
ReaderSettings priorSettings()
{
    ReaderSettings s;
    s.Valid = true;
    s.ProductName = "Prior product";
    s.ROMSN = "ROM-K4410";
    s.ROMVersion = "V1.02R002";
    // An old entry in a slot that many test files do not mention. It has to be gone after a
    // successful parse and still be there after a failed load.
    s.CardInfo[7] = {1, "11111111", "old"};
    return s;
}

// Takes the record by value, so the caller's copy stays as it was and can serve for comparison.
// Findings are dropped here; tests that check warnings or errors call ParseInfoText with an
// InfoFileFacts themselves.
ReaderSettings parsed(const QByteArray &content, ReaderSettings s = priorSettings())
{
    ParseInfoText(content, s);
    return s;
}

QByteArray inSection(const QByteArray &lines) { return "[General]\r\n" + lines + "\r\n"; }

// Has to return void, because the QtTest macros leave the function with a plain return. A failure
// here marks the test as failed but does not stop the caller, which goes on with its next
// statement.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Gives an empty array when the file cannot be opened, so a comparison with non-empty expected
// bytes fails instead of passing unnoticed. Paths into the Qt resources, such as :/Default.ini,
// work too.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What a successful parse leaves of a record when the content has no usable convert rows: the
// slots are reset to a default entry, whose CardType is 255, and the other fields stay.
ReaderSettings withEmptySlots(ReaderSettings s)
{
    for (ConvertEntry &e : s.CardInfo)
        e = ConvertEntry{};
    return s;
}

} // namespace

class tst_SettingsFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_config;

private Q_SLOTS:
    // QtTest calls this before the first test. The variable has to be set before StateFilePath is
    // asked for, or stateFileLivesInTheConfigFolder would look at and write to the real
    // configuration folder of the user running the tests. The folder lasts as long as the test
    // object.
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    }

    // Pins the bytes of the file: order of the keys, spelling of the values, line ends and
    // padding. The round-trip tests would not notice a change made to writer and reader alike;
    // this one does.
    void writesTheExactLines()
    {
        ReaderSettings s = factorySettings();
        // The text line cannot carry the CR, so Prefix is written as A, LF, B, while
        // PrefixHex=410D0A42 holds the four bytes in full.
        s.Prefix = "A\r\nB";
        s.CardConvert = true;
        // The rows are passed on their own and do not come from s.CardInfo, which is empty here.
        // The flag becomes the mark, + for true and - for false. In the row text the ID is padded
        // to 14 characters and followed by a blank; in the file that blank turns into a comma:
        // 04A3B2C1, six blanks, comma.
        const QVector<ConvertRow> rows = {{"[1K ] 04A3B2C1       OPEN-DOOR", true},
                                          {"[EM ] 123456789A     a,b", false}};
        QByteArray expected =
            "[General]\r\nFileVersion=1.1\r\nBaudrate=19200\r\nLanguage=255\r\nTagFrequency=3\r\n"
            "UsbInterface=255\r\nKeyboardOutput=True\r\nBuzzerEnabled=True\r\n"
            "CardIDNumericSystem=255\r\nCardIDNumericSequence=255\r\nEMCardIDNumericSequence=255\r\n"
            "Filter_Start(1)=1\r\nFilter_Length(1)=8\r\nFilter_Start(2)=1\r\nFilter_Length(2)=8\r\n"
            "Filter_Start(3)=1\r\nFilter_Length(3)=14\r\nFilter_Start(4)=1\r\nFilter_Length(4)=14\r\n"
            "Filter_Start(5)=1\r\nFilter_Length(5)=10\r\nFilter_Start(6)=1\r\nFilter_Length(6)=10\r\n"
            "Filter_Start(7)=1\r\nFilter_Length(7)=10\r\nFilter_Start(8)=1\r\nFilter_Length(8)=18\r\n"
            "Filter_Start(9)=1\r\nFilter_Length(9)=18\r\nFilter_Start(10)=1\r\nFilter_Length(10)=14\r\n"
            "Prefix=A\nB\r\nPrefixHex=410D0A42\r\nPostfix=\r\nPostfixHex=\r\nOnRemove=\r\nOnRemoveHex=\r\n"
            "Delimiter=255\r\nDisplayCardType=False\r\nCardSNConvert=True\r\nUseRightKeypad=False\r\n"
            "ConvertCount=2\r\nConvert(1)=+[1K ],04A3B2C1      ,OPEN-DOOR\r\n"
            "Convert(2)=-[EM ],123456789A    ,a,b\r\nAutoRead=1\r\nIDWithoutLeadingZeros=0\r\n";
        QCOMPARE(InfoFileText(s, rows, true), expected);
    }

    void roundTripsEveryField_data()
    {
        QTest::addColumn<bool>("autoRead");
        QTest::newRow("auto-read on") << true;
        QTest::newRow("auto-read off") << false;
    }
    // Saves a record full of awkward values and loads it over a different one. What the file holds
    // has to come from the saved record, what it does not hold has to stay as it was in the loaded
    // one.
    void roundTripsEveryField()
    {
        QFETCH(bool, autoRead);
        QTemporaryDir dir;
        const QString path = dir.filePath("config.txt");
        const ReaderSettings saved = sampleSettings();
        const QVector<ConvertRow> rows = ConvertRows::Of(saved);
        // Guards the test itself: the sample fills slots 0 to 7, and a missing row would mean less
        // is checked than it seems.
        QCOMPARE(rows.size(), 8);
        QString error;
        QVERIFY2(SaveInfoFile(path, saved, rows, autoRead, &error), qPrintable(error));

        // Starting from a record with its own identity fields shows whether loading leaves them
        // alone; a default record could not tell kept from cleared.
        ReaderSettings loaded = priorSettings();
        std::optional<bool> loadedAutoRead;
        QVERIFY2(OpenInfoFile(path, loaded, &loadedAutoRead, &error), qPrintable(error));
        QCOMPARE(loadedAutoRead, std::optional<bool>(autoRead));

        // The file carries no Valid, ProductName, ROMSN or ROMVersion, so those four are expected
        // from priorSettings and the rest from the saved record.
        ReaderSettings expected = saved;
        expected.Valid = true;
        expected.ProductName = "Prior product";
        expected.ROMSN = "ROM-K4410";
        expected.ROMVersion = "V1.02R002";
        for (ConvertEntry &e : expected.CardInfo) {
            // Empty slots are left out because they have no row and so no padding. For the others,
            // 04A3B2C1 is expected with six blanks after it, and the empty ID of the type 240
            // entry as 14 blanks.
            if (e.CardType != 255)
                e.CardID = e.CardID.leftJustified(14);  // the row's padding stays with the ID
        }
        QCOMPARE(firstDifference(loaded, expected), QString());
        QCOMPARE(ConvertRows::Of(loaded), rows);
    }

    // priorSettings does not touch Baudrate, so 19200, the default, means the line was not taken,
    // and 2400 means it was.
    void keyForms_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("baudrate");
        QTest::newRow("as written") << QByteArray("Baudrate=2400") << 2400;
        QTest::newRow("lower case") << QByteArray("baudrate=2400") << 2400;
        QTest::newRow("upper case") << QByteArray("BAUDRATE=2400") << 2400;
        QTest::newRow("indented") << QByteArray("   Baudrate=2400") << 2400;
        QTest::newRow("tab indented") << QByteArray("\tBaudrate=2400") << 2400;
        // Blanks before a key are skipped, but a blank between key and = is not, so this line does
        // not set Baudrate.
        QTest::newRow("blank before =") << QByteArray("Baudrate =2400") << 19200;
        QTest::newRow("no =") << QByteArray("Baudrate 2400") << 19200;
        QTest::newRow("no key") << QByteArray("=2400") << 19200;
        QTest::newRow("commented out") << QByteArray(";Baudrate=2400") << 19200;
    }
    void keyForms()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, baudrate);
        QCOMPARE(parsed(inSection(line)).Baudrate, baudrate);
    }

    // One strict reading per kind: a value that is none of its kind leaves
    // the field as it was and is reported with its line; one of its kind is
    // taken, and what breaks the parameter's rule is reported beside it.
    void numberReading_data()
    {
        // The number column counts just for taken values; rows that are refused carry 0 there,
        // which the test does not look at.
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("error"); ///< of the Delimiter line; empty: none
        const QString notNumber = "not a whole number; use decimal digits, or 0x and hexadecimal digits";
        QTest::newRow("plain") << QByteArray("4") << true << 4 << "";
        QTest::newRow("blanks around") << QByteArray(" \t12 ") << true << 12 << "";
        QTest::newRow("plus sign") << QByteArray("+5") << true << 5 << "";
        QTest::newRow("hexadecimal, as set takes it") << QByteArray("0x10") << true << 16 << "";
        QTest::newRow("hexadecimal, upper case") << QByteArray("0XfF") << true << 255 << "";
        // Taken and reported at once: -7 is a whole number, so the field gets it, and the finding
        // says that the register cannot hold it.
        QTest::newRow("negative: taken, out of range") << QByteArray("-7") << true << -7
                                                       << "out of range, the register holds 0-255";
        QTest::newRow("largest") << QByteArray("2147483647") << true << 2147483647
                                 << "out of range, the register holds 0-255";
        // 2147483648 does not fit an int, so the literal is made 64 bits wide before the minus
        // applies, and the result is then narrowed to the smallest int.
        QTest::newRow("smallest") << QByteArray("-2147483648") << true << int(-2147483648LL)
                                  << "out of range, the register holds 0-255";
        // One past the largest int is refused but still gets the range message. The wording
        // changes to "too large a number" for a value like the 200 nines below, which does not fit
        // 64 bits either.
        QTest::newRow("beyond 32 bits") << QByteArray("2147483648") << false << 0
                                        << "out of range, the register holds 0-255";
        QTest::newRow("beyond 64 bits") << QByteArray(200, '9') << false << 0 << "too large a number";
        QTest::newRow("trailing text") << QByteArray("3abc") << false << 0 << notNumber;
        QTest::newRow("fraction") << QByteArray("2.5") << false << 0 << notNumber;
        QTest::newRow("exponent") << QByteArray("2e3") << false << 0 << notNumber;
        QTest::newRow("word") << QByteArray("abc") << false << 0 << notNumber;
        QTest::newRow("blank inside") << QByteArray("1 2") << false << 0 << notNumber;
        QTest::newRow("sign only") << QByteArray("-") << false << 0 << notNumber;
        QTest::newRow("0x alone") << QByteArray("0x") << false << 0 << notNumber;
        QTest::newRow("two signs") << QByteArray("--5") << false << 0 << notNumber;
        // An empty value has a message of its own, so that a line with nothing after the = is not
        // described as a malformed number.
        QTest::newRow("empty") << QByteArray() << false << 0
                               << "no value; use decimal digits, or 0x and hexadecimal digits";
    }
    void numberReading()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, taken);
        QFETCH(int, number);
        QFETCH(QString, error);
        // Delimiter starts at 2, a number none of the taken rows uses, so a refused value and a
        // stored one cannot be mistaken for each other.
        ReaderSettings prior;
        prior.Delimiter = 2;
        InfoFileFacts facts;
        ParseInfoText(inSection("Delimiter=" + value), prior, facts);
        QCOMPARE(prior.Delimiter, taken ? number : 2);
        const QStringList errors = error.isEmpty() ? QStringList()
                                                   : QStringList{"line 2: Delimiter=" + QString::fromLatin1(value)
                                                                 + ": " + error};
        QCOMPARE(facts.Errors, errors);
    }

    // A switch accepts the word pairs in either case and also whole numbers, where zero is false
    // and the other numbers tried, 1, -1 and 2, are true. Anything else is refused, not read as
    // false.
    void truthReading_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("truth"); ///< -1: refused, the field keeps its value
        QTest::newRow("True") << QByteArray("True") << 1;
        QTest::newRow("mixed case") << QByteArray("tRUE") << 1;
        QTest::newRow("blanks around") << QByteArray(" True ") << 1;
        QTest::newRow("False") << QByteArray("FALSE") << 0;
        QTest::newRow("yes") << QByteArray("Yes") << 1;
        QTest::newRow("no") << QByteArray("no") << 0;
        QTest::newRow("on") << QByteArray("ON") << 1;
        QTest::newRow("off") << QByteArray("off") << 0;
        QTest::newRow("1") << QByteArray("1") << 1;
        QTest::newRow("-1") << QByteArray("-1") << 1;
        QTest::newRow("2") << QByteArray("2") << 1;
        QTest::newRow("0") << QByteArray("0") << 0;
        QTest::newRow("0x0") << QByteArray("0x0") << 0;
        // A misspelt True has to be reported. Reading it as false would switch the setting off
        // without a word.
        QTest::newRow("a typo") << QByteArray("Ture") << -1;
        QTest::newRow("0.0") << QByteArray("0.0") << -1;
        QTest::newRow("number then text") << QByteArray("1abc") << -1;
        QTest::newRow("empty") << QByteArray() << -1;
    }
    void truthReading()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, truth);
        // Each value is tried over both earlier states. With a single one, a refused value that
        // wrote that same state would look as if the field had been kept.
        for (bool prior : {false, true}) {
            ReaderSettings s;
            s.UseRightKeypad = prior;
            InfoFileFacts facts;
            ParseInfoText(inSection("UseRightKeypad=" + value), s, facts);
            QCOMPARE(s.UseRightKeypad, truth < 0 ? prior : truth == 1);
            const QStringList errors{"line 2: UseRightKeypad=" + QString::fromLatin1(value)
                                     + ": not a switch value; use True or False (yes or no, on or off, 1 or 0)"};
            QCOMPARE(facts.Errors, truth < 0 ? errors : QStringList());
        }
        // AutoRead is no field of the record and comes back through the optional instead. A
        // refused value leaves it empty, just as a file without the key does.
        std::optional<bool> autoRead;
        ReaderSettings s;
        ParseInfoText(inSection("autoread=" + value), s, &autoRead);
        QCOMPARE(autoRead, truth < 0 ? std::optional<bool>() : std::optional<bool>(truth == 1));
    }

    // In the start and length columns 0 means that this part is not expected to change, so a row
    // can check one half of a pair and leave the other at its default.
    void indexRules_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("filter");  // filter whose Start or Length changes, -1 none
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("slot");    // convert slot that gets type 1, -1 none
        // Numbers in the file count from 1 and array indexes from 0: Filter_Start(1) changes
        // CardFilter[0], and Convert(16) further down fills CardInfo[15].
        QTest::newRow("first start") << QByteArray("Filter_Start(1)=3") << 0 << 3 << 0 << -1;
        QTest::newRow("last length") << QByteArray("filter_length(10)=4") << 9 << 0 << 4 << -1;
        // An index past the end, zero, negative or missing must not be moved to the nearest valid
        // one; the line has no effect on the record.
        QTest::newRow("start 11") << QByteArray("Filter_Start(11)=3") << -1 << 0 << 0 << -1;
        QTest::newRow("start 0") << QByteArray("Filter_Start(0)=3") << -1 << 0 << 0 << -1;
        QTest::newRow("start -1") << QByteArray("Filter_Start(-1)=3") << -1 << 0 << 0 << -1;
        QTest::newRow("no index") << QByteArray("Filter_Start=3") << -1 << 0 << 0 << -1;
        QTest::newRow("convert 0") << QByteArray("Convert(0)=+[1K ],1,2") << -1 << 0 << 0 << -1;
        QTest::newRow("convert 17") << QByteArray("Convert(17)=+[1K ],1,2") << -1 << 0 << 0 << -1;
        QTest::newRow("convert 16") << QByteArray("Convert(16)=+[1K ],1,2") << -1 << 0 << 0 << 15;
        QTest::newRow("convert no index") << QByteArray("Convert=+[1K ],1,2") << -1 << 0 << 0 << -1;
    }
    void indexRules()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, filter);
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(int, slot);
        // Parsing empties the convert slots even when the content has no convert lines, so the
        // comparison starts from the prior record with its slot 7 cleared.
        ReaderSettings expected = withEmptySlots(priorSettings());
        if (filter >= 0) {
            if (start)
                expected.CardFilter[filter].Start = start;
            if (length)
                expected.CardFilter[filter].Length = length;
        }
        if (slot >= 0)
            expected.CardInfo[slot] = {1, "1", "2"};
        QCOMPARE(firstDifference(parsed(inSection(line)), expected), QString());
    }

    // A row is split at its first two commas into tag, ID and output. Type 255 in the table means
    // that the slot stays empty, and 240 that the row is kept although its tag is not known.
    void convertValues_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("as written") << QByteArray("+[1K ],04A3B2C1      ,OPEN-DOOR") << 1
                                    << "04A3B2C1      " << QByteArray("OPEN-DOOR");
        // Commas after the second belong to the output: the value gives the ID 123456789A and the
        // output a,b,,c. The tag is matched without regard to case.
        QTest::newRow("commas in output") << QByteArray("-[em ],123456789A,a,b,,c") << 5 << "123456789A"
                                          << QByteArray("a,b,,c");
        QTest::newRow("blanks around type") << QByteArray("  +[DSF]  ,X,Y") << 4 << "X" << QByteArray("Y");
        QTest::newRow("no marker") << QByteArray("[ul ],X,Y") << 3 << "X" << QByteArray("Y");
        QTest::newRow("4K") << QByteArray("+[4K ],X,Y") << 2 << "X" << QByteArray("Y");
        // One mark is taken off the front. The second + stays with the tag, which is then unknown,
        // so the type is 240 and ID and output are still kept.
        QTest::newRow("two markers") << QByteArray("++[4K ],X,Y") << 240 << "X" << QByteArray("Y");
        QTest::newRow("unknown tag") << QByteArray("+[XX ],X,Y") << 240 << "X" << QByteArray("Y");
        // Two commas are enough for a row, even with nothing between or after them. With one
        // comma, as two rows below, there is no output part and the slot stays empty.
        QTest::newRow("empty parts") << QByteArray("+[1K ],,") << 1 << "" << QByteArray();
        QTest::newRow("one comma") << QByteArray("+[1K ],04A3B2C1") << 255 << "" << QByteArray();
        QTest::newRow("no comma") << QByteArray("+[1K ] 04A3B2C1 OPEN") << 255 << "" << QByteArray();
    }
    void convertValues()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, type);
        QFETCH(QString, id);
        QFETCH(QByteArray, output);
        const ReaderSettings s = parsed(inSection("Convert(3)=" + value));
        // The inner parentheses are needed: without them the preprocessor would take the commas
        // inside the braces for separators between macro arguments.
        QCOMPARE(s.CardInfo[2], (ConvertEntry{type, id, output}));
        QCOMPARE(s.CardInfo[7].CardType, 255);  // every slot is emptied first
    }

    // Prefix starts as "old" in these rows, so that result means the line was refused and the
    // field kept, while an empty result means an empty value was taken.
    void hexKeys_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<QString>("error"); ///< empty: the lines load without one
        QTest::newRow("spaced") << QByteArray("PrefixHex=0D 0A") << QByteArray("\r\n") << "";
        QTest::newRow("lower case") << QByteArray("prefixhex=0d0a") << QByteArray("\r\n") << "";
        QTest::newRow("blanks around") << QByteArray("PrefixHex= 41\t42 ") << QByteArray("AB") << "";
        QTest::newRow("empty") << QByteArray("PrefixHex=") << QByteArray() << "";
        // Positions count from 1 in the value: in 414 the digits 4 and 1 make a byte and the
        // second 4, at position 3, has no partner.
        QTest::newRow("odd digit count") << QByteArray("PrefixHex=414") << QByteArray("old")
                                         << "line 2: PrefixHex=414: an odd digit at position 3; each byte takes two "
                                            "hexadecimal digits";
        // Blanks may stand between bytes but not within one. There are four digits here, yet the
        // first 4 is followed by a blank, so the error points to position 1.
        QTest::newRow("blank inside a byte") << QByteArray("PrefixHex=4 142") << QByteArray("old")
                                             << "line 2: PrefixHex=4 142: an odd digit at position 1; each byte "
                                                "takes two hexadecimal digits";
        QTest::newRow("not hex") << QByteArray("PrefixHex=4G42") << QByteArray("old")
                                 << "line 2: PrefixHex=4G42: \"G\" is not a hexadecimal digit";
        QTest::newRow("the two forms agree") << QByteArray("Prefix=AB\r\nPrefixHex=4142") << QByteArray("AB") << "";
        // The text line cannot hold a CR; the hexadecimal line gives it,
        // whichever comes first.
        QTest::newRow("CR only in the hex form") << QByteArray("PrefixHex=410D42\r\nPrefix=AB")
                                                 << QByteArray("A\rB") << "";
        // When the two lines contradict each other the hexadecimal one is stored, here CD. The
        // error is put on the text line and names the other line, so that the user can compare
        // both.
        QTest::newRow("the two forms disagree")
            << QByteArray("Prefix=AB\r\nPrefixHex=4344") << QByteArray("CD")
            << "line 2: Prefix=AB: does not agree with line 3, PrefixHex=4344, which stands for \"CD\"; correct "
               "one of the two lines or delete one";
        // Unlike numbers and switches, a text value is not trimmed, and a second = in it is plain
        // content.
        QTest::newRow("text kept raw") << QByteArray("Prefix= a=b ") << QByteArray(" a=b ") << "";
    }
    void hexKeys()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QByteArray, prefix);
        QFETCH(QString, error);
        ReaderSettings prior;
        prior.Prefix = "old";
        InfoFileFacts facts;
        ParseInfoText(inSection(lines), prior, facts);
        QCOMPARE(prior.Prefix, prefix);
        QCOMPARE(facts.Errors, error.isEmpty() ? QStringList() : QStringList{error});
    }

    // The first line end in a file settles what ends its lines. The other characters of the kind
    // may then be part of a value, which these rows show by what ends up in Prefix.
    void lineEnds_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("baudrate");
        QTest::addColumn<int>("language");
        QTest::addColumn<QByteArray>("prefix");
        // The header ends in CR LF, so the single LF belongs to the value. Baudrate=2400 becomes
        // part of Prefix and the field stays at 19200, while Language on the next real line is
        // read.
        QTest::newRow("LF inside a CR LF file") << QByteArray("[General]\r\nPrefix=X\nBaudrate=2400\r\nLanguage=1\r\n")
                                                << 19200 << 1 << QByteArray("X\nBaudrate=2400");
        QTest::newRow("lone CR ends a line") << QByteArray("[General]\rPrefix=X\nY\rBaudrate=2400\rLanguage=1")
                                             << 2400 << 1 << QByteArray("X\nY");
        // Doubled CRs must not hide the keys between them. There is no Prefix line in this
        // content, so the old text stays.
        QTest::newRow("CR CR LF") << QByteArray("[General]\r\r\nBaudrate=2400\r\r\nLanguage=1\r\r\n")
                                  << 2400 << 1 << QByteArray("old");
        QTest::newRow("LF-only file") << QByteArray("[General]\nPrefix=X\nBaudrate=2400\nLanguage=1\n")
                                      << 2400 << 1 << QByteArray("X");
        // The three bytes of the UTF-8 mark stand before the bracket. If they were not skipped,
        // the first line would be no section header and the whole file would be ignored.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[General]\nBaudrate=2400\nLanguage=1")
                                         << 2400 << 1 << QByteArray("old");
        // The first line end decides; one CR in a value does not switch the file.
        QTest::newRow("CR inside an LF file") << QByteArray("[General]\nPrefix=X\rY\nBaudrate=2400\nLanguage=1\n")
                                              << 2400 << 1 << QByteArray("X\rY");
    }
    void lineEnds()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, baudrate);
        QFETCH(int, language);
        QFETCH(QByteArray, prefix);
        ReaderSettings prior;
        prior.Prefix = "old";
        const ReaderSettings s = parsed(content, prior);
        QCOMPARE(s.Baudrate, baudrate);
        QCOMPARE(s.Language, language);
        QCOMPARE(s.Prefix, prefix);
    }

    // A file is whole and its two forms of a value agree, or it is refused
    // with the lines that tell; what cannot make a value wrong loads.
    void wholeFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("errors");
        // %1 takes the name of the hexadecimal key that could have confirmed the line feed:
        // PrefixHex for a prefix, ConvertHex for a convert row. Messages show the line feed itself
        // as <LF>, which keeps them on one line.
        const QString lostEnd = ": holds a line feed, and no %1 line follows to confirm it: a line end was probably "
                                "lost in an edit; end every line with CR LF";
        const QByteArray row1 = "Convert(1)=+[1K ],04A3B2C1      ,ONE";
        const QByteArray row2 = "Convert(2)=-[EM ],123456789A    ,TWO";
        // With the CR gone, the PrefixHex line has become part of the Prefix value. No PrefixHex
        // line is then left to vouch for the line feed, and that is what the error relies on.
        QTest::newRow("a CR lost in an edit: the next line swallowed")
            << QByteArray("[General]\r\nPrefix=A\nPrefixHex=4142\r\nLanguage=1\r\n")
            << QStringList{"line 2: Prefix=A<LF>PrefixHex=4142" + lostEnd.arg("PrefixHex")};
        QTest::newRow("an LF the hexadecimal line confirms")
            << QByteArray("[General]\r\nPrefix=A\nB\r\nPrefixHex=410D0A42\r\n") << QStringList();
        // The order counts. The hexadecimal line has to come after the text line to confirm its
        // line feed; here it comes before and does not help, although its bytes agree.
        QTest::newRow("an LF with the hexadecimal line before it")
            << QByteArray("[General]\r\nPrefixHex=410A42\r\nPrefix=A\nB\r\n")
            << QStringList{"line 3: Prefix=A<LF>B" + lostEnd.arg("PrefixHex")};
        QTest::newRow("the text line edited, not its hexadecimal line")
            << inSection("Postfix=X\r\nPostfixHex=4142")
            << QStringList{"line 2: Postfix=X: does not agree with line 3, PostfixHex=4142, which stands for \"AB\"; "
                           "correct one of the two lines or delete one"};
        // ABCDE, line feed, AutoRead=0 reads like a swallowed line, and no ConvertHex line
        // confirms it. In the next row the text after the line feed is a plain B, and that content
        // loads without an error.
        QTest::newRow("a convert row that swallowed the next line")
            << inSection("ConvertCount=1\r\nConvert(1)=+[1K ],04A3B2C1      ,ABCDE\nAutoRead=0")
            << QStringList{"line 3: Convert(1)=+[1K ],04A3B2C1      ,ABCDE<LF>AutoRead=0" + lostEnd.arg("ConvertHex")};
        // Written so before rows with a line feed got their hexadecimal line.
        QTest::newRow("an older file's LF inside an output")
            << inSection("ConvertCount=1\r\nConvert(1)=+[1K ],04A3B2C1      ,A\nB") << QStringList();
        QTest::newRow("a convert output against its hexadecimal line")
            << inSection("ConvertCount=1\r\nConvert(1)=+[1K ],04A3B2C1      ,AB\r\nConvertHex(1)=41")
            << QStringList{"line 3: Convert(1)=+[1K ],04A3B2C1      ,AB: does not agree with line 4, "
                           "ConvertHex(1)=41, which stands for \"A\"; correct one of the two lines or delete one"};
        // The count is checked against rows in usable slots. Three Convert lines are present, but
        // slot 17 does not exist, so 2 are found where 3 are announced.
        QTest::newRow("a slot outside 1-16 beside the count")
            << inSection("ConvertCount=3\r\n" + row1 + "\r\n" + row2 + "\r\nConvert(17)=+[1K ],04A3B2C1,X")
            << QStringList{"line 2: ConvertCount=3: the file holds 2 Convert lines of slots 1-16, so it was cut "
                           "short or edited; make the count match the rows"};
        QTest::newRow("slot 0 in place of slot 1")
            << inSection("ConvertCount=2\r\nConvert(0)=+[1K ],04A3B2C1,X\r\n" + row2)
            << QStringList{"line 2: ConvertCount=2: the file holds 1 Convert lines of slots 1-16, so it was cut "
                           "short or edited; make the count match the rows"};
        // Distinct slots are counted, not lines: row1 given twice fills slot 1 once, which is 1
        // against the announced 2.
        QTest::newRow("a slot named twice counts once")
            << inSection("ConvertCount=2\r\n" + row1 + "\r\n" + row1)
            << QStringList{"line 2: ConvertCount=2: the file holds 1 Convert lines of slots 1-16, so it was cut "
                           "short or edited; make the count match the rows"};
        // Built without inSection, which would add the missing line end. The row itself is
        // readable and the count fits, so the absent line end is the one sign that UL-16 may not
        // be the whole output.
        QTest::newRow("cut inside its last line")
            << QByteArray("[General]\r\nConvertCount=1\r\nConvert(1)=+[UL ],04112233445566,UL-16")
            << QStringList{"line 3: Convert(1)=+[UL ],04112233445566,UL-16: no line end after the last line, so the "
                           "file may have been cut short; if you made the file by hand, end it with a line break"};
        QTest::newRow("cut, and its last value wrong")
            << QByteArray("[General]\r\nFilter_Start(1)=0")
            << QStringList{"line 2: Filter_Start(1)=0: no line end after the last line, so the file may have been "
                           "cut short; if you made the file by hand, end it with a line break",
                           "line 2: Filter_Start(1)=0: outside the ID's 8 digits; the reader would take Start 1, "
                           "Length 8"};
        // Blanks after the last line end are not an unfinished line and raise no error.
        QTest::newRow("blanks after the last line end") << QByteArray("[General]\r\nLanguage=1\r\n  ") << QStringList();
        QTest::newRow("a length past the ID")
            << inSection("Filter_Length(1)=300")
            << QStringList{"line 2: Filter_Length(1)=300: outside the ID's 8 digits; the reader would take Start 1, "
                           "Length 8"};
        QTest::newRow("start 0") << inSection("Filter_Start(1)=0")
                                 << QStringList{"line 2: Filter_Start(1)=0: outside the ID's 8 digits; the reader "
                                                "would take Start 1, Length 8"};
        QTest::newRow("start -5") << inSection("Filter_Start(6)=-5")
                                  << QStringList{"line 2: Filter_Start(6)=-5: outside the ID's 10 digits; the reader "
                                                 "would take Start 1, Length 10"};
        // In an ID of 14 digits, Start 5 leaves the digits 5 to 14, which are 10. Length 11 is one
        // too many, and the message offers Length 10 while keeping the start.
        QTest::newRow("a start that leaves too few digits")
            << inSection("Filter_Start(3)=5\r\nFilter_Length(3)=11")
            << QStringList{"line 3: Filter_Length(3)=11: outside the ID's 14 digits; the reader would take Start 5, "
                           "Length 10"};
        // Two limits that are still valid: Length 0 raises no error, and Start 8 with Length 1
        // ends exactly on the eighth and last digit.
        QTest::newRow("length 0 and a pair to the last digit")
            << inSection("Filter_Start(1)=3\r\nFilter_Length(1)=0\r\nFilter_Start(2)=8\r\nFilter_Length(2)=1")
            << QStringList();
    }
    void wholeFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, errors);
        ReaderSettings s;
        InfoFileFacts facts;
        ParseInfoText(content, s, facts);
        QCOMPARE(facts.Errors, errors);
    }

    // Lines read around get a warning with their line; none changes a value.
    void strayLinesWarn_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("warnings");
        // Line numbers count from the top of the file and not from the header, so a line above
        // [General] can be named as well.
        QTest::newRow("a key before [General]")
            << QByteArray("Baudrate=2400\r\n[General]\r\nLanguage=1\r\n")
            << QStringList{"line 1: \"Baudrate=2400\" ignored: it comes before [General]"};
        QTest::newRow("keys of another section before it") << QByteArray("[Other]\r\nA=1\r\n[General]\r\n")
                                                           << QStringList();
        // The second header ends the reading, whatever its case. One warning stands for the whole
        // rest, so the Baudrate line below it gets none of its own.
        QTest::newRow("a second [General]")
            << QByteArray("[General]\r\nLanguage=1\r\n[general]\r\nBaudrate=2400\r\n")
            << QStringList{"line 3: a second [General] section; it and every line after it are ignored"};
        QTest::newRow("a line without =")
            << inSection("Baudrate 2400\r\n=2400")
            << QStringList{"line 2: \"Baudrate 2400\" ignored: a line of the section is KEY=VALUE",
                           "line 3: \"=2400\" ignored: a line of the section is KEY=VALUE"};
        QTest::newRow("blank lines and comments") << inSection("\r\n  \r\n; a note\r\n# another") << QStringList();
        // Keys are compared by meaning: BAUDRATE repeats Baudrate, and Convert(01) repeats
        // Convert(1). The later line wins. Both convert lines fill the same slot, so
        // ConvertCount=1 is right and adds no error.
        QTest::newRow("a repeated key")
            << inSection("Baudrate=2400\r\nLanguage=1\r\nBAUDRATE=4800\r\nConvert(1)=+[1K ],04A3B2C1,X\r\n"
                         "Convert(01)=+[1K ],04A3B2C1,Y\r\nConvertCount=1")
            << QStringList{"line 4: BAUDRATE repeated (first on line 2); the value of this line is taken",
                           "line 6: Convert(01) repeated (first on line 5); the value of this line is taken"};
        // Language=9 is a valid register number but not one of the offered choices, so it gets a
        // warning instead of an error. Delimiter=3 on the line after it gives no finding.
        QTest::newRow("a value no choice offers") << inSection("Language=9\r\nDelimiter=3")
                                                  << QStringList{"line 2: Language=9: Language not found!"};
        QTest::newRow("an unknown key") << inSection("Colour=red")
                                        << QStringList{"line 2: unknown key \"Colour\" ignored"};
        QTest::newRow("an index that is no number")
            << inSection("Filter_Start(1x)=3")
            << QStringList{"line 2: Filter_Start(1x) ignored: the filters are numbered 1-10"};
    }
    void strayLinesWarn()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, warnings);
        ReaderSettings s;
        InfoFileFacts facts;
        ParseInfoText(content, s, facts);
        QCOMPARE(facts.Warnings, warnings);
        // Also checks that these lines stay warnings: a stray line must not make the file count as
        // broken.
        QCOMPARE(facts.Errors, QStringList());
    }

    // A Baudrate of 19200, the default, shows that the line was outside the section that is read
    // or was dropped. Lines before [General] and after the next header do not count.
    void sections_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("baudrate");
        QTest::newRow("no section") << QByteArray("Baudrate=2400\r\n") << 19200;
        QTest::newRow("other section first") << QByteArray("[Other]\r\nBaudrate=1\r\n[General]\r\nBaudrate=2400") << 2400;
        QTest::newRow("other section ends") << QByteArray("[General]\r\nBaudrate=2400\r\n[Other]\r\nBaudrate=4800") << 2400;
        QTest::newRow("second General ends") << QByteArray("[General]\r\nBaudrate=2400\r\n[general]\r\nBaudrate=4800") << 2400;
        QTest::newRow("blanks in header") << QByteArray("  [ general ] x\r\nBaudrate=2400") << 2400;
        QTest::newRow("unclosed header") << QByteArray("[General\r\nBaudrate=2400") << 19200;
        QTest::newRow("empty header") << QByteArray("[]\r\nBaudrate=2400") << 19200;
        // A bracket that is not closed, or that has no name inside, is no header. The section goes
        // on after such lines and Baudrate is still read.
        QTest::newRow("bracket line ignored") << QByteArray("[General]\r\n[Other\r\n[]=1\r\nBaudrate=2400") << 2400;
        // Blanks around a number are allowed, so without the length limit this line would set
        // 4800. Getting 19200 proves that the line was dropped as a whole and not cut to length.
        QTest::newRow("overlong line ignored")
            << QByteArray("[General]\r\nBaudrate=4800" + QByteArray(kMaxLineLength, ' ') + "\r\nLanguage=1") << 19200;
        QTest::newRow("after overlong line")
            << QByteArray("[General]\r\nPrefix=" + QByteArray(kMaxLineLength, 'x') + "\r\nBaudrate=2400") << 2400;
    }
    void sections()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, baudrate);
        const ReaderSettings s = parsed(content);
        QCOMPARE(s.Baudrate, baudrate);
        // Prefix stays empty in each of these files; for the last row this means that nothing of
        // the overlong value was stored, not even its beginning.
        QCOMPARE(s.Prefix, QByteArray());
        QCOMPARE(s.CardInfo[7].CardType, 255);
    }

    void badFilesFail_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("folder") << "folder";
        QTest::newRow("pipe") << "pipe";
        QTest::newRow("50 MB") << "huge";
        QTest::newRow("unreadable") << "unreadable";
    }
    // The row "missing" needs no set-up, since the path in a new temporary folder does not exist.
    // In each case the load has to fail, name the path and leave the record alone.
    void badFilesFail()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.txt");
        if (kind == "folder") {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == "pipe") {
            // A plain open of a pipe for reading waits until someone writes to it. Nobody does
            // here, so a loader that does not look at the kind of file first would hang the test
            // instead of failing it.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "huge") {
            // The content starts with valid lines and is then stretched to 50 MB, so the refusal
            // cannot come from a lack of readable settings at the start.
            writeFile(path, inSection("Baudrate=2400"));
            QFile f(path);
            QVERIFY(f.resize(50 * 1024 * 1024));
        } else if (kind == "unreadable") {
            // Permission bits do not stop the superuser from reading, so as root the load would
            // succeed and the test would prove nothing.
            if (::geteuid() == 0)
                QSKIP("the superuser reads every file");
            writeFile(path, inSection("Baudrate=2400"));
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        }
        ReaderSettings s = priorSettings();
        QString error;
        QVERIFY(!OpenInfoFile(path, s, nullptr, &error));
        QVERIFY(error.contains(path));
        // Slot 7 of the prior record matters here: a loader that emptied the slots before it
        // noticed the failure would be caught by this comparison.
        QCOMPARE(firstDifference(s, priorSettings()), QString());
    }

    void oddFilesLoad_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QByteArray noise(64 * 1024, Qt::Uninitialized);
        // The fixed seed gives the same 64 KiB in each run, so a failure on the noise can be
        // repeated.
        QRandomGenerator rng(7);
        for (char &c : noise)
            c = char(rng.bounded(256));
        QTest::newRow("binary") << noise;
    }
    void oddFilesLoad()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.txt");
        writeFile(path, content);
        ReaderSettings s = priorSettings();
        // Starts with a value on purpose: the load has to clear it, or a caller would take an old
        // answer for one from this file.
        std::optional<bool> autoRead = true;
        QVERIFY(OpenInfoFile(path, s, &autoRead));
        QVERIFY(!autoRead.has_value()); // the file names no AutoRead
        // A file without usable settings is still a successful load. The fields keep their values
        // and the convert slots are emptied.
        QCOMPARE(firstDifference(s, withEmptySlots(priorSettings())), QString());
    }

    void failedSaveKeepsOldFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("parent is a file") << "parent-file";
        QTest::newRow("read-only folder") << "read-only";
        QTest::newRow("disk full") << "full";
    }
    // Makes the save fail in three ways and then checks that the file from before is untouched and
    // that nothing was left beside it.
    void failedSaveKeepsOldFile()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString path = dir.filePath("settings.txt");
        const QByteArray old = inSection("Baudrate=2400");
        writeFile(path, old);
        // The settings file now plays the part of a folder, so nothing can be created at this
        // path. The old file is checked later through dir, because path no longer points to it.
        if (kind == "parent-file")
            path += "/inner.txt";
        if (kind == "read-only") {
            if (::geteuid() == 0)
                QSKIP("the superuser writes into every folder");
            // Without write permission on the folder no file can be added to it, though the old
            // one could still be overwritten. Since the save is expected to fail, a writer that
            // wrote straight into the old file would not pass.
            QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        rlimit saved{};
        // SIGXFSZ is ignored first because its default action ends the process; ignored, it lets
        // the write return an error instead. The sample is large enough to reach the limit, as its
        // PrefixHex value alone takes 240 characters.
        if (kind == "full") {
            // The file size limit makes every write past 256 bytes fail, as on
            // a full disk.
            std::signal(SIGXFSZ, SIG_IGN);
            QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
            rlimit small = saved;
            // Lowers the soft limit and leaves the hard one as it was, since a process without
            // privileges may raise the soft limit again only up to the hard one.
            small.rlim_cur = 256;
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        const ReaderSettings s = sampleSettings();
        QString error;
        // The result is kept and checked further down. A failing check returns at once and would
        // leave the size limit and the folder permissions in place for the tests that follow.
        const bool ok = SaveInfoFile(path, s, ConvertRows::Of(s), true, &error);
        if (kind == "full")
            ::setrlimit(RLIMIT_FSIZE, &saved);
        // Needed before the first check: the temporary folder cannot remove its content while it
        // is read-only.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(!ok);
        QVERIFY(error.contains(path));
        QCOMPARE(readFile(dir.filePath("settings.txt")), old);
        // Hidden files are listed too, so a temporary file left behind by the failed save would be
        // found even if its name starts with a dot.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"settings.txt"});
    }

    void saveReplacesFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.txt");
        // The old content is longer than the new text. If the writer did not replace the file as a
        // whole, a tail of x would remain and the comparison would fail.
        writeFile(path, QByteArray(10000, 'x'));
        QVERIFY(SaveInfoFile(path, factorySettings(), {}, false));
        QCOMPARE(readFile(path), InfoFileText(factorySettings(), {}, false));
    }

    void defaultIniIsTheFactoryRecord()
    {
        // Starts from the sample because its values differ from the factory ones: a key missing
        // from Default.ini would leave a sample value behind and be named by firstDifference.
        ReaderSettings s = sampleSettings();
        s.Valid = false;
        std::optional<bool> autoRead;
        QString error;
        QVERIFY2(OpenInfoFile(":/Default.ini", s, &autoRead, &error), qPrintable(error));
        ReaderSettings expected = factorySettings();
        // Valid is not part of the file, so it is taken over from the loaded record and does not
        // count in the comparison.
        expected.Valid = s.Valid;
        QCOMPARE(firstDifference(s, expected), QString());
        QCOMPARE(autoRead, std::optional<bool>(false));
        // The shipped file is exactly what the writer makes of that record.
        QCOMPARE(readFile(":/Default.ini"), InfoFileText(factorySettings(), {}, false));
    }

    // The name follows the running program: its base name with .ini, somewhere below the
    // configuration folder set in initTestCase.
    void stateFileLivesInTheConfigFolder()
    {
        const QString path = StateFilePath();
        QVERIFY2(path.startsWith(m_config.path() + "/"), qPrintable(path));
        QVERIFY(path.endsWith("/" + QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + ".ini"));
        // The folder must not exist yet, which makes the save below prove that SaveStateFile
        // creates it. A test added earlier that saves the state would break this check.
        QVERIFY(!QFileInfo::exists(QFileInfo(path).path()));
        ReaderSettings s = factorySettings();
        // 2 differs from the factory value 255, so the loaded number must come from the saved
        // file.
        s.Language = 2;
        QString error;
        QVERIFY2(SaveStateFile(s, {}, true, &error), qPrintable(error));
        ReaderSettings loaded;
        std::optional<bool> autoRead;
        QVERIFY(OpenInfoFile(path, loaded, &autoRead));
        QCOMPARE(loaded.Language, 2);
        QCOMPARE(autoRead, std::optional<bool>(true));
    }

    void loadsFromADevice()
    {
        QByteArray content = inSection("Baudrate=4800");
        QBuffer buffer(&content);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        ReaderSettings s;
        QVERIFY(OpenInfoFile(buffer, s));
        QCOMPARE(s.Baudrate, 4800);

        // One byte above the limit and nothing but line ends, so the size is the reason for the
        // refusal. The same limit has to hold for a device, where there is no file path to ask for
        // a size.
        QByteArray big(kMaxFileSize + 1, '\n');
        QBuffer bigBuffer(&big);
        QVERIFY(bigBuffer.open(QIODevice::ReadOnly));
        QString error;
        QVERIFY(!OpenInfoFile(bigBuffer, s, nullptr, &error));
        QVERIFY(!error.isEmpty());
    }

    // Callers that merge a partial file into a reader's configuration need to
    // know whether the file says anything about the convert table.
    void reportsWhetherFileHoldsConvertTable_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("hasTable");
        QTest::newRow("no convert lines") << QByteArray("[General]\r\nBaudrate=2400\r\n") << false;
        // A count of zero is a statement about the table, namely that it is empty. A caller that
        // merges files has to tell this from a file that does not mention the table.
        QTest::newRow("empty table") << QByteArray("[General]\r\nConvertCount=0\r\n") << true;
        QTest::newRow("one row") << QByteArray("[General]\r\nconvert(1)=+[1K ],04A3B2C1      ,X\r\n") << true;
        QTest::newRow("row outside the section")
            << QByteArray("[General]\r\nBaudrate=2400\r\n[Other]\r\nConvert(1)=+[1K ],04,X\r\n") << false;
        // Ignored rows are no table: they must not empty the one there is.
        QTest::newRow("lone slot 0") << QByteArray("[General]\r\nConvert(0)=+[1K ],04A3B2C1,X\r\n") << false;
        QTest::newRow("lone slot 17") << QByteArray("[General]\r\nConvert(17)=+[1K ],04A3B2C1,X\r\n") << false;
    }

    void writersFilesLoadWithoutAWord()
    {
        // Whatever the writer makes of a record the reader can hold loads
        // back as it was, with nothing to report: unticked rows, an entry of
        // no known type, an output with a CR, texts of the full 16 bytes.
        ReaderSettings s = factorySettings();
        // Control bytes, a section header after a line end and bytes above 0x7F in one value; the
        // header must not be read as the start of a second section.
        s.Prefix = QByteArray("\x01\r\n[General]\x7F\xFE=,;#abcd", 16);
        s.Postfix = "sixteen-bytes-16";
        s.OnRemove = "\r\n";
        s.CardInfo[0] = {1, "04A3B2C1", "OPEN,DOOR"};
        s.CardInfo[1] = {5, "123456789A", "X\rBaudrate=2400"};
        s.CardInfo[2] = {240, "", "stored"};
        s.CardInfo[3] = {4, "ABCDEF01234567", "sixteen-bytes-16"};
        // A line feed within an output makes the writer add a hexadecimal line, checked below:
        // 6C696E65 is line, 0A the line feed and 66656564 feed. Without it the reader would report
        // a lost line end.
        s.CardInfo[4] = {2, "0A0B0C0D", "line\nfeed"};
        s.CardInfo[5] = {3, "04112233445566", "\n[General]\nX=1\r\n"};
        // After a gap: an entry of a type byte the system does not know, and
        // one with a byte after its ID, both kept as the reader holds them.
        s.CardInfo[7] = {240, "", "seven", QByteArray("\x07\x11\x22\x33\x44\x55\x66\x77", 8)};
        // Type 01 and the ID 0A0B0C0D agree with the row, but the last byte is 01, which the row
        // has no place for; ConvertRaw(9) keeps it.
        s.CardInfo[8] = {1, "0A0B0C0D", "tail", QByteArray("\x01\x0A\x0B\x0C\x0D\x00\x00\x01", 8)};
        QVector<ConvertRow> rows = ConvertRows::Of(s);
        // Unticked rows are written with - in front. They are still entries of the table and have
        // to load like the ticked ones.
        rows[0].Checked = false;
        rows[3].Checked = false;
        const QByteArray text = InfoFileText(s, rows, true);
        QVERIFY(text.contains("Convert(1)=-[1K ]"));
        QVERIFY(text.contains("\r\nConvertHex(5)=6C696E650A66656564\r\n"));
        QVERIFY(text.contains("\r\nConvert(8)=-[?? ],              ,seven\r\nConvertRaw(8)=0711223344556677\r\n"));
        QVERIFY(text.contains("\r\nConvertRaw(9)=010A0B0C0D000001\r\n"));
        ReaderSettings loaded = priorSettings();
        InfoFileFacts facts;
        ParseInfoText(text, loaded, facts);
        QCOMPARE(facts.Errors, QStringList());
        QCOMPARE(facts.Warnings, QStringList());
        QCOMPARE(facts.UnknownKeys, QStringList());
        ReaderSettings expected = s;
        // These four are not in the file, so they are copied from the loaded record and the
        // comparison covers what the file does carry.
        expected.Valid = loaded.Valid;
        expected.ProductName = loaded.ProductName;
        expected.ROMSN = loaded.ROMSN;
        expected.ROMVersion = loaded.ROMVersion;
        QCOMPARE(firstDifference(loaded, expected), QString());

        ParseInfoText(readFile(":/Default.ini"), loaded, facts);
        QCOMPARE(facts.Errors, QStringList());
        QCOMPARE(facts.Warnings, QStringList());
    }
    // Rows keep their slots and an entry's raw bytes travel beside its row;
    // a file that says otherwise about them is heard as below.
    void convertSlotsAndRawBytes_data()
    {
        QTest::addColumn<QList<QByteArray>>("lines");       ///< of the section, after [General]
        // Each text has the form the test builds: type, a blank and the ID, then a blank and the
        // raw bytes. "240 " is an empty ID without raw bytes, and "240  0711..." has two blanks
        // because the empty ID stands between them.
        QTest::addColumn<QList<QByteArray>>("entries");     ///< slot 1-3: type, ID, hex raw ("" none)
        QTest::addColumn<QString>("finding");               ///< a warning or error it must give; "" none
        const QByteArray row = "Convert(2)=-[?? ],              ,seven";
        // ConvertCount gives the number of rows, not the highest slot: one row in slot 2 makes it
        // 1, and slot 1 stays empty instead of taking the row over.
        QTest::newRow("a gap stays a gap")
            << QList<QByteArray>{"ConvertCount=1", "Convert(2)=+[1K ],04A3B2C1      ,OPEN"}
            << QList<QByteArray>{"255", "1 04A3B2C1", "255"} << QString();
        QTest::newRow("raw bytes of an unknown type")
            << QList<QByteArray>{"ConvertCount=1", row, "ConvertRaw(2)=0711223344556677"}
            << QList<QByteArray>{"255", "240  0711223344556677", "255"} << QString();
        QTest::newRow("an older file: no raw line")
            << QList<QByteArray>{"ConvertCount=1", row} << QList<QByteArray>{"255", "240 ", "255"} << QString();
        // The raw bytes begin with type 07 while the row names a [1K ] card, type 1. The row is
        // kept and the raw bytes are dropped with a warning.
        QTest::newRow("raw bytes of another entry: the row wins")
            << QList<QByteArray>{"ConvertCount=1", "Convert(2)=+[1K ],04A3B2C1      ,OPEN", "ConvertRaw(2)=0711223344556677"}
            << QList<QByteArray>{"255", "1 04A3B2C1", "255"}
            << "line 4: ConvertRaw(2) ignored: its bytes are not the entry Convert(2) names";
        // Raw bytes are checked against their row, so the row has to come first. Here the entry
        // loads without them.
        QTest::newRow("raw bytes before their row")
            << QList<QByteArray>{"ConvertCount=1", "ConvertRaw(2)=0711223344556677", row}
            << QList<QByteArray>{"255", "240 ", "255"} << "line 3: ConvertRaw(2) ignored: no Convert(2) row before it";
        // Eight bytes need 16 digits and this line has 14, so it is refused as a whole and the
        // entry stays without raw bytes.
        QTest::newRow("raw bytes not 16 digits")
            << QList<QByteArray>{"ConvertCount=1", row, "ConvertRaw(2)=07112233445566"}
            << QList<QByteArray>{"255", "240 ", "255"}
            << "line 4: ConvertRaw(2)=07112233445566: not the 16 hexadecimal digits of an entry's bytes";
    }
    void convertSlotsAndRawBytes()
    {
        QFETCH(QList<QByteArray>, lines);
        QFETCH(QList<QByteArray>, entries);
        QFETCH(QString, finding);
        QByteArray text = "[General]\r\n";
        for (const QByteArray &line : lines)
            text += line + "\r\n";
        ReaderSettings loaded;
        InfoFileFacts facts;
        ParseInfoText(text, loaded, facts);
        // Warnings and errors are joined because the finding column does not say which of the two
        // it is. Exactly one finding is allowed, and its beginning is compared.
        const QStringList found = facts.Warnings + facts.Errors;
        if (finding.isEmpty())
            QCOMPARE(found, QStringList());
        else
            QVERIFY2(found.size() == 1 && found[0].startsWith(finding), qPrintable(found.join('\n')));
        for (int i = 0; i < entries.size(); ++i) {
            const ConvertEntry &e = loaded.CardInfo[size_t(i)];
            QByteArray shown = QByteArray::number(e.CardType);
            // An empty slot shows as 255 alone, so the blank after the number tells a used slot
            // with an empty ID from an unused one.
            if (e.CardType != 255)
                shown += ' ' + e.StoredID().toLatin1();
            if (!e.Raw.isEmpty())
                shown += ' ' + e.Raw.toHex().toUpper();
            QCOMPARE(shown, entries[i]);
        }
        // What loaded without a finding is written back as it was.
        const QByteArray written = InfoFileText(loaded, ConvertRows::Of(loaded), false);
        for (const QByteArray &line : lines)
            QVERIFY2(!finding.isEmpty() || written.contains("\r\n" + line + "\r\n"), written.constData());
    }

    void reportsWhetherFileHoldsConvertTable()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, hasTable);
        ReaderSettings settings;
        // Starts as the opposite of the expected answer, so a parser that left the flag unset
        // would fail in each row.
        bool bHasTable = !hasTable;
        modInfoFile::ParseInfoText(content, settings, nullptr, &bHasTable);
        QCOMPARE(bHasTable, hasTable);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed; the object is also what
// applicationFilePath relies on in the state file test.
QTEST_GUILESS_MAIN(tst_SettingsFile)
#include "tst_settingsfile.moc"
