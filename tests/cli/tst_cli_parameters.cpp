// SPDX-License-Identifier: Apache-2.0
// Parameters by name (get NAME, set NAME VALUE, get --all) against brix-sim,
// and check FILE, which needs no reader at all.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "CliFixtures.h"
#include "CliProcess.h"
#include "SimReaderProcess.h"

using namespace clifixture;

namespace {

// An image with all 512 registers at 0xFF. It is both the state loaded before each test and the
// state a refused command must leave behind.
const QByteArray kErased(512, '\xFF');

} // namespace

// Each test runs the command-line tool as a process of its own and judges it from two sides: what
// it printed and its exit code, and what the simulator reports of its registers and writes. One
// simulator serves the whole class, so init() has to put it back to a known state before every
// data row. Only checkFile() goes around cli(), because that helper always names a port.
class tst_CliParameters : public QObject
{
    Q_OBJECT
private:
    // Runs one command to its end with a limit of 30000 ms. The options common to all runs come
    // first and the caller's arguments follow, so a test may start its list with further options
    // such as -q.
    CliResult cli(const QStringList &arguments)
    {
        // The reader is named by the path of its port, so the port list handed to the environment
        // can stay empty.
        return CliProcess::run(QStringList{"--color=never", "--port", m_sim.portPath()} + arguments, 30000,
                               cliEnvironment(QString(), m_config.path()));
    }
    QString path(const QString &name) const { return m_files.filePath(name); }

    QTemporaryDir m_config;
    QTemporaryDir m_files;
    // Declared last and so destroyed first: the simulator is gone before the two temporary
    // directories are removed.
    SimReaderProcess m_sim;

private Q_SLOTS:
    void initTestCase()
    {
        // A failure in initTestCase() makes Qt Test skip every test function, so no test runs
        // without its directories or its simulator.
        QVERIFY(m_config.isValid() && m_files.isValid());
        QVERIFY2(m_sim.start({"--no-pace"}), qPrintable(m_sim.errorString()));
    }
    // Qt Test calls this before every data row, not just once per function. The write list is
    // cleared after the image is loaded, so what a test later finds in writes() comes from its own
    // commands.
    void init() { QVERIFY(m_sim.commandOk(loadCommand(kErased)) && m_sim.clearWrites()); }

    void setThenGetByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("shown");    ///< what get prints afterwards
        QTest::addColumn<QByteArray>("fileLine"); ///< what read then holds
        QTest::newRow("Baudrate") << "Baudrate" << "9600" << QByteArray("9600") << QByteArray("Baudrate=9600");
        QTest::newRow("Language") << "Language" << "3" << QByteArray("3") << QByteArray("Language=3");
        // The name in brackets stands for one byte, so the text becomes 02 41 42. get shows the
        // name again, while the file carries the bytes as PrefixHex.
        QTest::newRow("Prefix: control characters by name") << "Prefix" << "<STX>AB" << QByteArray("<STX>AB")
                                                            << QByteArray("PrefixHex=024142");
        QTest::newRow("a switch") << "BuzzerEnabled" << "false" << QByteArray("False") << QByteArray("BuzzerEnabled=False");
        // The name is matched without regard to case, and the file still gets the key in its own
        // spelling.
        QTest::newRow("file key, any case") << "cardidnumericsystem" << "0" << QByteArray("0")
                                            << QByteArray("CardIDNumericSystem=0");
        // The name typed here differs from the file's key, CardIDNumericSequence, yet both reach
        // the same parameter.
        QTest::newRow("record name") << "CardNumericSeq" << "0x0" << QByteArray("0") << QByteArray("CardIDNumericSequence=0");
        // The readings the settings file uses: the same value at both doors.
        QTest::newRow("hexadecimal number") << "Language" << "0x4" << QByteArray("4") << QByteArray("Language=4");
        // Spaces around the word and its case do not matter: " Yes " is stored as True.
        QTest::newRow("a switch as yes") << "DisplayCardType" << " Yes " << QByteArray("True")
                                         << QByteArray("DisplayCardType=True");
        // A number other than 0 or 1 also works as a switch value: 2 comes back as True, not as 2.
        QTest::newRow("a switch as a number") << "UseRightKeypad" << "2" << QByteArray("True")
                                              << QByteArray("UseRightKeypad=True");
    }
    // Takes one value through three separate runs: set writes it, get reads it back by name, and
    // read must show it as a line of the settings file. Each run has to fetch the value from the
    // reader, as the processes share no memory.
    void setThenGetByName()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QByteArray, shown);
        QFETCH(QByteArray, fileLine);
        const CliResult set = cli({"set", name, value});
        QVERIFY2(set.exitCode == 0, qPrintable(set.describe()));
        // Without this check a set that did nothing would pass wherever the erased reader already
        // reads as the wanted value.
        QVERIFY2(!m_sim.writes().isEmpty(), "the reader was written");
        const CliResult get = cli({"-q", "get", name});
        QVERIFY2(get.exitCode == 0, qPrintable(get.describe()));
        QCOMPARE(get.out, shown + '\n');
        const CliResult read = cli({"-q", "read"});
        // The line ends on both sides make this a match of a whole line: Language=3 is not found
        // inside Language=30.
        QVERIFY2(read.out.contains("\r\n" + fileLine + "\r\n"), read.out.constData());
    }

    void refusedValueWritesNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("Language 300") << "Language" << "300" << QByteArray("Language=300: out of range, the register holds 0-255");
        QTest::newRow("TagFrequency 7") << "TagFrequency" << "7" << QByteArray("TagFrequency=7: out of range");
        // -1 is a whole number, so it fails on its range with exit code 1 and not as a usage error
        // with exit code 2.
        QTest::newRow("Delimiter -1") << "Delimiter" << "-1" << QByteArray("Delimiter=-1: out of range");
    }
    void refusedValueWritesNothing()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QByteArray, error);
        const CliResult r = cli({"set", name, value});
        QVERIFY2(r.exitCode == 1 && hasLine(r, error) && hasLine(r, "Nothing was written"), qPrintable(r.describe()));
        // The write list and the registers are both checked because writing 0xFF to an erased
        // register would leave the image as it was.
        QCOMPARE(m_sim.writes(), QList<int>{});
        QCOMPARE(m_sim.registers(), kErased);
    }

    // What is no value of the parameter's kind is a usage error, as it is
    // an error in a file: nothing is read, nothing written.
    void noValueOfItsKindWritesNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("a word") << "Language" << "abc" << QByteArray("Language takes a whole number, not \"abc\"");
        // The whole text must be a number; the leading 3 is not taken on its own.
        QTest::newRow("a number then text") << "Language" << "3abc" << QByteArray("Language takes a whole number, not \"3abc\"");
        QTest::newRow("a fraction") << "Language" << "2.5" << QByteArray("Language takes a whole number, not \"2.5\"");
        // An empty value is refused and does not count as 0.
        QTest::newRow("nothing") << "Delimiter" << "" << QByteArray("Delimiter takes a whole number, not \"\"");
        QTest::newRow("a typo in a switch") << "KeyboardOutput" << "Ture"
                                            << QByteArray("KeyboardOutput takes True or False (yes or no, on or off, "
                                                          "1 or 0), not \"Ture\"");
    }
    void noValueOfItsKindWritesNothing()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QByteArray, error);
        const CliResult r = cli({"set", name, value});
        // Exit code 2 sets these apart from values that are readable but out of range, which give
        // 1 in refusedValueWritesNothing().
        QVERIFY2(r.exitCode == 2 && hasLine(r, error), qPrintable(r.describe()));
        QCOMPARE(m_sim.writes(), QList<int>{});
        QCOMPARE(m_sim.registers(), kErased);
    }

    // The command line's text of a byte string: get prints it, set takes
    // it back unchanged, and bytes that differ never print alike.
    void textFormsTellBytesApart_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("stored"); ///< hex of the prefix's registers
        QTest::addColumn<QByteArray>("shown");  ///< what get prints
        QTest::newRow("a control by name") << "<stx>A" << QByteArray("0241") << QByteArray("<STX>A");
        // A doubled "<" stands for one literal "<", so what follows is plain text: six bytes, 3C
        // 53 54 58 3E 41, where "<STX>A" would give two.
        QTest::newRow("the name as plain text") << "<<STX>A" << QByteArray("3C5354583E41") << QByteArray("<<STX>A");
        // The last letter is two bytes in UTF-8 on the command line but the single byte E9 in the
        // registers; DEL has no printable form and is shown by its number.
        QTest::newRow("DEL, a quote, a Latin-1 letter") << QString::fromUtf8("x<0x7F>\"\xc3\xa9")
                                                         << QByteArray("787F22E9")
                                                         << QByteArray("x<0x7F>\"\xc3\xa9");
    }
    void textFormsTellBytesApart()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, shown);
        QCOMPARE(cli({"-q", "set", "Prefix", typed}).exitCode, 0);
        // The prefix starts at register 160 and ends with 0xFF. Comparing the terminator as well
        // shows that no byte follows the text: for 0241 the registers must hold 02 41 FF.
        const QByteArray field = QByteArray::fromHex(stored) + '\xFF';
        QCOMPARE(m_sim.registers().mid(160, field.size()), field);
        const CliResult get = cli({"-q", "get", "Prefix"});
        QCOMPARE(get.out, shown + '\n');
        QVERIFY(m_sim.clearWrites());
        // Only the newline that get adds is cut off; the rest goes back to set exactly as printed.
        const CliResult again = cli({"set", "Prefix", QString::fromUtf8(get.out.chopped(1))});
        // "Changed nothing" means the printed text was read back as the very bytes the reader
        // already holds.
        QVERIFY2(again.exitCode == 0 && hasLine(again, "Changed nothing"), qPrintable(again.describe()));
        QCOMPARE(m_sim.registers().mid(160, field.size()), field);
    }

    void setRefusesALoneAngleBracket()
    {
        const CliResult r = cli({"set", "Prefix", "a<b"});
        QVERIFY2(r.exitCode == 2 && r.err.contains("write a literal \"<\" as \"<<\""), qPrintable(r.describe()));
        QCOMPARE(m_sim.writes(), QList<int>{});
    }

    // The reader holds 02 41; a file says "<STX>A" as plain text. They are
    // different bytes, and diff, write and the log say so.
    void fileTextAgainstReaderBytes()
    {
        // The 0xFF in register 162 ends the prefix after its two bytes.
        QVERIFY(m_sim.setRegister(160, 0x02) && m_sim.setRegister(161, 'A') && m_sim.setRegister(162, 0xFF));
        // In a file, Prefix= is taken letter by letter and bracketed names are not translated, so
        // this line means six bytes.
        QVERIFY(writeFile(path("plain.txt"), crlf({"[General]", "Prefix=<STX>A"})));
        const CliResult diff = cli({"-q", "diff", path("plain.txt")});
        // diff returns 1 when it finds a difference, so this exit code is the expected result and
        // not a failure.
        QVERIFY2(diff.exitCode == 1, qPrintable(diff.describe()));
        QCOMPARE(diff.out, QByteArray("Prefix: reader \"<STX>A\", file \"<<STX>A\"\n"));
        const CliResult json = cli({"-q", "--json", "diff", path("plain.txt")});
        // The object is wrapped in parentheses because the preprocessor would otherwise split the
        // macro's arguments at the commas inside the braces. If the list were empty, at(0) would
        // give an undefined value and the comparison would fail cleanly.
        QCOMPARE(QJsonDocument::fromJson(json.out).object().value("differences").toArray().at(0).toObject(),
                 (QJsonObject{{"key", "Prefix"}, {"reader", "\"<STX>A\""}, {"file", "\"<<STX>A\""},
                              {"reader_hex", "0241"}, {"file_hex", "3C5354583E41"}}));

        const QString log = path("plain.jsonl");
        const CliResult write = cli({"--log", log, "write", path("plain.txt")});
        QVERIFY2(write.exitCode == 0 && hasLine(write, "Changed Prefix: \"<STX>A\" -> \"<<STX>A\""),
                 qPrintable(write.describe()));
        // Seven registers: the six bytes of the text and its terminator.
        QCOMPARE(m_sim.registers().mid(160, 7), QByteArray("<STX>A\xFF"));
        // The log is parsed as one JSON document, which works because it holds the record of a
        // single run; a second record would make the parse fail.
        const QJsonArray changes = QJsonDocument::fromJson(readFile(log)).object().value("changes").toArray();
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes[0].toObject(), (QJsonObject{{"key", "Prefix"}, {"old", "\"<STX>A\""}, {"new", "\"<<STX>A\""},
                                                      {"old_hex", "0241"}, {"new_hex", "3C5354583E41"}}));
    }

    void getAllListsEveryParameter()
    {
        const CliResult r = cli({"-q", "get", "--all"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        // The output is trimmed first, otherwise the final newline would add an empty line to the
        // count.
        const QList<QByteArray> lines = r.out.trimmed().split('\n');
        // 17 plain parameters, 10 filter pairs and 16 convert entries.
        QCOMPARE(lines.size(), 17 + 20 + 16);
        for (const char *key : {"Baudrate=", "Prefix=", "IDWithoutLeadingZeros=", "Filter_Length(10)=", "Convert(16)="})
            QVERIFY2(std::any_of(lines.cbegin(), lines.cend(), [&](const QByteArray &l) { return l.startsWith(key); }),
                     r.out.constData());
        QCOMPARE(m_sim.writes(), QList<int>{});
    }

    void checkFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("problems"); ///< stdout lines after "FILE:"
        QTest::newRow("a good file") << changedConfiguration() << 0 << QStringList{};
        QTest::newRow("every problem, each with its line")
            << crlf({"[General]", "FileVersion=1.1", "Language=300", "Colour=red", "TagFrequency=9", "Delimiter=7",
                     "ConvertCount=1", "Convert(1)=+[1K ],04A3B2C1FF,TOO,LONG"})
            << 1
            << QStringList{"3: error: Language=300: out of range, the register holds 0-255",
                           "4: warning: unknown key \"Colour\" ignored",
                           "5: error: TagFrequency=9: out of range, the register holds 0-3",
                           "6: warning: Delimiter=7: Delimiter not found!",
                           "8: error: Convert(1)=+[1K ],04A3B2C1FF,TOO,LONG: card ID has 10 digits, 8 expected"};
        // AutoRead=1 is added after crlf() so that the last line has no line end. Convert(17) lies
        // outside the table and does not count as a row, which is why ConvertCount=2 is reported
        // against one row.
        QTest::newRow("values no kind reads, and files not whole")
            << crlf({"[General]", "Language=3abc", "KeyboardOutput=Ture", "PrefixHex=414", "Filter_Start(1)=0",
                     "Postfix=A", "PostfixHex=4142", "ConvertCount=2", "Convert(1)=+[1K ],04A3B2C1      ,X",
                     "Convert(17)=+[1K ],04A3B2C1      ,X", "Baudrate 9600"})
                   + "AutoRead=1"
            << 1
            << QStringList{"2: error: Language=3abc: not a whole number; use decimal digits, or 0x and hexadecimal digits",
                           "3: error: KeyboardOutput=Ture: not a switch value; use True or False (yes or no, on or off, 1 or 0)",
                           "4: error: PrefixHex=414: an odd digit at position 3; each byte takes two hexadecimal digits",
                           "5: error: Filter_Start(1)=0: outside the ID's 8 digits; the reader would take Start 1, Length 8",
                           "6: error: Postfix=A: does not agree with line 7, PostfixHex=4142, which stands for \"AB\"; "
                           "correct one of the two lines or delete one",
                           "8: error: ConvertCount=2: the file holds 1 Convert lines of slots 1-16, so it was cut short or "
                           "edited; make the count match the rows",
                           "10: warning: Convert(17) ignored: the table has slots 1-16",
                           "11: warning: \"Baudrate 9600\" ignored: a line of the section is KEY=VALUE",
                           "12: error: AutoRead=1: no line end after the last line, so the file may have been cut short; if "
                           "you made the file by hand, end it with a line break"};
        // Warnings alone leave the exit code at 0.
        QTest::newRow("warnings only: write would take it")
            << crlf({"[General]", "Language=7"}) << 0 << QStringList{"2: warning: Language=7: Language not found!"};
        // This problem belongs to no line, so its text starts with the space that follows "FILE:".
        QTest::newRow("not a settings file") << QByteArray("hello\n") << 1
                                             << QStringList{" error: FILE has no [General] section; choose a settings file saved by this tool"};
    }
    void checkFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, exitCode);
        QFETCH(QStringList, problems);
        const QString file = path(QStringLiteral("check.txt"));
        QVERIFY(writeFile(file, content));
        // A port of the machine in the list: check must not send it a byte.
        Terminal machinePort;
        QVERIFY(!machinePort.slavePath().isEmpty());
        // Called without cli(), since that would pass --port. The environment offers a port
        // instead, so a check that went looking for readers would find one.
        const CliResult r = CliProcess::run({"--color=never", "check", file}, 30000,
                                            cliEnvironment(QStringLiteral("COM1=") + machinePort.slavePath(), m_config.path()));
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.describe()));
        QStringList lines = QString::fromLocal8Bit(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Cuts the file's path and the colon after it, leaving for example "3: error: ..." to
        // compare.
        for (QString &line : lines)
            line = line.mid(file.size() + 1);
        // The path is known only at run time, so the expected texts carry FILE in its place.
        problems.replaceInStrings(QStringLiteral("FILE"), file);
        QCOMPARE(lines, problems);
        QCOMPARE(machinePort.text(), QByteArray());
        QVERIFY2(!hasLine(r, "Scan "), qPrintable(r.describe()));

        const CliResult json = CliProcess::run({"check", file, "--json"}, 30000, cliEnvironment(QString(), m_config.path()));
        QCOMPARE(json.exitCode, exitCode);
        const QJsonObject doc = QJsonDocument::fromJson(json.out).object();
        // "ok" follows the exit code and not the number of problems: the row with only a warning
        // has ok true and one problem.
        QCOMPARE(doc.value("ok").toBool(), exitCode == 0);
        QCOMPARE(doc.value("problems").toArray().size(), problems.size());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_CliParameters)
#include "tst_cli_parameters.moc"
