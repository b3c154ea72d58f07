// SPDX-License-Identifier: Apache-2.0
// brix-cli as scripts use it: exit codes, what goes to stdout and to stderr,
// colours, the configuration commands end to end against brix-sim, and
// Ctrl-C.
#include <csignal>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "CliFixtures.h"
#include "CliProcess.h"
#include "reader/RegisterCodecs.h"
#include "SimReaderProcess.h"

using namespace clifixture;

namespace {

// The image of an erased reader: 512 registers, 0 to 511, each 0xFF. resetReader() loads it before
// every row, and testEeprom() expects a passed EEPROM test to leave exactly this behind.
const QByteArray kErased(512, '\xFF');
// The stamp is 11 characters long, eight for the time and three for " - ". The tests that call
// mid(11) on a stderr line rely on that length to reach the message, so a change to the stamp has
// to reach them too.
const QRegularExpression kStamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d - "));

} // namespace

// Most tests share one simulated reader, started in initTestCase() and put back to a known state
// by init(). A test starts a SimReaderProcess of its own when it needs start flags, a silent or
// slower reader, or one it may kill. The usual path is to set registers through the simulator's
// control side, run brix-cli as a child process, then compare its exit code, stdout and stderr
// with the simulator's registers and write log.
class tst_Cli : public QObject
{
    Q_OBJECT
private:
    /// brix-cli against the shared reader, in this test's configuration folder.
    CliResult cli(QStringList arguments, int timeoutMs = 30000)
    {
        // Prepending in reverse puts the port in front: {"get", "5"} becomes --port PATH get 5.
        // The path has to go in before the option name, or the two would end up swapped.
        arguments.prepend(m_sim.portPath());
        arguments.prepend(QStringLiteral("--port"));
        return CliProcess::run(arguments, timeoutMs, env());
    }
    // Every run gets the test's own configuration folder, so what one run stores there can be seen
    // by the next but does not touch the user's settings. With serialPorts left out,
    // BRIX_SERIAL_PORTS stays unset, whatever the calling shell had.
    QProcessEnvironment env(const QString &serialPorts = QString()) const
    {
        return cliEnvironment(serialPorts, m_config.path());
    }
    /// The shared reader erased, without faults and with an empty write log.
    bool resetReader()
    {
        // The setFault() call stands to the left of && so that every fault is cleared even after
        // an earlier one failed. With ok first, one failure would skip the remaining calls and
        // leave their faults in place.
        bool ok = true;
        for (const char *fault : {"n05", "delay=0", "silent"})
            ok = m_sim.setFault(QLatin1String(fault), false) && ok;
        // These steps run left to right and stop at the first failure. The write log is cleared
        // after the load, so it starts empty for the test whatever the load did to it.
        return ok && m_sim.commandOk(loadCommand(kErased)) && m_sim.clearWrites() && m_sim.removeCard();
    }
    QString path(const char *name) const { return m_files.filePath(QLatin1String(name)); }

    QTemporaryDir m_config;
    // The folder lives as long as the test object, so files stay from one test to the next and
    // names such as changed.txt and saved.txt are reused. Each test therefore writes a file, or
    // has brix-cli write it, before reading it.
    QTemporaryDir m_files;
    SimReaderProcess m_sim;

private Q_SLOTS:
    // Qt Test runs this once before everything else and skips all the test functions when it
    // fails. Checking here that the program can be executed gives one failure with its path
    // instead of one for every run.
    void initTestCase()
    {
        QVERIFY(m_config.isValid() && m_files.isValid());
        QVERIFY2(QFileInfo(CliProcess::cliPath()).isExecutable(), qPrintable(CliProcess::cliPath()));
        QVERIFY2(m_sim.start({"--no-pace"}), qPrintable(m_sim.errorString()));
    }
    // Qt Test calls this before every test function and every data row, so rows may write
    // registers, set faults or present cards on the shared reader without undoing it.
    void init() { QVERIFY(resetReader()); }

    // PORT stands for the shared reader's path and is filled in by exitCodes(). Code 2 means the
    // command line was refused, 4 that the named port could not be opened, 1 that the command
    // itself failed, and 0 success.
    void exitCodes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        const QString port = QStringLiteral("PORT");
        QTest::newRow("no command") << QStringList{} << 2;
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2;
        QTest::newRow("unknown option") << QStringList{"--bogus", "version"} << 2;
        QTest::newRow("baud not a number") << QStringList{"--baud", "fast", "version"} << 2;
        QTest::newRow("colour word") << QStringList{"--color=sometimes", "version"} << 2;
        // One past the end: the registers run from 0 to 511. The "get" row below takes the last
        // valid one, 0x1FF = 256 + 240 + 15 = 511, and must succeed.
        QTest::newRow("register 512") << QStringList{"--port", port, "get", "512"} << 2;
        QTest::newRow("register text") << QStringList{"--port", port, "get", "xyz"} << 2;
        QTest::newRow("register missing") << QStringList{"--port", port, "get"} << 2;
        // One past what a register can hold, 0 to 255. Like a bad register number it is a usage
        // error, so no write may reach the reader.
        QTest::newRow("value 256") << QStringList{"--port", port, "set", "5", "256"} << 2;
        QTest::newRow("read, stray argument") << QStringList{"--port", port, "read", "-x"} << 2;
        QTest::newRow("dump, stray argument") << QStringList{"--port", port, "dump", "--hex"} << 2;
        QTest::newRow("no such device") << QStringList{"--port", "/dev/brix-no-such-port", "get", "1"} << 4;
        // The port is good here, so the missing file counts as a failed operation with code 1,
        // unlike the missing device above with its code 4.
        QTest::newRow("no such file") << QStringList{"--port", port, "write", "/nonexistent/brix.txt"} << 1;
        QTest::newRow("get") << QStringList{"--port", port, "get", "0x1FF"} << 0;
        QTest::newRow("set") << QStringList{"--port", port, "set", "16", "0x3F"} << 0;
        QTest::newRow("version") << QStringList{"--port", port, "version"} << 0;
        QTest::newRow("help") << QStringList{"--help"} << 0;
        QTest::newRow("command help") << QStringList{"read", "--help"} << 0;
    }
    void exitCodes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        // The anchors replace an argument only when it is PORT as a whole, so no other argument
        // can be changed by accident.
        arguments.replaceInStrings(QRegularExpression(QStringLiteral("^PORT$")), m_sim.portPath());
        const CliResult r = CliProcess::run(arguments, 30000, env());
        // Checked before the exit code, because a run that was killed at the deadline or died from
        // a signal has no exit code of its own to compare.
        QVERIFY2(r.finished && !r.crashed, qPrintable(r.describe()));
        QCOMPARE(r.exitCode, exitCode);
        if (exitCode == 2) {
            QVERIFY2(!r.err.isEmpty(), "a usage error says what was wrong");
            QVERIFY(r.out.isEmpty());
            QCOMPARE(m_sim.writes(), QList<int>{}); // the reader was not touched
        }
        if (exitCode == 1 || exitCode == 3)
            QVERIFY2(r.err.contains(" NG"), qPrintable(r.describe()));
    }

    // Each row gives the simulator's start flags, the command, and the NG line that must show
    // which step failed. All of them must end with exit code 1.
    void operationFailuresExitOne_data()
    {
        QTest::addColumn<QStringList>("simFlags");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("ngLine");
        QTest::newRow("get, N05") << QStringList{"--fault", "n05"} << QStringList{"get", "5"} << QByteArray("GetRegister NG");
        QTest::newRow("set, N05") << QStringList{"--fault", "n05"} << QStringList{"set", "5", "1"} << QByteArray("SetRegister NG");
        // The reader normally answers with serial and version split by a comma, as in
        // ROM-K4410,V1.02R002. Without the comma the reply cannot be split, so read fails at
        // GetVersion although the reader answered.
        QTest::newRow("read, version without comma") << QStringList{"--version", "ROM-K4410"} << QStringList{"read"}
                                                     << QByteArray("GetVersion NG");
        // FILE is replaced in operationFailuresExitOne() by a configuration the test writes. The
        // expected line names the prefix because that is the setting at which the refused write
        // shows.
        QTest::newRow("write, N05") << QStringList{"--fault", "n05"} << QStringList{"write", "FILE"}
                                    << QByteArray("SetPrefix NG");
    }
    void operationFailuresExitOne()
    {
        QFETCH(QStringList, simFlags);
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, ngLine);
        // A reader of its own, because the version reply and the faults are given as start flags.
        // The shared reader stays as it is for the other tests.
        SimReaderProcess sim;
        QVERIFY2(sim.start(simFlags << "--no-pace"), qPrintable(sim.errorString()));
        QVERIFY(writeFile(path("failure.txt"), changedConfiguration()));
        arguments.replaceInStrings(QRegularExpression(QStringLiteral("^FILE$")), path("failure.txt"));
        const CliResult r = CliProcess::run(QStringList{"--port", sim.portPath()} + arguments, 30000, env());
        QVERIFY2(r.finished && r.exitCode == 1, qPrintable(r.describe()));
        QVERIFY2(hasLine(r, ngLine), qPrintable(r.describe()));
        // Every row fails, so even get and read must leave stdout empty: a script that captures it
        // must not take a partial result for data.
        QVERIFY2(r.out.isEmpty(), r.out.constData()); // nothing reported as read
    }

    void helpListsEveryCommand()
    {
        const QStringList commands{"ports", "scan", "info", "read", "write", "diff", "defaults", "dump",
                                   "test-eeprom", "card", "watch", "provision", "version", "poll", "get", "set", "doctor"};
        const CliResult all = CliProcess::run({"--help"}, 10000, env());
        QCOMPARE(all.exitCode, 0);
        const QString text = QString::fromLocal8Bit(all.out);
        // A command counts as listed when a line starts with two spaces and its name.
        // MultilineOption lets ^ match at each line instead of only at the start of the text, and
        // \b keeps a longer word that begins the same way from counting.
        for (const QString &c : commands)
            QVERIFY2(text.contains(QRegularExpression(QStringLiteral("^  %1\\b").arg(c),
                                                      QRegularExpression::MultilineOption)),
                     qPrintable(c));
        for (const char *option : {"--port", "--baud", "--no-quick", "--no-verify", "--demo", "-q", "--color", "--yes",
                                   "--json", "--version"})
            QVERIFY2(text.contains(QLatin1String(option)), option);
        for (const char *code : {"3 no reader found", "4 the named port could not be opened", "130 interrupted"})
            QVERIFY2(text.contains(QLatin1String(code)), code);

        // Each command's own help must work without a port or a reader. The text looked for is the
        // usage line, where the command follows the closing bracket of the options, as in "]
        // read".
        for (const QString &c : commands) {
            const CliResult one = CliProcess::run({c, "--help"}, 10000, env());
            QVERIFY2(one.exitCode == 0, qPrintable(c + one.describe()));
            QVERIFY2(QString::fromLocal8Bit(one.out).contains(QStringLiteral("] %1").arg(c)), qPrintable(c));
        }
    }

    // Each row is put behind a valid --port by usageErrorsAreOneLine(). The message is a part of
    // the first stderr line, so a row gives only as much of it as matters.
    void usageErrorsAreOneLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("unknown option") << QStringList{"--bogus", "version"} << QByteArray("unknown option --bogus");
        QTest::newRow("no command") << QStringList{} << QByteArray("no command given");
        QTest::newRow("unknown command") << QStringList{"frobnicate"} << QByteArray("unknown command");
        QTest::newRow("command arguments") << QStringList{"get"} << QByteArray("get takes one register");
        QTest::newRow("--json where there is none") << QStringList{"read", "--json"} << QByteArray("read has no --json");
        QTest::newRow("--no-verify where nothing is written") << QStringList{"read", "--no-verify"}
                                                             << QByteArray("read takes no --no-verify");
        QTest::newRow("help of no command") << QStringList{"help", "frob"} << QByteArray("unknown command \"frob\"");
        QTest::newRow("test-eeprom without --yes") << QStringList{"test-eeprom"} << QByteArray("add --yes");
        QTest::newRow("defaults without --yes") << QStringList{"defaults"} << QByteArray("add --yes");
        // An empty value is an unset variable in a script, never "no value".
        QTest::newRow("--port ''") << QStringList{"--port", "", "info"} << QByteArray("--port needs a value, not an empty one");
        QTest::newRow("--port=") << QStringList{"--port=", "info"} << QByteArray("--port needs a value, not an empty one");
        QTest::newRow("--baud ''") << QStringList{"--baud", "", "info"} << QByteArray("--baud needs a value, not an empty one");
        // The value here is a single blank, not an empty string. It must be refused with the same
        // message, as in the check row below.
        QTest::newRow("--color ''") << QStringList{"--color", " ", "info"} << QByteArray("--color needs a value, not an empty one");
        QTest::newRow("read -o ''") << QStringList{"read", "-o", ""} << QByteArray("-o needs a value, not an empty one");
        QTest::newRow("dump -o '' after the command") << QStringList{"dump", "--binary", "-o", ""} << QByteArray("-o needs a value");
        QTest::newRow("write ''") << QStringList{"write", ""} << QByteArray("write needs a file name, not an empty one");
        QTest::newRow("check ''") << QStringList{"check", " "} << QByteArray("check needs a file name");
        QTest::newRow("provision '' --all") << QStringList{"provision", "", "--all"} << QByteArray("provision needs a file name");
        // A lone comma is not an empty value, so it gets past that check, yet it splits into no
        // port name at all and has a message of its own. FILE is passed as it stands in this
        // table; the complaint must be about the port list and not about the file.
        QTest::newRow("provision --port ,") << QStringList{"provision", "FILE", "--all", "--port", ","} << QByteArray("--port names no port");
        QTest::newRow("--port '' after the command") << QStringList{"info", "--port", ""} << QByteArray("--port needs a value");
        // The message lists the rates that are accepted and quotes the one given. The next row
        // checks the same with the option after the command and joined by an equals sign.
        QTest::newRow("--baud off the rate list") << QStringList{"--baud", "1234", "info"}
                                                  << QByteArray("--baud takes one of 2400, 4800, 9600, 14400, 19200, not \"1234\"");
        QTest::newRow("--baud after the command") << QStringList{"info", "--baud=115200"} << QByteArray("--baud takes one of");
        // A near miss gets a suggestion, also when two letters are swapped, but the command is not
        // run in its place: the exit code stays 2.
        QTest::newRow("mistyped command") << QStringList{"raed"} << QByteArray("unknown command \"raed\"; did you mean \"read\"?");
        QTest::newRow("mistyped, swapped letters") << QStringList{"porvision"} << QByteArray("did you mean \"provision\"?");
        QTest::newRow("mistyped help topic") << QStringList{"help", "wirte"} << QByteArray("did you mean \"write\"?");
        // The line end in the message pins the end of the error line, so any "did you mean" after
        // the quoted word fails the row. It can match because the test adds the line end back
        // before searching.
        QTest::newRow("nothing like it: no guess") << QStringList{"zzzzzz"} << QByteArray("unknown command \"zzzzzz\"\n");
        QTest::newRow("mistyped parameter") << QStringList{"get", "Baudrat"} << QByteArray("did you mean \"Baudrate\"?");
        QTest::newRow("set: not a number") << QStringList{"set", "Language", "three"} << QByteArray("Language takes a whole number");
        // Convert is a table with several slots, so one value cannot set it. The error has to
        // point to write, which takes the table from a file.
        QTest::newRow("set: a table") << QStringList{"set", "Convert", "1"} << QByteArray("set it with write FILE");
        // Like --log: a trace that would stay empty is refused before the port opens.
        QTest::newRow("--trace in no folder") << QStringList{"--trace", "/no-such-folder/reader.trace", "info"}
                                              << QByteArray("Cannot write the trace /no-such-folder/reader.trace: ");
        QTest::newRow("--trace a folder") << QStringList{"--trace", ".", "info"} << QByteArray("Cannot write the trace .: ");
        // /dev/full can be opened, but every write to it fails for lack of space. Opening the
        // trace file is therefore not enough to pass this row; the failure to write has to be
        // noticed before the reader is used.
        QTest::newRow("--trace onto a full disk") << QStringList{"--trace", "/dev/full", "read"}
                                                  << QByteArray("Cannot write the trace /dev/full: No space left on device");
    }
    void usageErrorsAreOneLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, message);
        // init() left the reader erased, and on an erased reader an unwanted erase would leave no
        // mark. Random contents make sure that one shows in the comparison below.
        QVERIFY(m_sim.commandOk(loadCommand(randomRegisters(9))));
        // Empties the simulator's record of what it heard, so that the bare OK at the end of the
        // test means this run sent it nothing.
        QVERIFY(m_sim.commandOk(QStringLiteral("clear-heard")));
        const QByteArray before = m_sim.registers();
        // A good --port comes first on every command line. Rows that give an empty --port of their
        // own must still be refused rather than fall back on this one.
        const CliResult r = CliProcess::run(QStringList{"--port", m_sim.portPath()} + arguments, 30000, env());
        QVERIFY2(r.exitCode == 2, qPrintable(r.describe()));
        const QList<QByteArray> lines = r.errLines();
        // errLines() drops the line ends, so one is added back for the row whose message ends in
        // it. Exactly two lines are allowed: the error itself, then the pointer to the help.
        QVERIFY2(lines.size() == 2 && lines[0].startsWith("brix-cli: ") && (lines[0] + '\n').contains(message),
                 r.err.constData());
        QVERIFY2(lines[1].startsWith("see brix-cli --help"), r.err.constData());
        QCOMPARE(m_sim.registers(), before); // stdin is no terminal: nothing is erased unasked
        QCOMPARE(m_sim.command(QStringLiteral("heard")), QStringLiteral("OK")); // not even a poll
    }

    void globalOptionsAfterTheCommand_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("out");
        // Register 209 is set to 0x06 by the test, and get prints it as two hexadecimal digits and
        // a line end. The rows differ in where the global options stand and in how a value is
        // attached to them.
        QTest::newRow("get REG --port X -q") << QStringList{"get", "209", "--port", "PORT", "-q"} << QByteArray("06\n");
        QTest::newRow("get REG -q --port=X --baud") << QStringList{"get", "-q", "209", "--port=PORT", "--baud", "19200"}
                                                << QByteArray("06\n");
        QTest::newRow("split: --port before, -q after") << QStringList{"--port", "PORT", "get", "209", "-q"}
                                                       << QByteArray("06\n");
        // After "--" an argument that looks like an option is the command's.
        QTest::newRow("-- then text") << QStringList{"--port", "PORT", "set", "-q", "--", "Prefix", "--x"} << QByteArray();
    }
    void globalOptionsAfterTheCommand()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, out);
        QVERIFY(m_sim.setRegister(209, 0x06));
        // This replaces PORT inside an argument too, which the row with --port=PORT needs; an
        // anchored pattern as in exitCodes() would miss it. The search is case-sensitive, so the
        // option name --port is left alone.
        arguments.replaceInStrings(QStringLiteral("PORT"), m_sim.portPath());
        const CliResult r = CliProcess::run(arguments, 30000, env());
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        QCOMPARE(r.out, out);
        QVERIFY2(r.err.isEmpty(), r.err.constData()); // -q was taken wherever it stood
        if (arguments.contains(QStringLiteral("--x"))) {
            const CliResult get = cli({"get", "Prefix"});
            QCOMPARE(get.out, QByteArray("--x\n"));
        }
    }

    void versionAndHelpCommand()
    {
        const CliResult version = CliProcess::run({"--version"}, 10000, env());
        QCOMPARE(version.exitCode, 0);
        // The whole output must be the name and three numbers with dots between them on one line,
        // so a script can split it without looking for anything else.
        QVERIFY2(QRegularExpression(QStringLiteral("^brix-cli \\d+\\.\\d+\\.\\d+\n$")).match(QString::fromLatin1(version.out)).hasMatch(),
                 version.out.constData());
        const CliResult help = CliProcess::run({"help", "provision"}, 10000, env());
        const CliResult dashHelp = CliProcess::run({"provision", "--help"}, 10000, env());
        QVERIFY(help.exitCode == 0 && !help.out.isEmpty());
        // Both spellings must give the same text byte for byte, for one command and for the
        // general help, so neither can drift from the other.
        QCOMPARE(help.out, dashHelp.out);
        QCOMPARE(CliProcess::run({"help"}, 10000, env()).out, CliProcess::run({"--help"}, 10000, env()).out);
    }

    // An empty ngLine marks the row that succeeds; there -q must leave stderr completely empty. In
    // the other rows the failure must still be reported under -q.
    void quietKeepsFailures_data()
    {
        QTest::addColumn<QStringList>("simFlags");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("ngLine");
        QTest::newRow("write refused") << QStringList{"--fault", "n05"} << QStringList{"write", "FILE"}
                                       << QByteArray("SetPrefix NG");
        QTest::newRow("read --no-quick") << QStringList{"--fault", "n05"} << QStringList{"--no-quick", "read"}
                                         << QByteArray("NG");
        QTest::newRow("test-eeprom") << QStringList{"--fault", "n05"} << QStringList{"test-eeprom", "--yes"}
                                     << QByteArray("Test EEPROM NG");
        QTest::newRow("success") << QStringList{} << QStringList{"get", "5"} << QByteArray();
    }
    void quietKeepsFailures()
    {
        QFETCH(QStringList, simFlags);
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, ngLine);
        SimReaderProcess sim;
        QVERIFY2(sim.start(simFlags << "--no-pace"), qPrintable(sim.errorString()));
        QVERIFY(writeFile(path("quiet.txt"), changedConfiguration()));
        arguments.replaceInStrings(QRegularExpression(QStringLiteral("^FILE$")), path("quiet.txt"));
        const CliResult r = CliProcess::run(QStringList{"-q", "--port", sim.portPath()} + arguments, 60000, env());
        if (ngLine.isEmpty()) {
            QVERIFY2(r.exitCode == 0 && r.err.isEmpty(), qPrintable(r.describe()));
            return;
        }
        QVERIFY2(r.exitCode == 1 && hasLine(r, ngLine), qPrintable(r.describe()));
        // Under -q a line may stay if it reports a failure or is not a step line. For example
        // "Step 20.50 - GetCardInfo OK" would fail here, while the same step ending in NG would
        // pass.
        for (const QByteArray &line : r.errLines())
            QVERIFY2(line.contains(" NG") || !line.contains("Step "), line.constData()); // no step lines
    }

    void portForms_data()
    {
        QTest::addColumn<QString>("port");
        QTest::newRow("device path") << QStringLiteral("PATH");
        QTest::newRow("COM7") << QStringLiteral("COM7");
        QTest::newRow("com7, lower case") << QStringLiteral("com7");
        // LISTED stands for the text that ports prints for this reader, so a user can copy a whole
        // line of the list into --port.
        QTest::newRow("COM7 (pts/N), as listed") << QStringLiteral("LISTED");
    }
    void portForms()
    {
        QFETCH(QString, port);
        // Pins the port list to this one reader under the name COM7, so the listing does not
        // depend on the serial ports of the machine.
        const QString pinned = QStringLiteral("COM7=") + m_sim.portPath();
        const CliResult ports = CliProcess::run({"ports"}, 10000, env(pinned));
        // mid(5) cuts the leading "/dev/" from the path: /dev/pts/3 gives "COM7 (pts/3)". The
        // check below compares whole lines, so a longer entry that merely contains this text does
        // not count.
        const QString listed = QStringLiteral("COM7 (%1)").arg(m_sim.portPath().mid(5));
        QVERIFY2(QString::fromLocal8Bit(ports.out).split(QLatin1Char('\n')).contains(listed), ports.out.constData());
        if (port == QLatin1String("PATH"))
            port = m_sim.portPath();
        else if (port == QLatin1String("LISTED"))
            port = listed;
        // A value that an erased reader would not return, so the 5A read below proves that the
        // name led to this reader and this register.
        QVERIFY(m_sim.setRegister(209, 0x5A));
        const CliResult r = CliProcess::run({"--port", port, "get", "209"}, 10000, env(pinned));
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        QCOMPARE(r.out, QByteArray("5A\n"));
    }

    void stdoutCarriesDataOnly()
    {
        // Random contents make the dump comparison meaningful, because with an erased reader bytes
        // in the wrong order would look the same.
        const QByteArray registers = randomRegisters(7);
        QVERIFY(m_sim.commandOk(loadCommand(registers)));

        const CliResult dump = cli({"--color=never", "dump"});
        QCOMPARE(dump.exitCode, 0);
        QCOMPARE(dump.out, hexDump(registers));
        const CliResult get = cli({"get", "300"});
        QCOMPARE(get.out, registers.mid(300, 1).toHex().toUpper() + '\n');
        // 0x12C is 256 + 44 = 300, the register just read in decimal. Register numbers are
        // accepted in both forms, and set reports nothing on stdout.
        const CliResult set = cli({"set", "0x12C", "0xA5"});
        QVERIFY(set.exitCode == 0 && set.out.isEmpty());
        QCOMPARE(m_sim.registerValue(300), 0xA5);
        QCOMPARE(cli({"version"}).out, QByteArray("ROM-K4410,V1.02R002\n"));
        QCOMPARE(cli({"poll"}).out, QByteArray("Brix7,Dual Reader\n"));

        // read is compared with Default.ini further down, and an erased reader is the one that
        // reads as the defaults. The random registers loaded above would not.
        QVERIFY(m_sim.commandOk(loadCommand(kErased)));
        const CliResult read = cli({"--color=never", "read"});
        QCOMPARE(read.exitCode, 0);
        QVERIFY(read.out.startsWith("[General]\r\nFileVersion=1.1\r\n"));
        // Only "[General]" and key=value lines: no progress line slipped into the data.
        const QList<QByteArray> lines = read.out.split('\n');
        // Starts at 1 to pass over the [General] line and stops one short of the end, because the
        // split leaves an empty piece after the last line end. The " - " it rejects is the
        // separator of a progress line's stamp.
        for (qsizetype i = 1; i < lines.size() - 1; ++i)
            QVERIFY2(lines[i].contains('=') && !lines[i].contains(" - "), lines[i].constData());
        QCOMPARE(canonical(read.out), canonical(readFile(QFINDTESTDATA("../../data/Default.ini"))));

        // Every stderr line of a run is a progress line with its time stamp.
        for (const CliResult *r : {&dump, &read}) {
            // Without this the loop below would pass for a run that printed no progress at all.
            QVERIFY(!r->errLines().isEmpty());
            for (const QByteArray &line : r->errLines())
                QVERIFY2(kStamp.match(QString::fromLocal8Bit(line)).hasMatch(), line.constData());
        }
        QVERIFY(hasLine(read, "Step 20.50 - GetCardInfo OK"));
    }

    // NO_COLOR counts only for auto; an explicit always wins over it. The child's stderr is a pipe
    // in these runs, which is why auto gives no colour even with NO_COLOR unset.
    void colours_data()
    {
        QTest::addColumn<QString>("colorOption");
        QTest::addColumn<bool>("noColorSet");
        QTest::addColumn<bool>("coloured");
        QTest::newRow("never") << QStringLiteral("--color=never") << false << false;
        QTest::newRow("auto, stderr a pipe") << QStringLiteral("--color=auto") << false << false;
        QTest::newRow("auto, NO_COLOR") << QStringLiteral("--color=auto") << true << false;
        QTest::newRow("always, NO_COLOR") << QStringLiteral("--color=always") << true << true;
        QTest::newRow("always") << QStringLiteral("--color=always") << false << true;
    }
    void colours()
    {
        QFETCH(QString, colorOption);
        QFETCH(bool, noColorSet);
        QFETCH(bool, coloured);
        // A reader whose version reply has no comma: OK lines, then an NG line.
        SimReaderProcess sim;
        // The missing comma makes read fail at GetVersion after some steps went well, so one run
        // yields both kinds of line to check.
        QVERIFY2(sim.start({"--no-pace", "--version", "ROM-K4410"}), qPrintable(sim.errorString()));
        QProcessEnvironment e = env();
        if (noColorSet)
            e.insert(QStringLiteral("NO_COLOR"), QStringLiteral("1"));
        const CliResult r = CliProcess::run({colorOption, "--port", sim.portPath(), "read"}, 30000, e);
        QCOMPARE(r.exitCode, 1);
        if (!coloured) {
            QVERIFY2(!r.err.contains('\033'), r.err.constData());
            return;
        }
        int ok = 0, ng = 0;
        for (const QByteArray &line : r.errLines()) {
            const QString text = QString::fromLocal8Bit(line);
            // The stamp must match from the very first character, so the colour may start only
            // after it. A script can then cut the time off a coloured line just as off a plain
            // one.
            QVERIFY2(kStamp.match(text).hasMatch(), line.constData()); // the stamp itself stays plain
            const QString message = text.mid(11);
            if (message.contains(QLatin1String(" OK"))) {
                // OK messages are blue (34) and NG messages red (31), each closed by a reset so
                // the colour does not run on into the next line. Lines of neither kind must hold
                // no escape at all.
                QVERIFY2(message.startsWith(QLatin1String("\033[34m")) && message.endsWith(QLatin1String("\033[0m")),
                         line.constData());
                ++ok;
            } else if (message.contains(QLatin1String(" NG"))) {
                QVERIFY2(message.startsWith(QLatin1String("\033[31m")) && message.endsWith(QLatin1String("\033[0m")),
                         line.constData());
                ++ng;
            } else {
                QVERIFY2(!message.contains(QLatin1Char('\033')), line.constData());
            }
        }
        // Makes sure the loop really saw coloured lines. Exactly one NG is expected, since the
        // read ends at the step that fails.
        QVERIFY(ok >= 1);
        QCOMPARE(ng, 1);
    }

    void writeThenReadRoundTrip()
    {
        // Read before anything is written, because the expected text further down is built from
        // the changed file together with what the erased reader reported.
        const CliResult blank = cli({"-q", "read"});
        QCOMPARE(blank.exitCode, 0);
        QVERIFY(writeFile(path("changed.txt"), changedConfiguration()));

        const CliResult write = cli({"--color=never", "write", path("changed.txt")});
        QVERIFY2(write.exitCode == 0, qPrintable(write.describe()));
        QVERIFY(hasLine(write, "SetCardInfo OK"));
        QVERIFY(write.out.isEmpty());

        const QByteArray expected = canonical(changedConfiguration(), blank.out);
        // The first mode is the ordinary quick read, as --color=never changes nothing in the data.
        // The second reads register by register. Both must give the same configuration.
        for (const QString &mode : {QStringLiteral("--color=never"), QStringLiteral("--no-quick")}) {
            const CliResult read = cli({mode, "read"});
            QVERIFY2(read.exitCode == 0, qPrintable(read.describe()));
            QCOMPARE(canonical(read.out), expected);
        }
        // With -o the configuration goes into the file and stdout stays empty, so the two ways of
        // saving cannot be mixed up in a script.
        const CliResult saved = cli({"read", "-o", path("saved.txt")});
        QCOMPARE(saved.exitCode, 0);
        QVERIFY(saved.out.isEmpty());
        QCOMPARE(canonical(readFile(path("saved.txt"))), expected);
    }

    // The reader is erased, so its side of each line shows what an erased register stands for,
    // such as 19200 for the rate. Each difference is one line with the key, the reader's value and
    // the file's value.
    void diffNamesEachKey_data()
    {
        QTest::addColumn<QByteArray>("fileLine");
        QTest::addColumn<QString>("difference");
        QTest::newRow("number") << QByteArray("Baudrate=9600") << QStringLiteral("Baudrate: reader 19200, file 9600");
        QTest::newRow("switch") << QByteArray("BuzzerEnabled=False")
                                << QStringLiteral("BuzzerEnabled: reader True, file False");
        // The hexadecimal form stands for three bytes: 41 is A, 0D is CR and 09 is TAB. The
        // difference is shown under Prefix, with the control characters spelled out so that they
        // cannot upset a terminal.
        QTest::newRow("control characters by name")
            << QByteArray("PrefixHex=410D09") << QStringLiteral("Prefix: reader \"\", file \"A<CR><TAB>\"");
        QTest::newRow("indexed filter") << QByteArray("Filter_Length(3)=5")
                                        << QStringLiteral("Filter_Length(3): reader 14, file 5");
        // The file pads the ID with blanks to 14 columns, and the difference shows it without
        // them. The tag [1K ] is reported as type 1.
        QTest::newRow("convert entry")
            << QByteArray("Convert(2)=+[1K ],04A3B2C1      ,OPEN")
            << QStringLiteral("Convert(2): reader (empty), file type 1 ID 04A3B2C1 output \"OPEN\"");
    }
    void diffNamesEachKey()
    {
        QFETCH(QByteArray, fileLine);
        QFETCH(QString, difference);
        QVERIFY(writeFile(path("diff.txt"), crlf({"[General]", fileLine})));
        const CliResult r = cli({"-q", "diff", path("diff.txt")});
        // Code 1 tells a script that there are differences, and 0 that there are none. The exact
        // comparison below also shows that keys missing from the file are not reported, although
        // the reader has values for them.
        QVERIFY2(r.exitCode == 1, qPrintable(r.describe()));
        QCOMPARE(QString::fromLocal8Bit(r.out), difference + QLatin1Char('\n'));
        QCOMPARE(m_sim.writes(), QList<int>{}); // diff only reads
    }

    void diffOfSavedConfigurationIsEmpty()
    {
        QVERIFY(writeFile(path("changed.txt"), changedConfiguration()));
        QCOMPARE(cli({"-q", "write", path("changed.txt")}).exitCode, 0);
        QCOMPARE(cli({"-q", "read", "-o", path("saved.txt")}).exitCode, 0);
        // Both the file that was written and the one read back must agree with the reader: the
        // first shows that write stored everything, the second that read loses nothing.
        for (const char *file : {"saved.txt", "changed.txt"}) {
            const CliResult r = cli({"-q", "diff", path(file)});
            QVERIFY2(r.exitCode == 0, qPrintable(QString::fromLatin1(file) + ": " + QString::fromLocal8Bit(r.out)));
            QVERIFY(r.out.isEmpty());
        }
    }

    // What read saves goes back through diff and write without a register
    // changing: a table with a gap, an entry of a type byte the tool does
    // not know, and one with a byte after its ID, read either way.
    void readFileGoesBackUnchanged_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("quick") << QStringLiteral("--color=never");
        QTest::newRow("register by register") << QStringLiteral("--no-quick");
    }
    void readFileGoesBackUnchanged()
    {
        QFETCH(QString, mode);
        QByteArray image = kErased;
        // The filters as the tool normalises them, so writing every value
        // (--no-quick) has nothing of its own to change there.
        for (qint32 i = 0; i < RegisterCodecs::FilterCount; ++i) {
            // Each filter takes two neighbouring registers, first the start position and then the
            // length. Start 1 with the full length is the form that a write of every value leaves
            // unchanged.
            image[RegisterCodecs::filterRegister(i)] = 1;
            image[RegisterCodecs::filterRegister(i) + 1] = char(RegisterCodecs::filterMaximum(i));
        }
        // Slot 1 erased; 2 a Mifare 1K entry; 3 type 0x07; 4 type 1 with a byte after its ID.
        image.replace(8, 24, QByteArray::fromHex("0104A3B2C1000000" "0711223344556677" "010A0B0C0D000001"));
        // Output texts start at register 256 with 16 bytes for each slot, so slot 2 begins at 256
        // + 16, and 0xFF ends a shorter text. Each replacement is as long as what it replaces,
        // which keeps the image at 512 bytes.
        image.replace(256 + 16, 5, QByteArray("OPEN\xFF"));
        image.replace(256 + 32, 6, QByteArray("seven\xFF"));
        image.replace(256 + 48, 5, QByteArray("tail\xFF"));
        QVERIFY(m_sim.commandOk(loadCommand(image)) && m_sim.clearWrites());

        QCOMPARE(cli({mode, "-q", "read", "-o", path("read.txt")}).exitCode, 0);
        const QByteArray saved = readFile(path("read.txt"));
        // ConvertCount is the number of slots in use, 3, and not the highest slot, 4. A ConvertRaw
        // line follows just the two entries whose bytes the ordinary line cannot express; slot 2
        // needs none.
        QVERIFY2(saved.contains("\r\nConvertCount=3\r\nConvert(2)=+[1K ],04A3B2C1      ,OPEN\r\n"
                                "Convert(3)=-[?? ],              ,seven\r\nConvertRaw(3)=0711223344556677\r\n"
                                "Convert(4)=+[1K ],0A0B0C0D      ,tail\r\nConvertRaw(4)=010A0B0C0D000001\r\n"),
                 saved.constData());
        const CliResult diff = cli({mode, "-q", "diff", path("read.txt")});
        QVERIFY2(diff.exitCode == 0 && diff.out.isEmpty(), qPrintable(diff.describe() + diff.out));
        const CliResult write = cli({mode, "write", path("read.txt")});
        // Register by register every value may be written again, so the test relies on the report
        // and on the unchanged image. The write log is compared in quick mode alone.
        QVERIFY2(write.exitCode == 0 && hasLine(write, "Changed nothing"), qPrintable(write.describe()));
        QCOMPARE(m_sim.registers(), image);
        if (mode != QLatin1String("--no-quick"))
            QCOMPARE(m_sim.writes(), QList<int>{217}); // the leading-zeros flag is always written

        // A file of before, without the raw bytes, writes what it says and says so.
        QByteArray older = saved;
        // Takes the raw bytes of slot 3 away and keeps those of slot 4, so slot 3 is the one entry
        // whose stored bytes the file no longer describes.
        older.replace("ConvertRaw(3)=0711223344556677\r\n", "");
        QVERIFY(writeFile(path("older.txt"), older));
        const CliResult rewrite = cli({mode, "write", path("older.txt")});
        QVERIFY2(rewrite.exitCode == 0
                     && hasLine(rewrite, "Changed Convert(3): type 240 ID  bytes 0711223344556677 output \"seven\" "
                                         "-> type 240 ID  output \"seven\""),
                 qPrintable(rewrite.describe()));
        QCOMPARE(m_sim.registers().mid(16, 8), QByteArray::fromHex("F000000000000000"));
    }

    void valuesAreCheckedBeforeTheReaderIsTouched_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("byte too big") << QByteArray("Language=300") << 1 << QByteArray("Language=300");
        QTest::newRow("negative") << QByteArray("Language=-1") << 1 << QByteArray("Language=-1");
        // The setting has two bits and holds 0 to 3, so 7 is refused even though it would fit in a
        // byte.
        QTest::newRow("two bits") << QByteArray("TagFrequency=7") << 1 << QByteArray("TagFrequency=7");
        QTest::newRow("delimiter 256") << QByteArray("Delimiter=256") << 1 << QByteArray("Delimiter=256");
        // The file's reader names the line; what it refuses the record never holds.
        QTest::newRow("ID too long") << QByteArray("Convert(3)=+[1K ],0123456789ABCDE,X") << 1
                                     << QByteArray(":3: Convert(3)=+[1K ],0123456789ABCDE,X: card ID has 15 "
                                                   "digits, 8 expected");
        QTest::newRow("ID too short: not zero-filled") << QByteArray("Convert(1)=+[1K ],04A3B2,X") << 1
                                                       << QByteArray(":3: Convert(1)=+[1K ],04A3B2,X: card ID "
                                                                     "has 6 digits, 8 expected");
        QTest::newRow("unknown card tag") << QByteArray("Convert(1)=+[ZZ ],04A3B2C1,X") << 1
                                          << QByteArray("unknown card tag \"[ZZ ]\"");
        // 4294967296 is 2^32, which becomes 0 when cut to 32 bits, and 0 fits the register. The
        // check has to be made on the full number to catch it.
        QTest::newRow("2^32: not wrapped to 0") << QByteArray("Language=4294967296") << 1
                                                << QByteArray(":3: Language=4294967296: out of range, the "
                                                              "register holds 0-255");
        QTest::newRow("exponent") << QByteArray("Delimiter=1e10") << 1
                                  << QByteArray(":3: Delimiter=1e10: not a whole number");
        QTest::newRow("beyond 64 bits") << QByteArray("Filter_Start(2)=99999999999999999999") << 1
                                        << QByteArray(":3: Filter_Start(2)=99999999999999999999: too large");
        // The text has 17 letters and the reader holds 16. It must be refused, since writing the
        // first 16 would store a prefix nobody asked for.
        QTest::newRow("prefix of 17 bytes: not cut") << QByteArray("Prefix=ABCDEFGHIJKLMNOPQ") << 1
                                                     << QByteArray(":3: Prefix=ABCDEFGHIJKLMNOPQ: 17 bytes, the "
                                                                   "reader holds at most 16");
        // The bytes are 41 00 42, an A and a B with a zero byte between them. The hexadecimal form
        // can express that, but the reader's text cannot hold it.
        QTest::newRow("NUL inside a text") << QByteArray("PostfixHex=410042") << 1
                                           << QByteArray(":3: PostfixHex=410042: holds a NUL byte");
        QTest::newRow("output of 17 bytes") << QByteArray("Convert(2)=+[1K ],04A3B2C1,seventeen-bytes-X") << 1
                                            << QByteArray("output: 17 bytes, the reader holds at most 16");
        // Each kind of value read one strict way; "FILE:LINE: KEY=VALUE: reason".
        const QByteArray notNumber = ": not a whole number; use decimal digits, or 0x and hexadecimal digits";
        QTest::newRow("a word for a number") << QByteArray("Language=abc") << 1
                                             << QByteArray(":3: Language=abc" + notNumber);
        QTest::newRow("no number") << QByteArray("Language=") << 1
                                   << QByteArray(":3: Language=: no value; use decimal digits, or 0x and hexadecimal "
                                                 "digits");
        QTest::newRow("a number then text") << QByteArray("Language=3abc") << 1 << QByteArray(":3: Language=3abc" + notNumber);
        QTest::newRow("a fraction") << QByteArray("Language=2.5") << 1 << QByteArray(":3: Language=2.5" + notNumber);
        QTest::newRow("a typo in a switch") << QByteArray("KeyboardOutput=Ture") << 1
                                            << QByteArray(":3: KeyboardOutput=Ture: not a switch value; use True or "
                                                          "False (yes or no, on or off, 1 or 0)");
        QTest::newRow("not a hexadecimal digit") << QByteArray("PrefixHex=4G42") << 1
                                                 << QByteArray(":3: PrefixHex=4G42: \"G\" is not a hexadecimal digit");
        QTest::newRow("an odd digit") << QByteArray("PrefixHex=414") << 1
                                      << QByteArray(":3: PrefixHex=414: an odd digit at position 3; each byte takes "
                                                    "two hexadecimal digits");
        // The message also says what the reader would make of the value, Start 1 and Length 8, so
        // the user can see which numbers fit an ID of 8 digits.
        QTest::newRow("a length past the ID") << QByteArray("Filter_Length(1)=300") << 1
                                              << QByteArray(":3: Filter_Length(1)=300: outside the ID's 8 digits; the "
                                                            "reader would take Start 1, Length 8");
        QTest::newRow("start 0") << QByteArray("Filter_Start(1)=0") << 1
                                 << QByteArray(":3: Filter_Start(1)=0: outside the ID's 8 digits");
        QTest::newRow("start -5") << QByteArray("Filter_Start(1)=-5") << 1
                                  << QByteArray(":3: Filter_Start(1)=-5: outside the ID's 8 digits");
        QTest::newRow("a rate the register has no code for") << QByteArray("Baudrate=12345") << 1
                                                             << QByteArray(":3: Baudrate=12345: the reader stores only");
        // Read as set reads them; the row's message names what was written.
        QTest::newRow("hexadecimal, as set takes it") << QByteArray("Language=0x3") << 0 << QByteArray("SetLanguage OK");
        QTest::newRow("blanks around a number") << QByteArray("Language= 3 ") << 0 << QByteArray("SetLanguage OK");
        // The value fits the register but is none of the choices the tool knows. It is written all
        // the same, with a notice, unlike the values above that do not fit.
        QTest::newRow("not offered: written") << QByteArray("Language=9") << 0 << QByteArray("Language not found!");
        QTest::newRow("unknown key") << QByteArray("Languag=3") << 0 << QByteArray("unknown key \"Languag\"");
        QTest::newRow("ignored slot") << QByteArray("Convert(17)=+[1K ],04A3B2C1,X") << 0
                                      << QByteArray(":3: Convert(17) ignored");
        QTest::newRow("a repeated key") << QByteArray("prefix=AB") << 0
                                        << QByteArray(":3: prefix repeated (first on line 2)");
    }
    void valuesAreCheckedBeforeTheReaderIsTouched()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, message);
        QVERIFY(writeFile(path("values.txt"), crlf({"[General]", "Prefix=AB", line})));
        const CliResult r = cli({"--color=never", "write", path("values.txt")});
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(hasLine(r, message), qPrintable(r.describe()));
        // Prefix=AB stands before the bad line, so a tool that wrote while reading the file would
        // have stored it already. An empty log shows that the whole file is checked first; when
        // the file is good, register 160 holds the first letter of the prefix.
        if (exitCode != 0)
            QCOMPARE(m_sim.writes(), QList<int>{}); // not even the prefix
        else
            QCOMPARE(m_sim.registerValue(160), int('A'));
        // Two rows expect this message, one with 0x3 and one with blanks around the 3. Both must
        // store the same number in register 210.
        if (message == "SetLanguage OK")
            QCOMPARE(m_sim.registerValue(210), 3);
    }

    // These files are damaged as a whole rather than in one value. ConvertCount plays a large part
    // in it: it must agree with the number of Convert lines of slots 1 to 16, which reveals a file
    // that was cut short.
    void badFilesChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("message");
        const QByteArray entries = crlf({"Convert(1)=+[1K ],04A3B2C1      ,ONE", "Convert(2)=-[EM ],123456789A    ,TWO"});
        QTest::newRow("cut inside its convert table")
            << crlf({"[General]", "Prefix=AB", "ConvertCount=3"}) + entries
            << QByteArray(":3: ConvertCount=3: the file holds 2 Convert lines of slots 1-16, so it was cut short");
        QTest::newRow("row short of fields") << crlf({"[General]", "Prefix=AB", "Convert(1)=+[1K ],04A3B2C1"})
                                             << QByteArray(":3: Convert(1)=+[1K ],04A3B2C1: fewer fields than a "
                                                           "row has (type, ID, output)");
        QTest::newRow("overlong line") << crlf({"[General]", "Prefix=AB", "OnRemove=" + QByteArray(300, 'x')})
                                       << QByteArray(":3: longer than 256 bytes");
        // Lines end with CR LF, so the lone line feed does not end the prefix line, and
        // PrefixHex=4142 becomes part of the text. The message shows the swallowed line feed as
        // <LF>.
        QTest::newRow("a lost CR: the next line swallowed")
            << QByteArray("[General]\r\nPrefix=A\nPrefixHex=4142\r\n")
            << QByteArray(":2: Prefix=A<LF>PrefixHex=4142: holds a line feed, and no PrefixHex line follows to confirm "
                          "it: a line end was probably lost in an edit; end every line with CR LF");
        QTest::newRow("the two forms of a text disagree")
            << crlf({"[General]", "Prefix=A", "PrefixHex=4142"})
            << QByteArray(":2: Prefix=A: does not agree with line 3, PrefixHex=4142, which stands for \"AB\"");
        // Counting every Convert line would give 3 and seem to agree. Slot 17 does not exist, so
        // just 2 count and the file is refused.
        QTest::newRow("a slot outside 1-16 beside the count")
            << crlf({"[General]", "ConvertCount=3"}) + entries + crlf({"Convert(17)=+[1K ],04A3B2C1,X"})
            << QByteArray(":2: ConvertCount=3: the file holds 2 Convert lines of slots 1-16");
        // Here slot 0 would make up the number: two lines are present, but only the one for slot 2
        // lies in 1 to 16.
        QTest::newRow("slot 0 in place of slot 1")
            << crlf({"[General]", "ConvertCount=2", "Convert(0)=+[1K ],04A3B2C1,X",
                     "Convert(2)=-[EM ],123456789A    ,TWO"})
            << QByteArray(":2: ConvertCount=2: the file holds 1 Convert lines of slots 1-16");
        // The count is right, with three entries for ConvertCount=3, and the last line can be
        // read. The missing line end is the one sign that its output text may have lost its tail.
        QTest::newRow("cut inside its last line")
            << crlf({"[General]", "ConvertCount=3"}) + entries + "Convert(3)=+[UL ],04112233445566,UL-16"
            << QByteArray(":5: Convert(3)=+[UL ],04112233445566,UL-16: no line end after the last line, so the file may "
                          "have been cut short; if you made the file by hand, end it with a line break");
        QTest::newRow("not a settings file") << QByteArray("Dear reader,\nthis is a letter.\n")
                                             << QByteArray("has no [General] section");
        QTest::newRow("empty file") << QByteArray() << QByteArray("has no [General] section");
    }
    void badFilesChangeNothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, message);
        QVERIFY(writeFile(path("bad.txt"), content));
        // Quick and register-by-register writes must refuse the file alike and leave the write log
        // empty. diff below has to refuse it with the same message instead of comparing the part
        // it could read.
        for (const QStringList &command : {QStringList{"write"}, QStringList{"--no-quick", "write"}}) {
            const CliResult r = cli(QStringList{"--color=never"} + command + QStringList{path("bad.txt")});
            QCOMPARE(r.exitCode, 1);
            QVERIFY2(hasLine(r, message), qPrintable(r.describe()));
            QCOMPARE(m_sim.writes(), QList<int>{});
        }
        const CliResult diff = cli({"--color=never", "diff", path("bad.txt")});
        QCOMPARE(diff.exitCode, 1);
        QVERIFY2(hasLine(diff, message), qPrintable(diff.describe()));
    }

    void unknownKeyShowsUnderQuiet()
    {
        // A key holding a terminal escape is shown by name, never sent raw.
        // So is a value no choice offers, and every line read around.
        QVERIFY(writeFile(path("typo.txt"), crlf({"Baudrate=2400", "[General]", "Lang\x1b[2Juage=3", "Prefix=AB",
                                                  "Language=9", "Delimiter 2", "[General]"})));
        // The file is still written and the code is 0, because none of these lines is an error.
        // The notices must appear although -q is given, or a typo would go unnoticed.
        const CliResult r = cli({"-q", "--color=never", "write", path("typo.txt")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(hasLine(r, "typo.txt:3: unknown key \"Lang<ESC>[2Juage\" ignored"), qPrintable(r.describe()));
        for (const QByteArray &line : {QByteArray("typo.txt:1: \"Baudrate=2400\" ignored: it comes before [General]"),
                                      QByteArray("typo.txt:5: Language=9: Language not found!"),
                                      QByteArray("typo.txt:6: \"Delimiter 2\" ignored"),
                                      QByteArray("typo.txt:7: a second [General] section"),
                                      QByteArray("- Language not found!")})
            QVERIFY2(hasLine(r, line), qPrintable(r.describe()));
        QVERIFY(!r.err.contains('\x1b'));
    }

    void quickWriteOfASavedFileWritesOneRegister()
    {
        QVERIFY(writeFile(path("changed.txt"), changedConfiguration()));
        // The first write brings the reader to the state that is then saved. clearWrites() below
        // drops these writes from the log, so the final check sees nothing but the second write.
        QCOMPARE(cli({"-q", "write", path("changed.txt")}).exitCode, 0);
        QCOMPARE(cli({"-q", "read", "-o", path("saved.txt")}).exitCode, 0);
        QVERIFY(m_sim.clearWrites());
        QCOMPARE(cli({"-q", "write", path("saved.txt")}).exitCode, 0);
        QCOMPARE(m_sim.writes(), QList<int>{217}); // the leading-zeros flag is always written
    }

    void partialFileKeepsTheReadersOtherValues()
    {
        QVERIFY(writeFile(path("changed.txt"), changedConfiguration()));
        QCOMPARE(cli({"-q", "write", path("changed.txt")}).exitCode, 0);
        // The full text is kept so the test can show that one key changed and nothing else: the
        // expected result is this text with just the rate replaced.
        const CliResult before = cli({"-q", "read"});
        QVERIFY(writeFile(path("baud.txt"), crlf({"[General]", "Baudrate=2400"})));

        const CliResult diff = cli({"-q", "diff", path("baud.txt")});
        QCOMPARE(QString::fromLocal8Bit(diff.out), QStringLiteral("Baudrate: reader 9600, file 2400\n"));

        QCOMPARE(cli({"-q", "write", path("baud.txt")}).exitCode, 0);
        const CliResult after = cli({"-q", "read"});
        QVERIFY(after.out.contains("Baudrate=2400\r\n"));
        QVERIFY(after.out.contains("Prefix=[A\r\n"));
        QByteArray expected = before.out;
        expected.replace("Baudrate=9600", "Baudrate=2400");
        QCOMPARE(after.out, expected);
    }

    void dumpToFile_data()
    {
        QTest::addColumn<bool>("binary");
        QTest::newRow("binary") << true;
        QTest::newRow("hex") << false;
    }
    void dumpToFile()
    {
        QFETCH(bool, binary);
        const QByteArray registers = randomRegisters(11);
        QVERIFY(m_sim.commandOk(loadCommand(registers)));
        QStringList arguments{"dump", "-o", path("regs.bin")};
        if (binary)
            arguments << "--binary";
        const CliResult r = cli(arguments);
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        QVERIFY(r.out.isEmpty());
        // Binary output is the register image itself, 512 bytes; the other form is the same hex
        // text that dump prints. Both are compared with the simulator's registers, not with the
        // output of another run.
        QCOMPARE(readFile(path("regs.bin")), binary ? m_sim.registers() : hexDump(m_sim.registers()));
    }

    void card_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("output");
        // Type 0 stands for no card here: the test then presents none, and init() has removed
        // whatever an earlier row left. An empty field is a proper answer, so the code is 0.
        QTest::newRow("no card") << 0 << QString() << 0 << QByteArray("no card\n");
        QTest::newRow("Mifare 1K") << 1 << QStringLiteral("04A3B2C1") << 0
                                   << QByteArray("type: 1 (Mifare 1K)\nid: 04A3B2C1\n");
        QTest::newRow("EM125K") << 5 << QStringLiteral("123456789A") << 0
                                << QByteArray("type: 5 (EM125K)\nid: 123456789A\n");
        // The type is still printed, so the user learns what the reader reported, but there is no
        // id line and the code is 1. The output is compared in full, so an extra line would fail
        // the row.
        QTest::newRow("unknown type") << 7 << QStringLiteral("1234") << 1 << QByteArray("type: 7 (unknown)\n");
    }
    void card()
    {
        QFETCH(int, type);
        QFETCH(QString, id);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, output);
        if (type)
            QVERIFY(m_sim.presentCard(type, id));
        const CliResult r = cli({"card"});
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.describe()));
        QCOMPARE(r.out, output);
    }

    void testEeprom_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("lastLines");
        QTest::newRow("passes") << QString() << 0 << QByteArray("Check EEPROM OK|Test EEPROM OK");
        QTest::newRow("N05") << QStringLiteral("n05") << 1
                             << QByteArray("Write 0xA5 to EEPROM 0~15 byte NG|Test EEPROM NG");
    }
    void testEeprom()
    {
        QFETCH(QString, fault);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, lastLines);
        // init() leaves the reader erased, which is also how a passed test leaves it. Starting
        // from random contents makes the final comparison prove that the registers were really
        // written.
        QVERIFY(m_sim.commandOk(loadCommand(randomRegisters(3))));
        if (!fault.isEmpty())
            QVERIFY(m_sim.setFault(fault));
        const CliResult r = cli({"--color=never", "test-eeprom", "--yes"}, 60000);
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.describe()));
        QList<QByteArray> tail;
        // Takes the last two lines without their stamps and joins them with "|", the form used in
        // the lastLines column.
        for (const QByteArray &line : r.errLines().mid(r.errLines().size() - 2))
            tail << line.mid(11);
        QCOMPARE(tail.join('|'), lastLines);
        if (exitCode == 0)
            QCOMPARE(m_sim.registers(), kErased);
    }

    void interruptedEepromTestFinishesItsBlock()
    {
        // Paced and each answer late, so Ctrl-C lands inside a block.
        SimReaderProcess sim;
        // --no-pace is left out on purpose here. With the pacing and the delay a block lasts long
        // enough for the signal to arrive while one is being written.
        QVERIFY2(sim.start({"--fault", "delay=5"}), qPrintable(sim.errorString()));
        CliProcess run;
        run.setEnvironment(env());
        run.start({"--color=never", "--port", sim.portPath(), "test-eeprom", "--yes"});
        // Waiting for the second block's report means that the test is well under way when the
        // signal is sent, with blocks still to come.
        QVERIFY2(run.waitForStderr("Write 0xA5 to EEPROM 16~31 byte OK", 30000), qPrintable(run.result().describe()));
        run.sendSignal(SIGINT);
        const CliResult r = run.wait(30000);
        QVERIFY2(r.finished && r.exitCode == 130, qPrintable(r.describe()));
        const QList<QByteArray> lines = r.errLines();
        QVERIFY2(lines.size() >= 3, qPrintable(r.describe()));
        // The order matters: first the cancellation, then the test's own result, and the notice of
        // the interruption at the very end.
        QCOMPARE(lines[lines.size() - 3].mid(11), QByteArray("Cancel"));
        QCOMPARE(lines[lines.size() - 2].mid(11), QByteArray("Test EEPROM NG"));
        QVERIFY2(lines.last().contains("test-eeprom interrupted"), qPrintable(r.describe()));
        QVERIFY2(!r.err.contains("Port is Close"), qPrintable(r.describe()));
        // Whole blocks only: the last one begun was written to its end.
        QCOMPARE(sim.writes().size() % 16, 0);
    }

    void readerAtAnotherRate()
    {
        SimReaderProcess sim;
        QVERIFY2(sim.start({"--no-pace", "--baud", "9600"}), qPrintable(sim.errorString()));
        const CliResult r = CliProcess::run({"--port", sim.portPath(), "read"}, 30000, env());
        // The port opened but nothing answered at the default 19200 baud, which is code 3 and not
        // 4. The message names the port and the rate and suggests a scan.
        QVERIFY2(r.finished && r.exitCode == 3, qPrintable(r.describe()));
        QVERIFY2(hasLine(r, "no reader answered on " + sim.portPath().toLocal8Bit()
                                + " at 19200 baud; try `brix-cli scan`"),
                 qPrintable(r.describe()));
        QVERIFY(r.out.isEmpty());
        // The same reader answers once the rate is given, which shows that the failure above came
        // from the rate and nothing else.
        const CliResult right = CliProcess::run({"-q", "--port", sim.portPath(), "--baud", "9600", "get", "5"}, 30000, env());
        QVERIFY2(right.exitCode == 0, qPrintable(right.describe()));
    }

    // In content, an empty value means the Default.ini from the data folder. The row for an empty
    // file therefore uses a single line end, since an empty array would select the real file
    // instead.
    void defaults_data()
    {
        QTest::addColumn<bool>("fileBeside");
        QTest::addColumn<QByteArray>("content"); // of the file beside the program
        QTest::newRow("Default.ini beside the program") << true << QByteArray();
        QTest::newRow("no Default.ini") << false << QByteArray();
        QTest::newRow("an empty Default.ini") << true << QByteArray("\r\n");
        QTest::newRow("a Default.ini without [General]") << true << QByteArray("Baudrate=2400\r\nLanguage=1\r\n");
    }
    void defaults()
    {
        QFETCH(bool, fileBeside);
        QFETCH(QByteArray, content);
        // The program also looks in the data folder it was built with. If a Default.ini is
        // installed there, a run without one beside the program would still find it, so the row
        // cannot be tested.
        if (!fileBeside && QFileInfo::exists(QStringLiteral(BRIX_DATA_DIR "/Default.ini")))
            QSKIP("an installed Default.ini is found instead");
        // A copy of the program in a folder of its own, with or without the file.
        QTemporaryDir programDir;
        const QString program = programDir.filePath(QStringLiteral("brix-cli"));
        QVERIFY(QFile::copy(CliProcess::cliPath(), program));
        const QString beside = programDir.filePath(QStringLiteral("Default.ini"));
        if (fileBeside && content.isEmpty())
            QVERIFY(QFile::copy(QFINDTESTDATA("../../data/Default.ini"), beside));
        else if (fileBeside)
            QVERIFY(writeFile(beside, content));
        // Gives the reader settings that differ from the defaults, so that both results can be
        // told apart: defaults written, or nothing touched.
        QVERIFY(writeFile(path("changed.txt"), changedConfiguration()));
        QCOMPARE(cli({"-q", "write", path("changed.txt")}).exitCode, 0);
        const QByteArray changed = m_sim.registers();
        QVERIFY(m_sim.clearWrites());

        // CliProcess::run() starts the program from cliPath(), so running the copy takes an object
        // of its own with setProgram().
        CliProcess run;
        run.setProgram(program);
        run.setEnvironment(env());
        run.start({"--color=never", "--port", m_sim.portPath(), "defaults", "--yes"});
        const CliResult r = run.wait(30000);
        // Any row without a usable file must fail before the first write: no success line, an
        // empty log and the changed settings still in place.
        if (!fileBeside || !content.isEmpty()) {
            QVERIFY2(r.exitCode == 1 && hasLine(r, "Open Brix7 Default Info From File NG!"), qPrintable(r.describe()));
            QVERIFY2(!hasLine(r, "Write Default Info OK"), qPrintable(r.describe()));
            QCOMPARE(m_sim.writes(), QList<int>{});
            QCOMPARE(m_sim.registers(), changed);
            return;
        }
        QVERIFY2(r.exitCode == 0 && hasLine(r, "Write Default Info OK"), qPrintable(r.describe()));
        QCOMPARE(canonical(cli({"-q", "read"}).out), canonical(readFile(QFINDTESTDATA("../../data/Default.ini"))));
    }

    void interruptEndsPromptly()
    {
        // Each answer 100 ms late: a register-by-register read runs for many seconds.
        QVERIFY(m_sim.setFault(QStringLiteral("delay=100")));
        CliProcess run;
        run.setEnvironment(env());
        run.start(QStringList{"--color=never", "--port", m_sim.portPath(), "--no-quick", "read"});
        // Waits for a step of the read itself, so the signal arrives during the work and not while
        // the program is still starting.
        QVERIFY2(run.waitForStderr("GetPrefix...", 10000), qPrintable(run.result().describe()));
        run.sendSignal(SIGINT);
        // Taken right after the signal, so the 2000 ms below measure the reaction to Ctrl-C and
        // not the time the run had already taken.
        const qint64 signalledAt = run.elapsedMs();
        const CliResult r = run.wait(10000);
        QVERIFY2(r.finished && !r.crashed, qPrintable(r.describe()));
        QCOMPARE(r.exitCode, 130);
        QVERIFY2(r.elapsedMs - signalledAt < 2000, qPrintable(r.describe()));
        QVERIFY(hasLine(r, "interrupted"));
        QVERIFY2(r.out.isEmpty(), "an interrupted read prints no configuration");

        // The port was left in order: the reader answers the next run.
        QVERIFY(m_sim.setFault(QStringLiteral("delay=0"), false));
        QVERIFY(m_sim.setRegister(209, 0x06));
        const CliResult next = cli({"get", "209"});
        QVERIFY2(next.exitCode == 0, qPrintable(next.describe()));
        QCOMPARE(next.out, QByteArray("06\n"));
    }

    void watchEndsOnItsEvent_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("exitCode");
        // Ctrl-C is how watch ends, but it is still an interruption to a script.
        QTest::newRow("Ctrl-C") << QStringLiteral("interrupt") << 130;
        QTest::newRow("the reader unplugged") << QStringLiteral("unplug") << 1;
        QTest::newRow("a write to stdout fails") << QStringLiteral("stdout") << 1;
    }
    void watchEndsOnItsEvent()
    {
        QFETCH(QString, event);
        QFETCH(int, exitCode);
        SimReaderProcess sim; // of its own: one row unplugs it
        QVERIFY2(sim.start({"--no-pace"}), qPrintable(sim.errorString()));
        // This row sends no event of its own: stdout goes to /dev/full, and printing the card is
        // what must end the run.
        const bool bFailingOut = event == QLatin1String("stdout");
        CliProcess run;
        run.setEnvironment(env());
        if (bFailingOut)
            run.setStandardOutputFile(QStringLiteral("/dev/full"));
        run.start({"--color=never", "--port", sim.portPath(), "watch"});
        // The card must not be presented before watch is ready, so the test waits for its first
        // message.
        QVERIFY2(run.waitForStderr("Watching", 10000), qPrintable(run.result().describe()));
        // A card read is printed (and, to a full device, fails).
        QVERIFY(sim.presentCard(1, QStringLiteral("12345678")));
        // The reader ends a card number with CR and LF, which watch shows by name. Line ends are
        // taken out before the search because they may fall inside that text. The macro runs the
        // event loop while it waits, which lets the output arrive.
        if (!bFailingOut)
            QTRY_VERIFY_WITH_TIMEOUT(run.result().out.replace('\n', "").contains("12345678<CR><LF>"), 5000);
        if (event == QLatin1String("interrupt"))
            run.sendSignal(SIGINT);
        else if (event == QLatin1String("unplug"))
            sim.kill();
        // Nothing else would end it: the wait's deadline is the failure.
        const CliResult r = run.wait(15000);
        QVERIFY2(r.finished && !r.crashed, qPrintable(r.describe()));
        QCOMPARE(r.exitCode, exitCode);
        // This holds for Ctrl-C too: the code is 130, but unlike an interrupted read it prints no
        // notice, because stopping watch that way is normal.
        QVERIFY2(!hasLine(r, "interrupted"), qPrintable(r.describe()));
        if (bFailingOut)
            QVERIFY2(r.err.contains("Write to standard output NG"), qPrintable(r.describe()));
        if (event == QLatin1String("unplug")) // the port's closing said why before the end
            QVERIFY2(r.err.contains(" is removed and closed"), qPrintable(r.describe()));
        // The last check needs a reader that is still there and a port released by Ctrl-C, so the
        // other two rows stop here.
        if (event != QLatin1String("interrupt"))
            return;

        // The port was left in order: the reader answers the next run.
        QVERIFY(sim.setRegister(209, 0x06));
        const CliResult next = CliProcess::run({"--port", sim.portPath(), "get", "209"}, 30000, env());
        QVERIFY2(next.exitCode == 0, qPrintable(next.describe()));
        QCOMPARE(next.out, QByteArray("06\n"));
    }

    void scanFindsTheReader()
    {
        QVERIFY(m_sim.setRegister(209, 0x07));
        // Limits the scan to one port with a fixed name, so the result does not depend on the
        // machine and the output can be compared in full.
        const QString ports = QStringLiteral("COM1=") + m_sim.portPath();
        const CliResult scan = CliProcess::run({"--color=never", "scan"}, 60000, env(ports));
        QVERIFY2(scan.exitCode == 0, qPrintable(scan.describe()));
        // The reader's version reply ROM-K4410,V1.02R002 appears split at the comma into serial
        // and version. The port is shown by its listed name, with the device path on a line of its
        // own.
        QCOMPARE(QString::fromLocal8Bit(scan.out),
                 QStringLiteral("port: COM1\nbaud: 19200\nproduct: Brix7\nserial: ROM-K4410\nversion: V1.02R002\n"
                                "device: %1\n")
                     .arg(m_sim.portPath()));
        QVERIFY2(hasLine(scan, "Scan COM1"), qPrintable(scan.describe()));

        // Without --port a command scans first, then runs.
        const CliResult get = CliProcess::run({"get", "209"}, 60000, env(ports));
        QVERIFY2(get.exitCode == 0, qPrintable(get.describe()));
        QCOMPARE(get.out, QByteArray("07\n"));
        QVERIFY2(hasLine(get, "Scan COM1"), qPrintable(get.describe()));
    }

    void demoUsesItsOwnReader()
    {
        // There is no --port and no port list here, so what answers must come from --demo itself.
        // Its settings must read as the defaults, like an erased reader's.
        const CliResult scan = CliProcess::run({"--demo", "scan"}, 60000, env());
        QVERIFY2(scan.exitCode == 0, qPrintable(scan.describe()));
        QVERIFY2(scan.out.contains("product: Brix7\n"), scan.out.constData());
        const CliResult read = CliProcess::run({"--demo", "-q", "read"}, 60000, env());
        QVERIFY2(read.exitCode == 0, qPrintable(read.describe()));
        QCOMPARE(canonical(read.out), canonical(readFile(QFINDTESTDATA("../../data/Default.ini"))));
    }

    void scanWithoutReaderExitsThree()
    {
        SimReaderProcess silent;
        QVERIFY2(silent.start({"--no-pace", "--fault", "silent"}), qPrintable(silent.errorString()));
        const QString ports = QStringLiteral("COM1=") + silent.portPath();
        // A store of its own: a port remembered by an earlier scan is tried
        // first, and its pseudo-terminal may now belong to another test's reader.
        QTemporaryDir config;
        // read is given no port, so it has to scan first and must fail like scan itself, with code
        // 3 and nothing on stdout.
        for (const QStringList &arguments : {QStringList{"scan"}, QStringList{"read"}}) {
            const CliResult r = CliProcess::run(arguments, 90000, cliEnvironment(ports, config.path()));
            QVERIFY2(r.finished && r.exitCode == 3, qPrintable(r.describe()));
            QVERIFY2(hasLine(r, "Missing Device"), qPrintable(r.describe()));
            QVERIFY(r.out.isEmpty());
        }
    }
};

// Runs the tests with a QCoreApplication, so no display is needed, while the event loop that the
// child processes and their timers depend on is still there.
QTEST_GUILESS_MAIN(tst_Cli)
#include "tst_cli.moc"
