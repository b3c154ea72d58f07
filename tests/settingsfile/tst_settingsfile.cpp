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
    s.Postfix = "X\r\nBaudrate=2400";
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
    for (int i = 0; i < 10; ++i)
        s.CardFilter[i] = {i + 2, 20 - i};
    s.CardFilter[9] = {std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()};
    s.CardInfo[0] = {1, "04A3B2C1", "OPEN-DOOR"};
    s.CardInfo[1] = {5, "123456789A", "a,b,,c,"};
    s.CardInfo[2] = {3, "04112233445566", QByteArray("\x02" "A\rB\nC\t\0D", 9)};
    s.CardInfo[3] = {240, "", "stored"};
    s.CardInfo[4] = {4, "ABCDEF01234567", "X\rBaudrate=2400"};
    s.CardInfo[5] = {2, "0000FFFF", "\xE4\xF6\xFC\xFF\x80,"};
    for (int b = 120; b < 256; ++b)
        s.CardInfo[b < 200 ? 6 : 7].Output += char(b);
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
    s.CardInfo[7] = {1, "11111111", "old"};
    return s;
}

ReaderSettings parsed(const QByteArray &content, ReaderSettings s = priorSettings())
{
    ParseInfoText(content, s);
    return s;
}

QByteArray inSection(const QByteArray &lines) { return "[General]\r\n" + lines + "\r\n"; }

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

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
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", m_config.path().toLocal8Bit());
    }

    void writesTheExactLines()
    {
        ReaderSettings s = factorySettings();
        s.Prefix = "A\r\nB";
        s.CardConvert = true;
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
    void roundTripsEveryField()
    {
        QFETCH(bool, autoRead);
        QTemporaryDir dir;
        const QString path = dir.filePath("config.txt");
        const ReaderSettings saved = sampleSettings();
        const QVector<ConvertRow> rows = ConvertRows::Of(saved);
        QCOMPARE(rows.size(), 8);
        QString error;
        QVERIFY2(SaveInfoFile(path, saved, rows, autoRead, &error), qPrintable(error));

        ReaderSettings loaded = priorSettings();
        std::optional<bool> loadedAutoRead;
        QVERIFY2(OpenInfoFile(path, loaded, &loadedAutoRead, &error), qPrintable(error));
        QCOMPARE(loadedAutoRead, std::optional<bool>(autoRead));

        ReaderSettings expected = saved;
        expected.Valid = true;
        expected.ProductName = "Prior product";
        expected.ROMSN = "ROM-K4410";
        expected.ROMVersion = "V1.02R002";
        for (ConvertEntry &e : expected.CardInfo) {
            if (e.CardType != 255)
                e.CardID = e.CardID.leftJustified(14);  // the row's padding stays with the ID
        }
        QCOMPARE(firstDifference(loaded, expected), QString());
        QCOMPARE(ConvertRows::Of(loaded), rows);
    }

    void keyForms_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("baudrate");
        QTest::newRow("as written") << QByteArray("Baudrate=2400") << 2400;
        QTest::newRow("lower case") << QByteArray("baudrate=2400") << 2400;
        QTest::newRow("upper case") << QByteArray("BAUDRATE=2400") << 2400;
        QTest::newRow("indented") << QByteArray("   Baudrate=2400") << 2400;
        QTest::newRow("tab indented") << QByteArray("\tBaudrate=2400") << 2400;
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

    void numberReading_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("number");
        QTest::newRow("plain") << QByteArray("4800") << 4800;
        QTest::newRow("trailing text") << QByteArray("2400 bps") << 2400;
        QTest::newRow("leading blank") << QByteArray(" 12") << 12;
        QTest::newRow("negative") << QByteArray("-7") << -7;
        QTest::newRow("plus sign") << QByteArray("+5") << 5;
        QTest::newRow("trailing point") << QByteArray("5.") << 5;
        QTest::newRow("leading point") << QByteArray(".6") << 1;
        QTest::newRow("fraction rounds") << QByteArray("2.6") << 3;
        QTest::newRow("exponent") << QByteArray("2.4e3") << 2400;
        QTest::newRow("bare exponent mark") << QByteArray("5e") << 5;
        QTest::newRow("largest") << QByteArray("2147483647") << 2147483647;
        QTest::newRow("smallest") << QByteArray("-2147483648") << int(-2147483648LL);
        QTest::newRow("too large") << QByteArray("2147483648") << 0;
        QTest::newRow("huge") << QByteArray(200, '9') << 0;
        QTest::newRow("overflowing exponent") << QByteArray("1e400") << 0;
        QTest::newRow("text") << QByteArray("fast") << 0;
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("sign only") << QByteArray("-") << 0;
    }
    void numberReading()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, number);
        QCOMPARE(parsed(inSection("Delimiter=" + value)).Delimiter, number);
        QCOMPARE(parsed(inSection("Filter_Length(4)=" + value)).CardFilter[3].Length, number);
    }

    void truthReading_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("truth");
        QTest::newRow("True") << QByteArray("True") << true;
        QTest::newRow("mixed case") << QByteArray("tRUE") << true;
        QTest::newRow("blanks around") << QByteArray(" True ") << true;
        QTest::newRow("False") << QByteArray("FALSE") << false;
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("-1") << QByteArray("-1") << true;
        QTest::newRow("2") << QByteArray("2") << true;
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("0.0") << QByteArray("0.0") << false;
        QTest::newRow("number then text") << QByteArray("1abc") << false;
        QTest::newRow("other word") << QByteArray("yes") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void truthReading()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, truth);
        for (bool prior : {false, true}) {
            ReaderSettings s;
            s.UseRightKeypad = prior;
            QCOMPARE(parsed(inSection("UseRightKeypad=" + value), s).UseRightKeypad, truth);
        }
        std::optional<bool> autoRead;
        ReaderSettings s;
        ParseInfoText(inSection("autoread=" + value), s, &autoRead);
        QCOMPARE(autoRead, std::optional<bool>(truth));
    }

    void indexRules_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("filter");  // filter whose Start or Length changes, -1 none
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("slot");    // convert slot that gets type 1, -1 none
        QTest::newRow("first start") << QByteArray("Filter_Start(1)=3") << 0 << 3 << 0 << -1;
        QTest::newRow("last length") << QByteArray("filter_length(10)=4") << 9 << 0 << 4 << -1;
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

    void convertValues_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("output");
        QTest::newRow("as written") << QByteArray("+[1K ],04A3B2C1      ,OPEN-DOOR") << 1
                                    << "04A3B2C1      " << QByteArray("OPEN-DOOR");
        QTest::newRow("commas in output") << QByteArray("-[em ],123456789A,a,b,,c") << 5 << "123456789A"
                                          << QByteArray("a,b,,c");
        QTest::newRow("blanks around type") << QByteArray("  +[DSF]  ,X,Y") << 4 << "X" << QByteArray("Y");
        QTest::newRow("no marker") << QByteArray("[ul ],X,Y") << 3 << "X" << QByteArray("Y");
        QTest::newRow("4K") << QByteArray("+[4K ],X,Y") << 2 << "X" << QByteArray("Y");
        QTest::newRow("two markers") << QByteArray("++[4K ],X,Y") << 240 << "X" << QByteArray("Y");
        QTest::newRow("unknown tag") << QByteArray("+[XX ],X,Y") << 240 << "X" << QByteArray("Y");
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
        QCOMPARE(s.CardInfo[2], (ConvertEntry{type, id, output}));
        QCOMPARE(s.CardInfo[7].CardType, 255);  // every slot is emptied first
    }

    void hexKeys_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::addColumn<QByteArray>("prefix");
        QTest::newRow("spaced") << QByteArray("PrefixHex=0D 0A") << QByteArray("\r\n");
        QTest::newRow("lower case") << QByteArray("prefixhex=0d0a") << QByteArray("\r\n");
        QTest::newRow("odd digit count") << QByteArray("PrefixHex=414") << QByteArray("A\x04");
        QTest::newRow("not hex") << QByteArray("PrefixHex=zz") << QByteArray(1, '\0');
        QTest::newRow("empty") << QByteArray("PrefixHex=") << QByteArray();
        QTest::newRow("hex after text wins") << QByteArray("Prefix=AB\r\nPrefixHex=4344") << QByteArray("CD");
        QTest::newRow("text after hex wins") << QByteArray("PrefixHex=4344\r\nPrefix=AB") << QByteArray("AB");
        QTest::newRow("text kept raw") << QByteArray("Prefix= a=b ") << QByteArray(" a=b ");
    }
    void hexKeys()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QByteArray, prefix);
        ReaderSettings prior;
        prior.Prefix = "old";
        QCOMPARE(parsed(inSection(lines), prior).Prefix, prefix);
    }

    void lineEnds_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("baudrate");
        QTest::addColumn<int>("language");
        QTest::addColumn<QByteArray>("prefix");
        QTest::newRow("LF inside a CR LF file") << QByteArray("[General]\r\nPrefix=X\nBaudrate=2400\r\nLanguage=1\r\n")
                                                << 19200 << 1 << QByteArray("X\nBaudrate=2400");
        QTest::newRow("lone CR ends a line") << QByteArray("[General]\rPrefix=X\nY\rBaudrate=2400\rLanguage=1")
                                             << 2400 << 1 << QByteArray("X\nY");
        QTest::newRow("CR CR LF") << QByteArray("[General]\r\r\nBaudrate=2400\r\r\nLanguage=1\r\r\n")
                                  << 2400 << 1 << QByteArray("old");
        QTest::newRow("LF-only file") << QByteArray("[General]\nPrefix=X\nBaudrate=2400\nLanguage=1\n")
                                      << 2400 << 1 << QByteArray("X");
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
        QTest::newRow("bracket line ignored") << QByteArray("[General]\r\n[Other\r\n[]=1\r\nBaudrate=2400") << 2400;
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
    void badFilesFail()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.txt");
        if (kind == "folder") {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == "pipe") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "huge") {
            writeFile(path, inSection("Baudrate=2400"));
            QFile f(path);
            QVERIFY(f.resize(50 * 1024 * 1024));
        } else if (kind == "unreadable") {
            if (::geteuid() == 0)
                QSKIP("the superuser reads every file");
            writeFile(path, inSection("Baudrate=2400"));
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        }
        ReaderSettings s = priorSettings();
        QString error;
        QVERIFY(!OpenInfoFile(path, s, nullptr, &error));
        QVERIFY(error.contains(path));
        QCOMPARE(firstDifference(s, priorSettings()), QString());
    }

    void oddFilesLoad_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QByteArray noise(64 * 1024, Qt::Uninitialized);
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
        std::optional<bool> autoRead = true;
        QVERIFY(OpenInfoFile(path, s, &autoRead));
        QVERIFY(!autoRead.has_value()); // the file names no AutoRead
        QCOMPARE(firstDifference(s, withEmptySlots(priorSettings())), QString());
    }

    void failedSaveKeepsOldFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("parent is a file") << "parent-file";
        QTest::newRow("read-only folder") << "read-only";
        QTest::newRow("disk full") << "full";
    }
    void failedSaveKeepsOldFile()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString path = dir.filePath("settings.txt");
        const QByteArray old = inSection("Baudrate=2400");
        writeFile(path, old);
        if (kind == "parent-file")
            path += "/inner.txt";
        if (kind == "read-only") {
            if (::geteuid() == 0)
                QSKIP("the superuser writes into every folder");
            QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        rlimit saved{};
        if (kind == "full") {
            // The file size limit makes every write past 256 bytes fail, as on
            // a full disk.
            std::signal(SIGXFSZ, SIG_IGN);
            QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
            rlimit small = saved;
            small.rlim_cur = 256;
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        const ReaderSettings s = sampleSettings();
        QString error;
        const bool ok = SaveInfoFile(path, s, ConvertRows::Of(s), true, &error);
        if (kind == "full")
            ::setrlimit(RLIMIT_FSIZE, &saved);
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(!ok);
        QVERIFY(error.contains(path));
        QCOMPARE(readFile(dir.filePath("settings.txt")), old);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"settings.txt"});
    }

    void saveReplacesFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("settings.txt");
        writeFile(path, QByteArray(10000, 'x'));
        QVERIFY(SaveInfoFile(path, factorySettings(), {}, false));
        QCOMPARE(readFile(path), InfoFileText(factorySettings(), {}, false));
    }

    void defaultIniIsTheFactoryRecord()
    {
        ReaderSettings s = sampleSettings();
        s.Valid = false;
        std::optional<bool> autoRead;
        QString error;
        QVERIFY2(OpenInfoFile(":/Default.ini", s, &autoRead, &error), qPrintable(error));
        ReaderSettings expected = factorySettings();
        expected.Valid = s.Valid;
        QCOMPARE(firstDifference(s, expected), QString());
        QCOMPARE(autoRead, std::optional<bool>(false));
        // The shipped file is exactly what the writer makes of that record.
        QCOMPARE(readFile(":/Default.ini"), InfoFileText(factorySettings(), {}, false));
    }

    void stateFileLivesInTheConfigFolder()
    {
        const QString path = StateFilePath();
        QVERIFY2(path.startsWith(m_config.path() + "/"), qPrintable(path));
        QVERIFY(path.endsWith("/" + QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + ".ini"));
        QVERIFY(!QFileInfo::exists(QFileInfo(path).path()));
        ReaderSettings s = factorySettings();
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
        s.Prefix = QByteArray("\x01\r\n[General]\x7F\xFE=,;#abcd", 16);
        s.Postfix = "sixteen-bytes-16";
        s.OnRemove = "\r\n";
        s.CardInfo[0] = {1, "04A3B2C1", "OPEN,DOOR"};
        s.CardInfo[1] = {5, "123456789A", "X\rBaudrate=2400"};
        s.CardInfo[2] = {240, "", "stored"};
        s.CardInfo[3] = {4, "ABCDEF01234567", "sixteen-bytes-16"};
        // After a gap: an entry of a type byte the system does not know, and
        // one with a byte after its ID, both kept as the reader holds them.
        s.CardInfo[5] = {240, "", "seven", QByteArray("\x07\x11\x22\x33\x44\x55\x66\x77", 8)};
        s.CardInfo[6] = {1, "0A0B0C0D", "tail", QByteArray("\x01\x0A\x0B\x0C\x0D\x00\x00\x01", 8)};
        QVector<ConvertRow> rows = ConvertRows::Of(s);
        rows[0].Checked = false;
        rows[3].Checked = false;
        const QByteArray text = InfoFileText(s, rows, true);
        QVERIFY(text.contains("Convert(1)=-[1K ]"));
        QVERIFY(text.contains("\r\nConvert(6)=-[?? ],              ,seven\r\nConvertRaw(6)=0711223344556677\r\n"));
        QVERIFY(text.contains("\r\nConvertRaw(7)=010A0B0C0D000001\r\n"));
        ReaderSettings loaded = priorSettings();
        InfoFileFacts facts;
        ParseInfoText(text, loaded, facts);
        QCOMPARE(facts.Errors, QStringList());
        QCOMPARE(facts.Warnings, QStringList());
        QCOMPARE(facts.UnknownKeys, QStringList());
        ReaderSettings expected = s;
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
        QTest::addColumn<QList<QByteArray>>("entries");     ///< slot 1-3: type, ID, hex raw ("" none)
        QTest::addColumn<QString>("finding");               ///< a warning or error it must give; "" none
        const QByteArray row = "Convert(2)=-[?? ],              ,seven";
        QTest::newRow("a gap stays a gap")
            << QList<QByteArray>{"ConvertCount=1", "Convert(2)=+[1K ],04A3B2C1      ,OPEN"}
            << QList<QByteArray>{"255", "1 04A3B2C1", "255"} << QString();
        QTest::newRow("raw bytes of an unknown type")
            << QList<QByteArray>{"ConvertCount=1", row, "ConvertRaw(2)=0711223344556677"}
            << QList<QByteArray>{"255", "240  0711223344556677", "255"} << QString();
        QTest::newRow("an older file: no raw line")
            << QList<QByteArray>{"ConvertCount=1", row} << QList<QByteArray>{"255", "240 ", "255"} << QString();
        QTest::newRow("raw bytes of another entry: the row wins")
            << QList<QByteArray>{"ConvertCount=1", "Convert(2)=+[1K ],04A3B2C1      ,OPEN", "ConvertRaw(2)=0711223344556677"}
            << QList<QByteArray>{"255", "1 04A3B2C1", "255"}
            << "line 4: ConvertRaw(2) ignored: its bytes are not the entry Convert(2) names";
        QTest::newRow("raw bytes before their row")
            << QList<QByteArray>{"ConvertCount=1", "ConvertRaw(2)=0711223344556677", row}
            << QList<QByteArray>{"255", "240 ", "255"} << "line 3: ConvertRaw(2) ignored: no Convert(2) row before it";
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
        const QStringList found = facts.Warnings + facts.Errors;
        if (finding.isEmpty())
            QCOMPARE(found, QStringList());
        else
            QVERIFY2(found.size() == 1 && found[0].startsWith(finding), qPrintable(found.join('\n')));
        for (int i = 0; i < entries.size(); ++i) {
            const ConvertEntry &e = loaded.CardInfo[size_t(i)];
            QByteArray shown = QByteArray::number(e.CardType);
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
        bool bHasTable = !hasTable;
        modInfoFile::ParseInfoText(content, settings, nullptr, &bHasTable);
        QCOMPARE(bHasTable, hasTable);
    }
};

QTEST_GUILESS_MAIN(tst_SettingsFile)
#include "tst_settingsfile.moc"
