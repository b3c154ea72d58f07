// SPDX-License-Identifier: Apache-2.0
// Where brix-cli puts its data: -o onto every kind of file-system node,
// standard output that cannot be written, and the --json documents.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/sysmacros.h>
#include <fcntl.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QtTest>

#include "CliFixtures.h"
#include "CliProcess.h"
#include "SimReaderProcess.h"

using namespace clifixture;

namespace {

/// A listening Unix socket at path, closed with the object.
struct UnixSocket {
    // Creates a socket, binds it to the path, which makes the node appear in the file system, and
    // starts listening. The && chain stops at the first failing call, so ok is true only if all
    // three succeeded; the caller checks it before using the node.
    explicit UnixSocket(const QByteArray &path) : fd(::socket(AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // The path has to fit in sun_path: qstrncpy copies at most the size less one byte and
        // always terminates the string.
        qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
        ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0;
    }
    // Closing does not unlink the node; it stays in the temporary folder until that is removed.
    ~UnixSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // Negative when the socket could not be created, in which case neither bind nor close is
    // tried.
    int fd;
    bool ok = false;
};

} // namespace

// All tests share one simulated reader, started in initTestCase, and Qt Test runs the slots in the
// order they are declared. outputTargets has to come first: it compares with m_read and m_dump,
// which describe the registers loaded at the start, while later tests write to the reader or load
// other registers.
class tst_CliOutput : public QObject
{
    Q_OBJECT
private:
    QString path(const QString &name) const { return m_files.filePath(name); }
    QProcessEnvironment env() const { return cliEnvironment(QString(), m_config.path()); }
    // Returns a new list on each call, so callers can append the command and its options with <<
    // without affecting one another. Colour is off so that the tests can match plain text and
    // treat an escape character as part of a status line.
    QStringList port() const { return {"--color=never", "--port", m_sim.portPath()}; }
    // Fits only the two commands outputTargets runs: anything other than read is answered with the
    // dump.
    QByteArray expected(const QString &command) const { return command == QLatin1String("read") ? m_read : m_dump; }

    QTemporaryDir m_config;
    QTemporaryDir m_files;
    SimReaderProcess m_sim;
    // Taken from brix-cli's own standard output, so comparing with it shows that -o delivers the
    // same bytes, not that those bytes are right.
    QByteArray m_read; ///< what read prints for the reader
    // Built from the simulator's registers instead of a run of brix-cli, so it checks the content
    // of a dump as well.
    QByteArray m_dump; ///< what dump prints

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid() && m_files.isValid());
        QVERIFY2(m_sim.start({"--no-pace"}), qPrintable(m_sim.errorString()));
        QVERIFY(m_sim.commandOk(loadCommand(randomRegisters(5))));
        const CliResult read = CliProcess::run(port() << "read", 30000, env());
        QVERIFY2(read.exitCode == 0, qPrintable(read.describe()));
        m_read = read.out;
        m_dump = hexDump(m_sim.registers());
    }

    // Two commands times ten kinds of target make 20 rows.
    void outputTargets_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("command");
        for (const char *command : {"read", "dump"})
            for (const char *kind : {"new file", "regular file", "symlink to a file", "fifo", "character device",
                                     "directory", "socket", "-", "missing folder", "fifo nobody reads"})
                QTest::addRow("%s: %s", command, kind) << QString::fromLatin1(kind) << QString::fromLatin1(command);
    }
    // Prepares a node of the given kind, runs the command with -o onto it, then checks three
    // groups: targets refused up front, the FIFO without a reader, and targets that must receive
    // the full output with their node type unchanged.
    void outputTargets()
    {
        QFETCH(QString, kind);
        QFETCH(QString, command);
        // The command is part of the name so that the read and dump rows do not meet: "fifo nobody
        // reads" with dump becomes fifo-nobody-readsdump. The replacement works on a copy because
        // kind is still compared below. A "new file" gets no preparation, so its path does not
        // exist before the run.
        QString target = kind == QLatin1String("-") ? kind : path(QString(kind).replace(' ', '-') + command);
        // The parent folder is deliberately not created.
        if (kind == QLatin1String("missing folder"))
            target += QStringLiteral("/out.txt");
        const QByteArray native = QFile::encodeName(target);
        // Declared at function level so that the socket is still listening while brix-cli runs.
        std::unique_ptr<UnixSocket> socket;
        int fifoReader = -1;
        if (kind == QLatin1String("regular file")) {
            QVERIFY(writeFile(target, "old"));
        } else if (kind == QLatin1String("symlink to a file")) {
            // The old content lets the check at the end tell a write through the link from a file
            // left untouched.
            QVERIFY(writeFile(target + ".real", "old"));
            QVERIFY(QFile::link(target + ".real", target));
        } else if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
            // Open for reading first, so the writer does not wait for a reader.
            fifoReader = ::open(native.constData(), O_RDONLY | O_NONBLOCK);
            QVERIFY(fifoReader >= 0);
        } else if (kind == QLatin1String("fifo nobody reads")) {
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        } else if (kind == QLatin1String("character device")) {
            // Skips this row only; the other kinds still run.
            if (::geteuid() != 0)
                QSKIP("making a device node needs root");
            QCOMPARE(::mknod(native.constData(), S_IFCHR | 0666, makedev(1, 3)), 0); // as /dev/null
        } else if (kind == QLatin1String("directory")) {
            QVERIFY(QDir().mkpath(target));
        } else if (kind == QLatin1String("socket")) {
            socket = std::make_unique<UnixSocket>(native);
            QVERIFY(socket->ok);
        }

        const CliResult r = CliProcess::run(port() << command << "-o" << target, 30000, env());
        QVERIFY2(r.finished && !r.crashed, qPrintable(r.describe()));
        struct stat st {};
        // lstat, not stat, so that a symlink is reported as itself and not as the file it points
        // to. The node is examined after the run, to see what the run left behind.
        const bool exists = ::lstat(native.constData(), &st) == 0;
        // The error must name the folder that holds the target. For the missing folder and read
        // that is missing-folderread; for a directory or a socket it is the temporary folder
        // itself.
        if (kind == QLatin1String("directory") || kind == QLatin1String("socket")
            || kind == QLatin1String("missing folder")) {
            // Refused before the reader is touched, the node left as it was.
            QVERIFY2(r.exitCode == 2 && r.err.contains(QFileInfo(target).dir().dirName().toLocal8Bit()),
                     qPrintable(r.describe()));
            QVERIFY2(!r.err.contains("Step ") && !r.err.contains("Dump"), qPrintable(r.describe()));
            // The run must not have created the missing path either.
            if (kind == QLatin1String("missing folder"))
                QVERIFY2(r.err.contains("does not exist") && !exists, qPrintable(r.describe()));
            else
                QVERIFY(exists && (S_ISDIR(st.st_mode) || S_ISSOCK(st.st_mode)));
            return;
        }
        if (kind == QLatin1String("fifo nobody reads")) {
            // Said at once, not a hang: the open does not wait for a reader.
            QVERIFY2(r.exitCode == 1 && r.err.contains("nothing is reading the FIFO"), qPrintable(r.describe()));
            QVERIFY(exists && S_ISFIFO(st.st_mode));
            return;
        }
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        if (kind == QLatin1String("-")) {
            QCOMPARE(r.out, expected(command));
            return;
        }
        // With -o onto a node, nothing of the data may leak to standard output.
        QVERIFY(r.out.isEmpty());
        QVERIFY(exists);
        if (kind == QLatin1String("fifo")) {
            QVERIFY2(S_ISFIFO(st.st_mode), "the FIFO is still a FIFO");
            // The FIFO is drained only after brix-cli has exited, so the whole output must fit in
            // the pipe's buffer; the descriptor opened before the run keeps the data alive until
            // then.
            QByteArray received(65536, '\0');
            const ssize_t n = ::read(fifoReader, received.data(), received.size());
            ::close(fifoReader);
            // A failed read returns -1, which is raised to 0 so that it never reaches left() as a
            // length.
            QCOMPARE(received.left(static_cast<int>(qMax<ssize_t>(n, 0))), expected(command));
        } else if (kind == QLatin1String("character device")) {
            // Saving to a temporary file and renaming it over the target would leave a regular
            // file here; the type and device number rule that out.
            QVERIFY2(S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3), "the device node is still the device");
        } else if (kind == QLatin1String("symlink to a file")) {
            QVERIFY2(S_ISLNK(st.st_mode), "the link is still a link");
            QCOMPARE(readFile(target + ".real"), expected(command));
        } else {
            // Left are the new file and the regular file; an exact match also shows that nothing
            // of "old" survived.
            QVERIFY(S_ISREG(st.st_mode));
            QCOMPARE(readFile(target), expected(command));
        }
    }

    void failedStdoutExitsOne_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("read") << QStringList{"read"};
        QTest::newRow("dump") << QStringList{"dump"};
        QTest::newRow("get") << QStringList{"get", "5"};
        QTest::newRow("info --json") << QStringList{"info", "--json"};
    }
    // Every write to /dev/full fails with "no space left on device", so the command can do its
    // work with the reader and still lose its output. That has to end in exit code 1 and a message
    // on stderr.
    void failedStdoutExitsOne()
    {
        QFETCH(QStringList, arguments);
        CliProcess run;
        run.setEnvironment(env());
        run.setStandardOutputFile(QStringLiteral("/dev/full"));
        run.start(port() + arguments);
        const CliResult r = run.wait(30000);
        QVERIFY2(r.finished && r.exitCode == 1, qPrintable(r.describe()));
        QVERIFY2(r.err.contains("Write to standard output NG"), qPrintable(r.describe()));

        // Help needs neither a port nor a reader, yet must report the lost output through its exit
        // code too.
        CliProcess help;
        help.setStandardOutputFile(QStringLiteral("/dev/full"));
        help.start({"--help"});
        QCOMPARE(help.wait(10000).exitCode, 1);
    }

    // FILE and PORT are placeholders the test fills in, since the paths are known only at run
    // time. An empty status means that no status line may appear.
    void statusLineOnATerminal_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("status");
        QTest::newRow("read") << QStringList{"read"} << QByteArray("Read ");
        QTest::newRow("read, register by register") << QStringList{"--no-quick", "read"} << QByteArray("Read ");
        QTest::newRow("write, register by register") << QStringList{"--no-quick", "write", "FILE"} << QByteArray("Write ");
        QTest::newRow("defaults") << QStringList{"defaults", "--yes"} << QByteArray("Write ");
        QTest::newRow("dump") << QStringList{"dump"} << QByteArray("Dump 1024/1024 bytes");
        QTest::newRow("test-eeprom") << QStringList{"test-eeprom", "--yes"} << QByteArray("Test EEPROM 64/64 blocks");
        QTest::newRow("provision: one line per port") << QStringList{"provision", "FILE", "--all"} << QByteArray("PORT: Write ");
        QTest::newRow("-q: none") << QStringList{"-q", "--no-quick", "read"} << QByteArray();
    }
    // Runs the command twice: first with stderr on a pseudo-terminal, where the status line must
    // be drawn, then with stderr captured, where it must not.
    void statusLineOnATerminal()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, status);
        QVERIFY(writeFile(path("progress.txt"), changedConfiguration()));
        arguments.replaceInStrings(QStringLiteral("FILE"), path("progress.txt"));
        status.replace("PORT", m_sim.portPath().toLocal8Bit());
        Terminal terminal;
        QVERIFY(!terminal.slavePath().isEmpty());
        CliProcess run;
        run.setEnvironment(env());
        run.setStandardErrorFile(terminal.slavePath());
        run.start(port() + arguments);
        const CliResult r = run.wait(60000);
        // Terminal output can arrive after the process has exited, so the text is polled for up to
        // 5 s. A row without a status line has nothing to wait for and passes at once.
        QTRY_VERIFY_WITH_TIMEOUT(terminal.text().contains(status.isEmpty() ? "" : "(100%)"), 5000);
        QVERIFY2(r.exitCode == 0, terminal.text().constData());
        const QString seen = QString::fromLatin1(terminal.text());
        if (status.isEmpty()) {
            QVERIFY2(!seen.contains(QLatin1Char('\033')), qPrintable(seen));
            return;
        }
        QVERIFY2(seen.contains(QString::fromLatin1(status)), qPrintable(seen));
        // Kept below the log: right after a log line ends, the status line is
        // drawn again ...
        const QString statusStart = QRegularExpression::escape(QString::fromLatin1(status.left(status.indexOf(' ') + 1)));
        // Looks for a time-stamped log line, its line end and directly after it the first word of
        // the status, such as "Dump " from "Dump 1024/1024 bytes". The \r is optional because a
        // terminal may turn \n into \r\n.
        QVERIFY2(QRegularExpression(QStringLiteral("\\d\\d:\\d\\d:\\d\\d - [^\r\n]*\r?\n") + statusStart).match(seen).hasMatch(),
                 qPrintable(seen));
        // ... and erased before anything else is written: never a log line
        // glued to a status line.
        QVERIFY2(!QRegularExpression(QStringLiteral("%\\)[^\r]")).match(seen).hasMatch(), qPrintable(seen));

        // Not a terminal: the log lines only, no control sequences.
        const CliResult plain = CliProcess::run(port() + arguments, 60000, env());
        QVERIFY2(plain.exitCode == 0, qPrintable(plain.describe()));
        QVERIFY2(!plain.err.contains('\033') && !plain.err.contains('\r') && !plain.err.contains("(100%)"),
                 qPrintable(plain.describe()));
    }

    // The keys are listed alphabetically because QJsonObject::keys() returns them sorted.
    void jsonDocuments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("keys");
        QTest::newRow("ports") << QStringList{"ports"} << QStringLiteral("ports");
        QTest::newRow("info") << QStringList{"info"}
                              << QStringLiteral("baud,byId,byPath,path,port,product,serial,usbSerial,version");
        QTest::newRow("diff") << QStringList{"diff", "FILE"} << QStringLiteral("differences");
    }
    void jsonDocuments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, keys);
        // Starts each row from the same erased registers, so that the diff against a file that
        // sets only Language has exactly one entry.
        QVERIFY(m_sim.commandOk(loadCommand(QByteArray(512, '\xFF'))));
        QVERIFY(writeFile(path("lang.txt"), crlf({"[General]", "FileVersion=1.1", "Language=2"})));
        arguments.replaceInStrings(QStringLiteral("FILE"), path("lang.txt"));
        // + binds tighter than <<, so --json is appended after the command and its arguments. The
        // environment names the simulated port COM7, which the ports row looks for.
        const CliResult r = CliProcess::run(port() + arguments << "--json", 30000,
                                            cliEnvironment(QStringLiteral("COM7=") + m_sim.portPath(), m_config.path()));
        // diff may exit with 1 because it finds a difference here; the other commands must exit
        // with 0.
        QVERIFY2(r.exitCode == 0 || (arguments[0] == QLatin1String("diff") && r.exitCode == 1), qPrintable(r.describe()));
        QJsonParseError error;
        const QJsonObject doc = QJsonDocument::fromJson(r.out, &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, r.out.constData());
        // An exact comparison: a missing key fails, and so does an additional one. A document that
        // is not an object has no keys and fails as well.
        QCOMPARE(doc.keys().join(','), keys);
        if (arguments[0] == QLatin1String("ports")) {
            const QJsonArray ports = doc.value("ports").toArray();
            // For example, /dev/pts/3 becomes pts/3.
            const QString device = m_sim.portPath().mid(5); // without "/dev/"
            // The machine may have other ports, so one matching entry is enough, but that entry
            // must equal the expected object in full.
            QVERIFY2(std::any_of(ports.begin(), ports.end(), [&](const QJsonValue &p) {
                         // A pseudo-terminal: its path, and no identity of a unit.
                         const QJsonValue none(QJsonValue::Null);
                         return p.toObject() == QJsonObject{{"name", "COM7"}, {"device", device}, {"kind", "serial"},
                                                            {"path", m_sim.portPath()}, {"usbSerial", none},
                                                            {"byId", none}, {"byPath", none}};
                     }),
                     r.out.constData());
        } else if (arguments[0] == QLatin1String("info")) {
            QCOMPARE(doc.value("product").toString(), QStringLiteral("Brix7"));
            QCOMPARE(doc.value("baud").toInt(), 19200);
            QCOMPARE(doc.value("path").toString(), m_sim.portPath());
            // A key that is absent would give an undefined value, for which isNull() is false, so
            // the null must really be in the document.
            QVERIFY(doc.value("byId").isNull());
        } else {
            const QJsonArray differences = doc.value("differences").toArray();
            QCOMPARE(differences.size(), 1);
            QCOMPARE(differences[0].toObject().value("key").toString(), QStringLiteral("Language"));
            QCOMPARE(differences[0].toObject().value("file").toString(), QStringLiteral("2"));
        }
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_CliOutput)
#include "tst_cli_output.moc"
