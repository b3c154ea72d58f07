// SPDX-License-Identifier: Apache-2.0
// What brix-cli keeps of the readers it changes: the --log JSON Lines
// records with their changes, the change lines on stderr, the --backup
// files saved before a write (and that a backup that cannot be saved
// writes nothing), and restore of a dump --binary image.
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "CliFixtures.h"
#include "CliProcess.h"
#include "SimReaderProcess.h"
#include "reader/RegisterCodecs.h"

using namespace clifixture;

namespace {

// A 512-byte register image with each byte 0xFF. Tests load it into the readers, and it is also
// the base for images of 511 and 513 bytes. It explains the old values expected below: an erased
// Language register reads as 255.
const QByteArray kErased(512, '\xFF');

/// Registers no parameter lives in: a restore must leave them as they are.
const QList<int> kUnowned{129, 135, 138, 154, 216, 220, 234, 255};

// Parses each line on its own and keeps just those that hold a JSON object. The empty piece after
// the last newline and a torn line are dropped silently, so the size of the list counts whole
// records, not lines.
QList<QJsonObject> records(const QByteArray &log)
{
    QList<QJsonObject> list;
    for (const QByteArray &line : log.split('\n')) {
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject())
            list << doc.object();
    }
    return list;
}

// Returns the first entry of the record's "changes" array with this key. Without a match the
// result is an empty object, whose values read as empty strings, so a comparison with an expected
// value fails normally.
QJsonObject change(const QJsonObject &record, const QString &key)
{
    for (const QJsonValue &c : record.value("changes").toArray())
        if (c.toObject().value("key").toString() == key)
            return c.toObject();
    return {};
}

// A folder that does not exist gives an empty list, so this also serves to check that no backup
// was made.
QStringList backups(const QString &folder) { return QDir(folder).entryList({"*.txt"}, QDir::Files); }

} // namespace

// The three simulated readers start once and serve all tests; init() gives each test erased
// registers, an empty write list, and no log or backups. Other files in m_files stay between
// tests: changed.txt is written once and shared, while tests that use image.bin write it
// themselves.
class tst_CliAudit : public QObject
{
    Q_OBJECT
private:
    QString path(const QString &name) const { return m_files.filePath(name); }
    QProcessEnvironment env() const
    {
        // Maps the simulators' ports to fixed names by index, as in COM1=<port of
        // m_sims[0]>:COM2=<port of m_sims[1]>. A test that runs on COM2 must therefore inspect
        // m_sims[1].
        QStringList ports;
        for (size_t i = 0; i < std::size(m_sims); ++i)
            ports << QStringLiteral("COM%1=%2").arg(i + 1).arg(m_sims[i].portPath());
        return cliEnvironment(ports.join(':'), m_config.path());
    }
    CliResult cli(const QStringList &arguments) { return CliProcess::run(arguments, 60000, env()); }
    /// The configuration of COMn, as read prints it.
    QByteArray readBack(int n)
    {
        const CliResult r = cli({"--port", QStringLiteral("COM%1").arg(n), "read"});
        // A failed read yields an empty array, whatever it had printed.
        return r.exitCode == 0 ? r.out : QByteArray();
    }

    QTemporaryDir m_config;
    QTemporaryDir m_files;
    SimReaderProcess m_sims[3];

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid() && m_files.isValid());
        for (SimReaderProcess &sim : m_sims)
            QVERIFY2(sim.start({"--no-pace"}), qPrintable(sim.errorString()));
        QVERIFY(writeFile(path("changed.txt"), changedConfiguration()));
    }
    void init()
    {
        // The write list is cleared after the load, so that writes() afterwards tells what the
        // test's own commands wrote.
        for (SimReaderProcess &sim : m_sims)
            QVERIFY(sim.commandOk(loadCommand(kErased)) && sim.clearWrites());
        // The tests count records and backup files exactly, so leftovers of an earlier test would
        // break them.
        QDir(path("backups")).removeRecursively();
        QFile::remove(path("audit.log"));
    }

    void writeRecordsItsChangesAndItsBackup()
    {
        const QByteArray before = readBack(1);
        const QStringList args{"--color=never", "--port", "COM1", "--log", path("audit.log"), "--backup",
                               path("backups"), "write", path("changed.txt")};
        CliResult r = cli(args);
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        QVERIFY2(hasLine(r, " - Changed Language: 255 -> 2") && hasLine(r, " - Changed Prefix: \"\" -> \"[A<CR>\"")
                     && hasLine(r, " - Changed Convert(1): (empty) -> type 1 ID 04A3B2C1 output \"OPEN,DOOR\""),
                 r.err.constData());

        const QList<QJsonObject> log = records(readFile(path("audit.log")));
        QCOMPARE(log.size(), 1);
        const QJsonObject w = log[0];
        QCOMPARE(w.value("command").toString(), QStringLiteral("write"));
        QCOMPARE(w.value("port").toString(), QStringLiteral("COM1"));
        // The record keeps both the name given to --port and the device path it stands for.
        QCOMPARE(w.value("device").toString(), m_sims[0].portPath());
        QVERIFY(w.value("port_identity").isObject());
        QCOMPARE(w.value("serial").toString(), QStringLiteral("ROM-K4410"));
        QCOMPARE(w.value("version").toString(), QStringLiteral("V1.02R002"));
        QCOMPARE(w.value("product").toString(), QStringLiteral("Brix7"));
        QCOMPARE(w.value("result").toString(), QStringLiteral("OK"));
        // The parsed time is UTC only if the text carries a UTC mark such as a trailing Z. Text
        // that does not parse gives an invalid QDateTime with local time, so it fails here too.
        QVERIFY(QDateTime::fromString(w.value("time").toString(), Qt::ISODateWithMs).timeSpec() == Qt::UTC);
        // Compares the whole object: old and new are strings even for numbers, and no further key
        // may appear.
        QCOMPARE(change(w, "Language"), (QJsonObject{{"key", "Language"}, {"old", "255"}, {"new", "2"}}));

        // The backup is the reader as it was: writing it back restores it.
        QCOMPARE(backups(path("backups")).size(), 1);
        QCOMPARE(w.value("backup").toString(), QDir(path("backups")).filePath(backups(path("backups"))[0]));
        QVERIFY(backups(path("backups"))[0].startsWith("Brix7-ROM-K4410-pts_"));
        QCOMPARE(canonical(readFile(w.value("backup").toString())), canonical(before));

        // The same file again changes nothing, and says so.
        r = cli(args);
        QVERIFY2(r.exitCode == 0 && hasLine(r, " - Changed nothing"), qPrintable(r.describe()));
        // The second run appends to the log, and it saves a backup although it changes nothing;
        // hence two records and two files.
        const QList<QJsonObject> again = records(readFile(path("audit.log")));
        QVERIFY(again.size() == 2 && again[1].value("changes").toArray().isEmpty());
        QCOMPARE(backups(path("backups")).size(), 2);

        // w is still the first run's record, so this writes the backup taken before any change.
        // The second backup already holds the changed configuration.
        r = cli({"--port", "COM1", "write", w.value("backup").toString()});
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        QCOMPARE(readBack(1), before);
    }

    void nothingTouchedWithoutLogOrBackup_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("message");
        QTest::newRow("log is a folder") << QStringList{"--log", "."} << "is a directory";
        QTest::newRow("log in no folder") << QStringList{"--log", "none/audit.log"} << "cannot open the log";
        QTest::newRow("backup is a file") << QStringList{"--backup", "changed.txt"} << "is a file";
        QTest::newRow("backup under a file") << QStringList{"--backup", "changed.txt/b"} << "cannot create";
    }
    void nothingTouchedWithoutLogOrBackup()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, message);
        QStringList args{"--port", "COM1"};
        // Arguments starting with '-' pass unchanged; the others become paths in the temporary
        // folder, so "." is that folder itself and "changed.txt/b" lies below a regular file.
        for (const QString &o : options)
            args << (o.startsWith('-') ? o : path(o));
        // restore is given a settings text, not an image, yet must fail with the message about the
        // log or backup: those options are checked before the image is judged.
        const QList<QStringList> commands{{"write", path("changed.txt")}, {"restore", path("changed.txt")},
                                          {"defaults", "--yes"}};
        for (const QStringList &command : commands) {
            const CliResult r = cli(args + command);
            QVERIFY2(r.exitCode == 2 && r.err.contains(message.toLocal8Bit()), qPrintable(r.describe()));
        }
        QCOMPARE(m_sims[0].writes(), QList<int>{});
        // A log path in a missing folder must not create that folder.
        QVERIFY(!QFileInfo::exists(path("none")));
    }

    void provisionRecordsEachReaderBesideATornLine()
    {
        // A run killed mid-record left half a line; the next ones start anew.
        const QByteArray torn = "{\"time\":\"2026-01-02T03:04:05.678Z\",\"comm";
        QVERIFY(writeFile(path("audit.log"), torn));
        CliProcess info;
        info.setEnvironment(env());
        // Runs info on COM3 without waiting for it, so that it and the provision below may append
        // to the same log at the same time. It is waited for only after provision ends.
        info.start({"--port", "COM3", "--log", path("audit.log"), "info"});
        const CliResult r = cli({"--color=never", "--port", "COM1,COM2", "--log", path("audit.log"), "--backup",
                                 path("backups"), "provision", path("changed.txt"), "--all"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        QVERIFY2(info.wait(60000).exitCode == 0, qPrintable(info.result().describe()));
        for (const char *port : {"COM1", "COM2"})
            QVERIFY2(hasLine(r, QByteArray(port) + ": Changed Language: 255 -> 2"), r.err.constData());

        const QByteArray text = readFile(path("audit.log"));
        // The torn text stays as it was and is closed with a newline. records() skips it, which
        // leaves three records: one from info and one for each provisioned reader.
        QVERIFY2(text.startsWith(torn + '\n'), text.constData());
        const QList<QJsonObject> log = records(text);
        QCOMPARE(log.size(), 3);
        QStringList ports;
        for (const QJsonObject &o : log) {
            ports << o.value("port").toString();
            // The info record is not held to the checks on changes and backup.
            if (o.value("command").toString() == QLatin1String("info"))
                continue;
            QCOMPARE(o.value("result").toString(), QStringLiteral("OK"));
            QCOMPARE(change(o, "Baudrate").value("new").toString(), QStringLiteral("9600"));
            QVERIFY(QFileInfo::exists(o.value("backup").toString()));
        }
        // The order of the records depends on which run finishes first, so only the set of ports
        // is compared.
        ports.sort();
        QCOMPARE(ports, (QStringList{"COM1", "COM2", "COM3"}));
        QCOMPARE(backups(path("backups")).size(), 2);
    }

    void restoreWritesOnlyTheConfiguration()
    {
        QVERIFY(cli({"--port", "COM1", "write", path("changed.txt")}).exitCode == 0);
        CliResult r = cli({"--port", "COM1", "dump", "--binary", "-o", path("image.bin")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        // Bytes no parameter owns differ between the image and the reader.
        QByteArray image = readFile(path("image.bin"));
        // The unowned registers hold 0x11 in the image and 0x22 in the reader. A restore that
        // copied all 512 bytes would leave 0x11 there.
        QByteArray target = kErased;
        for (int reg : kUnowned) {
            image[reg] = '\x11';
            target[reg] = '\x22';
        }
        QVERIFY(writeFile(path("image.bin"), image));
        // Replaces the erased registers loaded by init(), then clears the write list again so that
        // it covers the restore alone.
        QVERIFY(m_sims[1].commandOk(loadCommand(target)) && m_sims[1].clearWrites());

        r = cli({"--port", "COM2", "--log", path("audit.log"), "--backup", path("backups"), "restore",
                 path("image.bin")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        QCOMPARE(readBack(2), readBack(1));
        // Checks the writes as well as the final values below: writing 0x22 over 0x22 would leave
        // the values right but still touch a register that is not a parameter.
        for (int reg : m_sims[1].writes())
            QVERIFY2(!kUnowned.contains(reg), qPrintable(QString::number(reg)));
        const QByteArray after = m_sims[1].registers();
        for (int reg : kUnowned)
            QCOMPARE(after[reg], '\x22');
        const QList<QJsonObject> log = records(readFile(path("audit.log")));
        QVERIFY(log.size() == 1 && log[0].value("command").toString() == QLatin1String("restore"));
        QCOMPARE(log[0].value("file").toString(), path("image.bin"));
        QCOMPARE(change(log[0], "Delimiter").value("new").toString(), QStringLiteral("2"));
        QCOMPARE(backups(path("backups")).size(), 1);
    }

    void restoreRefusesWritingNothing_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("empty") << QByteArray() << QByteArray("holds 0 bytes");
        QTest::newRow("511 bytes") << kErased.left(511) << QByteArray("holds 511 bytes");
        QTest::newRow("513 bytes") << kErased + 'x' << QByteArray("holds more than 512 bytes");
        QByteArray nul = kErased;
        // Three bytes replace three, so the image keeps its 512 bytes and passes the size check;
        // only the prefix can be refused. The explicit length is needed because a QByteArray built
        // from the bare literal would end at the NUL, after "A".
        nul.replace(RegisterCodecs::RegPrefix, 3, QByteArray("A\0B", 3));
        QTest::newRow("NUL inside the prefix") << nul << QByteArray("Prefix: holds a NUL byte");
    }
    void restoreRefusesWritingNothing()
    {
        QFETCH(QByteArray, image);
        QFETCH(QByteArray, message);
        QVERIFY(writeFile(path("image.bin"), image));
        const CliResult r = cli({"--port", "COM1", "--backup", path("backups"), "restore", path("image.bin")});
        // The missing first letter lets the text match both "Nothing" and "nothing". A refused
        // image exits with 1, whereas an unusable log or backup option exits with 2.
        QVERIFY2(r.exitCode == 1 && r.err.contains(message) && r.err.contains("othing was written"),
                 qPrintable(r.describe()));
        QCOMPARE(m_sims[0].writes(), QList<int>{});
        // No backup file may exist either: the image is refused before one is saved.
        QCOMPARE(backups(path("backups")), QStringList{});
    }
};

// Runs the tests under a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(tst_CliAudit)
#include "tst_cli_audit.moc"
