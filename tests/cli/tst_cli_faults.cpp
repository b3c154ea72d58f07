// SPDX-License-Identifier: Apache-2.0
// brix-cli against a misbehaving reader (garbage, late answers, a dump that
// stops halfway, a late answer that the next run hears) and against settings
// files that are not settings files: it fails with its NG lines or a clear
// message, never reports a value it did not read, and never crashes.
#include <csignal>

#include <unistd.h>

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include "CliFixtures.h"
#include "CliProcess.h"
#include "SimReaderProcess.h"

using namespace clifixture;

namespace {

/// Either: success with the true output, or failure with the NG line.
/// NoAnswer: the first poll of --port got no answer it could read (exit 3).
enum class Outcome { Success, Failure, Either, NoAnswer };
const QByteArray kErased(512, '\xFF');

} // namespace

Q_DECLARE_METATYPE(Outcome)

class tst_CliFaults : public QObject
{
    Q_OBJECT
private:
    QString file(const QString &name) const { return m_dir.filePath(name); }
    QProcessEnvironment env() const { return cliEnvironment(QString(), file(QStringLiteral("config"))); }

    /// What brix-cli must print for `command` when it succeeds.
    QByteArray truth(const QString &command) const
    {
        if (command == QLatin1String("read"))
            return m_changedRead;
        if (command == QLatin1String("dump"))
            return hexDump(m_changedImage);
        return m_changedImage.mid(209, 1).toHex().toUpper() + '\n'; // get 209
    }

    QTemporaryDir m_dir;
    QByteArray m_changedImage; ///< registers of a reader holding changedConfiguration()
    QByteArray m_changedRead;  ///< what read prints for that reader

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(writeFile(file(QStringLiteral("changed.txt")), changedConfiguration()));
        SimReaderProcess sim;
        QVERIFY2(sim.start({"--no-pace"}), qPrintable(sim.errorString()));
        const QStringList port{"-q", "--port", sim.portPath()};
        const CliResult write = CliProcess::run(port + QStringList{"write", file(QStringLiteral("changed.txt"))}, 30000, env());
        QVERIFY2(write.exitCode == 0, qPrintable(write.describe()));
        m_changedImage = sim.registers();
        QCOMPARE(m_changedImage.size(), 512);
        QVERIFY(writeFile(file(QStringLiteral("changed.regs")), m_changedImage.toHex()));
        const CliResult read = CliProcess::run(port + QStringList{"read"}, 30000, env());
        QVERIFY2(read.exitCode == 0, qPrintable(read.describe()));
        m_changedRead = read.out;
    }

    void misbehavingReader_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("command");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QByteArray>("ngLine");
        for (const char *command : {"read", "dump", "get"}) {
            const auto row = [&](const char *name) -> QTestData & {
                return QTest::addRow("%s: %s", name, command) << QString::fromLatin1(name).section(QLatin1Char(' '), 0, 0);
            };
            const bool isDump = qstrcmp(command, "dump") == 0;
            const QString c = QString::fromLatin1(command);
            row("garbage=5") << c << Outcome::NoAnswer << QByteArray();
            // Inside the 500 ms gap every answer is taken.
            row("delay=450 (450 ms late)") << c << Outcome::Success << QByteArray();
            // Outside it the first poll times out: no reader answered there.
            row("delay=600 (600 ms late)") << c << Outcome::NoAnswer << QByteArray();
            // A dump that stops halfway fails; the read falls back to register reads.
            row("stop-dump=256") << c << (isDump ? Outcome::Failure : Outcome::Success)
                                     << QByteArray("Dump NG");
        }
    }
    void misbehavingReader()
    {
        QFETCH(QString, fault);
        QFETCH(QString, command);
        QFETCH(Outcome, outcome);
        QFETCH(QByteArray, ngLine);
        SimReaderProcess sim;
        QVERIFY2(sim.start({"--no-pace", "--registers", file(QStringLiteral("changed.regs")), "--fault", fault}),
                 qPrintable(sim.errorString()));
        QStringList arguments{"--color=never", "--port", sim.portPath(), command};
        if (command == QLatin1String("get"))
            arguments << "209";
        const CliResult r = CliProcess::run(arguments, 60000, env());
        QVERIFY2(r.finished && !r.crashed, qPrintable(r.describe()));
        if (outcome == Outcome::NoAnswer) {
            QVERIFY2(r.exitCode == 3, qPrintable(r.describe()));
            QVERIFY2(r.err.contains("no reader answered on " + sim.portPath().toLocal8Bit() + " at 19200 baud"),
                     qPrintable(r.describe()));
            QVERIFY(r.out.isEmpty());
        } else if (outcome == Outcome::Success || (outcome == Outcome::Either && r.exitCode == 0)) {
            QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
            QCOMPARE(r.out, truth(command));
        } else {
            QVERIFY2(r.exitCode == 1, qPrintable(r.describe()));
            QVERIFY2(r.err.contains(ngLine), qPrintable(r.describe()));
            QVERIFY2(r.out.isEmpty(), r.out.constData()); // nothing reported as read
        }
        if (fault.startsWith(QLatin1String("stop-dump")) && command == QLatin1String("read"))
            QVERIFY2(r.err.contains("Quick GetBrixInfo NG"), qPrintable(r.describe()));
        QCOMPARE(sim.registers(), m_changedImage); // reading never writes
    }

    /// A first run gives up on a reply (a stalled answer, or a kill in the
    /// middle of a read of a reader whose answers come 10-40 ms late); a
    /// second run on the same reader starts as soon as the first has ended.
    /// It prints exactly what the reader holds, or fails.
    void lateReplyOfAnEarlierRun_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("signal"); // 0: the first run ends by itself
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("mustSucceed");
        // Command 4 of a quick read is the version query: the first run
        // fails with GetVersion NG, and its answer comes during the second
        // run's poll. Within 900 ms it is heard and dropped; at 1.6 s the
        // second run's poll waits behind it.
        for (const char *second : {"read", "dump", "get", "info", "version", "write"}) {
            for (int stall : {520, 900})
                QTest::addRow("stall %d ms, then %s", stall, second)
                    << QStringLiteral("stall=4:%1").arg(stall) << 0 << QString::fromLatin1(second) << true;
        }
        QTest::addRow("stall 1600 ms, then read") << QStringLiteral("stall=4:1600") << 0 << QStringLiteral("read") << false;
        QTest::addRow("stall 1600 ms, then get") << QStringLiteral("stall=4:1600") << 0 << QStringLiteral("get") << false;
        for (const auto &[name, signal] : {std::pair{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGKILL", SIGKILL}}) {
            for (const char *second : {"info", "read"})
                QTest::addRow("%s in a --no-quick read, then %s", name, second)
                    << QStringLiteral("jitter=10:40") << signal << QString::fromLatin1(second) << false;
        }
        QTest::addRow("SIGKILL in a --no-quick read, then version")
            << QStringLiteral("jitter=10:40") << SIGKILL << QStringLiteral("version") << false;
    }
    void lateReplyOfAnEarlierRun()
    {
        QFETCH(QString, fault);
        QFETCH(int, signal);
        QFETCH(QString, second);
        QFETCH(bool, mustSucceed);
        const int trials = signal ? 3 : 1;
        QRandomGenerator rng(quint32(signal * 31 + second.size()));
        int exact = 0;
        for (int trial = 0; trial < trials; ++trial) {
            // A write starts from an erased reader and must leave it holding the file.
            const bool isWrite = second == QLatin1String("write");
            QStringList simArgs{"--fault", fault};
            if (!isWrite)
                simArgs << "--registers" << file(QStringLiteral("changed.regs"));
            SimReaderProcess sim;
            QVERIFY2(sim.start(simArgs), qPrintable(sim.errorString()));
            const QStringList port{"--color=never", "--port", sim.portPath()};
            CliProcess first;
            first.setEnvironment(env());
            QString label = QStringLiteral("trial %1").arg(trial);
            if (signal) {
                first.start(port + QStringList{"--no-quick", "read"});
                QVERIFY2(first.waitForStderr("GetVersion OK", 20000), qPrintable(first.result().describe()));
                const int delayMs = int(rng.bounded(400));
                label += QStringLiteral(", signal %1 ms after GetVersion OK").arg(delayMs);
                QTest::qWait(delayMs);
                first.sendSignal(signal);
                const CliResult r = first.wait(20000);
                QVERIFY2(r.finished || signal == SIGKILL, qPrintable(label + ": " + r.describe()));
            } else {
                first.start(port + QStringList{"read"});
                const CliResult r = first.wait(20000);
                QVERIFY2(r.exitCode == 1 && r.err.contains("GetVersion NG"), qPrintable(r.describe()));
            }

            QStringList arguments = port + QStringList{second};
            if (second == QLatin1String("get"))
                arguments << "209";
            if (isWrite)
                arguments << file(QStringLiteral("changed.txt"));
            const CliResult r = CliProcess::run(arguments, 30000, env());
            QVERIFY2(r.finished && !r.crashed, qPrintable(label + ": " + r.describe()));
            if (r.exitCode != 0) {
                QVERIFY2(!mustSucceed, qPrintable(label + ": " + r.describe()));
                QVERIFY2(r.out.isEmpty(), qPrintable(label + ": failed, yet printed " + QString::fromLatin1(r.out)));
                continue;
            }
            if (second == QLatin1String("info")) {
                for (const char *line : {"product: Brix7\n", "serial: ROM-K4410\n", "version: V1.02R002\n"})
                    QVERIFY2(r.out.contains(line), qPrintable(label + ": info printed\n" + QString::fromLatin1(r.out)));
            } else if (second == QLatin1String("version")) {
                QCOMPARE(r.out, QByteArray("ROM-K4410,V1.02R002\n"));
            } else if (isWrite) {
                // Checked on the reader below.
            } else {
                QVERIFY2(r.out == truth(second), qPrintable(label + ": printed\n" + QString::fromLatin1(r.out)));
            }
            QCOMPARE(sim.registers(), m_changedImage);
            ++exact;
        }
        qInfo("%d of %d second runs printed what the reader holds, the rest failed", exact, trials);
    }

    void badSettingsFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("command");
        for (const char *command : {"write", "diff"}) {
            for (const char *kind : {"directory", "unreadable", "empty", "binary", "binary around a good line",
                                     "50 MB, sparse"})
                QTest::addRow("%s: %s", kind, command) << QString::fromLatin1(kind) << QString::fromLatin1(command);
        }
    }
    void badSettingsFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, command);
        const QString path = file(QStringLiteral("bad-") + QString(kind).replace(QLatin1Char(' '), QLatin1Char('-')));
        QRandomGenerator rng(41);
        QByteArray junk(4096, '\0');
        for (char &b : junk)
            b = static_cast<char>(rng.bounded(256));
        if (kind == QLatin1String("directory")) {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == QLatin1String("unreadable")) {
            if (::geteuid() == 0)
                QSKIP("root reads every file");
            QVERIFY(writeFile(path, changedConfiguration()));
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        } else if (kind == QLatin1String("empty")) {
            QVERIFY(writeFile(path, QByteArray()));
        } else if (kind == QLatin1String("binary")) {
            QVERIFY(writeFile(path, junk));
        } else if (kind == QLatin1String("binary around a good line")) {
            QVERIFY(writeFile(path, junk + "\r\n[General]\r\nBaudrate=4800\r\n[End]\r\n" + junk));
        } else {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(50 * 1024 * 1024));
        }

        SimReaderProcess sim;
        QVERIFY2(sim.start({"--no-pace"}), qPrintable(sim.errorString()));
        const CliResult r = CliProcess::run({"--color=never", "--port", sim.portPath(), command, path}, 60000, env());
        QVERIFY2(r.finished && !r.crashed, qPrintable(r.describe()));
        QVERIFY2(r.exitCode == 0 || r.exitCode == 1, qPrintable(r.describe()));

        const bool wellFormedLine = kind == QLatin1String("binary around a good line");
        if (!wellFormedLine) {
            // A file that cannot be read, or holds no settings, is named, and
            // the reader is not touched.
            QVERIFY2(r.exitCode == 1 && r.err.contains(path.toLocal8Bit()), qPrintable(r.describe()));
            if (kind == QLatin1String("empty") || kind == QLatin1String("binary"))
                QVERIFY2(r.err.contains("has no [General] section"), qPrintable(r.describe()));
            QVERIFY2(!r.err.contains("Step "), qPrintable(r.describe()));
            QCOMPARE(sim.writes(), QList<int>{});
            return;
        }
        // What is well formed loads: only the one good line changes anything.
        QByteArray expectedRegisters = kErased;
        if (wellFormedLine && command == QLatin1String("write"))
            expectedRegisters[209] = 5; // 4800
        QCOMPARE(sim.registers(), expectedRegisters);
        if (command == QLatin1String("diff")) {
            QCOMPARE(r.exitCode, wellFormedLine ? 1 : 0);
            QCOMPARE(r.out, QByteArray(wellFormedLine ? "Baudrate: reader 19200, file 4800\n" : ""));
        } else {
            QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        }
    }
};

QTEST_GUILESS_MAIN(tst_CliFaults)
#include "tst_cli_faults.moc"
