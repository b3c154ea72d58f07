// SPDX-License-Identifier: Apache-2.0
// What brix-cli leaves behind and what it says about ports it cannot use:
// a demo that touches only its own reader and stores nothing, no stale
// pseudo-terminal opened, a file that is no terminal refused, --baud
// honoured at every port, the scan log naming each port's current device;
// and, run as another user, a service account without a writable home, the
// permission hint and the list of unopened ports, and a port another
// program holds with flock, which doctor names; and a lock file that names
// no owner, taken over once it is stale.
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "CliFixtures.h"
#include "CliProcess.h"
#include "SimReaderProcess.h"
#include "transport/PortAccess.h"

using namespace clifixture;

class tst_CliAccess : public QObject
{
    Q_OBJECT
private:
    QByteArray store(const QTemporaryDir &config) const
    {
        return readFile(config.filePath(QStringLiteral("BrixDualSetup/BrixDualSetup.conf")));
    }
    /// brix-cli as the user nobody, in a configuration folder it may write,
    /// or with env as given.
    CliResult runAsNobody(const QStringList &arguments, const QString &serialPorts = QString(),
                          std::optional<QProcessEnvironment> given = std::nullopt)
    {
        QProcess run;
        const QProcessEnvironment env = given ? *given : cliEnvironment(serialPorts, m_nobodyConfig.path());
        run.setProcessEnvironment(env);
        run.start(m_setpriv, QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups", CliProcess::cliPath(),
                                         "--color=never"} + arguments);
        CliResult r;
        r.finished = run.waitForFinished(90000);
        r.crashed = run.exitStatus() != QProcess::NormalExit;
        r.exitCode = run.exitCode();
        r.out = run.readAllStandardOutput();
        r.err = run.readAllStandardError();
        return r;
    }
    /// Why the tests as another user cannot run here; empty when they can.
    QString nobodyUnavailable() const
    {
        if (::geteuid() != 0)
            return QStringLiteral("running as another user needs root");
        if (m_setpriv.isEmpty())
            return QStringLiteral("setpriv is not installed");
        return QString();
    }

    QString m_setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    QTemporaryDir m_nobodyConfig;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_nobodyConfig.isValid());
        QVERIFY(QFile::setPermissions(m_nobodyConfig.path(), QFileDevice::ReadOther | QFileDevice::WriteOther
                                                                 | QFileDevice::ExeOther | QFileDevice::ReadOwner
                                                                 | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }

    void demoTouchesOnlyItsOwnReader_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("scan") << QStringList{"scan"};
        QTest::newRow("read") << QStringList{"read"};
        QTest::newRow("provision") << QStringList{"provision", "FILE", "--all"};
    }
    void demoTouchesOnlyItsOwnReader()
    {
        QFETCH(QStringList, arguments);
        // A port of the machine with the lowest number, as a built-in one has.
        Terminal machinePort;
        QVERIFY(!machinePort.slavePath().isEmpty());
        QTemporaryDir config;
        QVERIFY(writeFile(config.filePath(QStringLiteral("file.txt")), changedConfiguration()));
        arguments.replaceInStrings(QStringLiteral("FILE"), config.filePath(QStringLiteral("file.txt")));
        const CliResult r = CliProcess::run(QStringList{"--demo", "--color=never"} + arguments, 60000,
                                            cliEnvironment(QStringLiteral("COM1=") + machinePort.slavePath(), config.path()));
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        QVERIFY2(!hasLine(r, "Scan COM1"), qPrintable(r.describe()));
        QCOMPARE(machinePort.text(), QByteArray()); // not one probe frame
        QVERIFY2(!QFileInfo::exists(config.filePath(QStringLiteral("BrixDualSetup"))), store(config).constData());
    }

    void serviceAccountWithoutWritableHome()
    {
        if (const QString why = nobodyUnavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        SimReaderProcess first, second;
        QVERIFY2(first.start({"--no-pace", "--fault", "silent"}), qPrintable(first.errorString()));
        QVERIFY2(second.start({"--no-pace"}), qPrintable(second.errorString()));
        for (SimReaderProcess *sim : {&first, &second})
            QCOMPARE(::chmod(QFile::encodeName(sim->portPath()).constData(), 0666), 0);
        // No pinned numbers: each port needs one, and none can be stored.
        QProcessEnvironment env = cliEnvironment(first.portPath() + QLatin1Char(':') + second.portPath());
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        env.insert(QStringLiteral("HOME"), QStringLiteral("/nonexistent"));

        const CliResult ports = runAsNobody({"ports"}, QString(), env);
        QVERIFY2(ports.exitCode == 0, qPrintable(ports.describe()));
        const QList<QByteArray> listed = ports.out.split('\n');
        const auto numberOf = [&listed](const QString &path) {
            for (const QByteArray &line : listed)
                if (line.endsWith("(" + path.mid(5).toLocal8Bit() + ")"))
                    return line.left(line.indexOf(' '));
            return QByteArray();
        };
        const QByteArray firstNumber = numberOf(first.portPath()), secondNumber = numberOf(second.portPath());
        QVERIFY2(!firstNumber.isEmpty() && !secondNumber.isEmpty() && firstNumber != secondNumber, ports.out.constData());

        const CliResult scan = runAsNobody({"scan"}, QString(), env);
        QVERIFY2(scan.exitCode == 0 && scan.out.contains("product: Brix7"), qPrintable(scan.describe()));
        QVERIFY2(scan.out.contains("port: " + secondNumber), qPrintable(scan.describe()));
        QCOMPARE(scan.err.count("Cannot save port numbers"), 1);
        QVERIFY2(hasLine(scan, "for this run only"), qPrintable(scan.describe()));
    }

    void scanLogNamesTheCurrentDevice()
    {
        SimReaderProcess before, now;
        QVERIFY2(before.start({"--no-pace"}), qPrintable(before.errorString()));
        QVERIFY2(now.start({"--no-pace"}), qPrintable(now.errorString()));
        QTemporaryDir config;
        const CliResult first = CliProcess::run({"-q", "scan"}, 60000,
                                                cliEnvironment(QStringLiteral("COM7=") + before.portPath(), config.path()));
        QVERIFY2(first.exitCode == 0, qPrintable(first.describe()));
        // COM7 is another device now; the remembered port is tried first, by its new device.
        const CliResult r = CliProcess::run({"--color=never", "scan"}, 60000,
                                            cliEnvironment(QStringLiteral("COM7=") + now.portPath(), config.path()));
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        QVERIFY2(hasLine(r, "Scan COM7 (" + now.portPath().mid(5).toLocal8Bit() + "), BaudRate="), qPrintable(r.describe()));
        QVERIFY2(!r.err.contains(before.portPath().mid(5).toLocal8Bit() + ")"), qPrintable(r.describe()));
    }

    void stalePseudoTerminalIsNotOpened()
    {
        SimReaderProcess sim;
        QVERIFY2(sim.start({"--no-pace"}), qPrintable(sim.errorString()));
        QTemporaryDir config;
        // A scan through BRIX_SERIAL_PORTS stores the port and remembers it ...
        const CliResult first = CliProcess::run({"-q", "scan"}, 60000, cliEnvironment(sim.portPath(), config.path()));
        QVERIFY2(first.exitCode == 0, qPrintable(first.describe()));
        QVERIFY(store(config).contains(sim.portPath().toLatin1()));
        QVERIFY(sim.clearWrites());

        // ... a later run without it neither lists nor polls that terminal.
        const CliResult ports = CliProcess::run({"ports"}, 30000, cliEnvironment(QString(), config.path()));
        QVERIFY2(!ports.out.contains(sim.portPath().mid(5).toLatin1()), ports.out.constData());
        const CliResult scan = CliProcess::run({"--color=never", "--baud", "19200", "scan"}, 90000,
                                               cliEnvironment(QString(), config.path()));
        QVERIFY2(!scan.out.contains("product:"), qPrintable(scan.describe()));
        QVERIFY2(!hasLine(scan, "Found a reader"), qPrintable(scan.describe()));
    }

    void typedFileIsRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("/dev/null") << QStringLiteral("/dev/null");
        QTest::newRow("a regular file") << QStringLiteral("FILE");
    }
    void typedFileIsRefused()
    {
        QFETCH(QString, path);
        QTemporaryDir config;
        if (path == QLatin1String("FILE")) {
            path = config.filePath(QStringLiteral("not-a-port"));
            QVERIFY(writeFile(path, "keep"));
        }
        const CliResult r = CliProcess::run({"--color=never", "--port", path, "poll"}, 30000,
                                            cliEnvironment(QString(), config.path()));
        QVERIFY2(r.exitCode == 4 && hasLine(r, "neither a serial device nor a HID device"), qPrintable(r.describe()));
        QVERIFY2(!store(config).contains(path.toLocal8Bit()), store(config).constData());
        if (!path.startsWith(QLatin1String("/dev/")))
            QCOMPARE(readFile(path), QByteArray("keep"));
    }

    void baudIsTheOnlyRateAtEveryPort()
    {
        SimReaderProcess fast, slow;
        QVERIFY2(fast.start({"--no-pace"}), qPrintable(fast.errorString()));
        QVERIFY2(slow.start({"--no-pace", "--baud", "9600"}), qPrintable(slow.errorString()));
        QTemporaryDir config;
        const QString ports = QStringLiteral("COM1=%1:COM2=%2").arg(fast.portPath(), slow.portPath());
        // The remembered port and rate: COM1 at 19200.
        QCOMPARE(CliProcess::run({"-q", "scan"}, 60000, cliEnvironment(ports, config.path())).exitCode, 0);
        const CliResult r = CliProcess::run({"--color=never", "--baud", "9600", "scan"}, 60000,
                                            cliEnvironment(ports, config.path()));
        QVERIFY2(r.exitCode == 0 && r.out.contains("port: COM2\nbaud: 9600\n"), qPrintable(r.describe()));
        const QRegularExpression scanLine(QStringLiteral("Scan COM\\d+.*, BaudRate=(\\d+)"));
        for (const QByteArray &line : r.errLines()) {
            const auto match = scanLine.match(QString::fromLocal8Bit(line));
            if (match.hasMatch())
                QCOMPARE(match.captured(1), QStringLiteral("9600"));
        }
    }

    void permissionHint_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("hint");
        QTest::newRow("0600") << 0600 << QStringLiteral("only root can open PATH; ask an administrator to give your user access to it");
        QTest::newRow("0660, group dialout") << 0660 << QStringLiteral("add your user to the group dialout");
    }
    void permissionHint()
    {
        QFETCH(int, mode);
        QFETCH(QString, hint);
        if (const QString why = nobodyUnavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        SimReaderProcess sim;
        QVERIFY2(sim.start({"--no-pace"}), qPrintable(sim.errorString()));
        const QByteArray node = QFile::encodeName(sim.portPath());
        QCOMPARE(::chmod(node.constData(), static_cast<mode_t>(mode)), 0);
        if (mode & S_IRGRP) {
            const struct group *dialout = ::getgrnam("dialout");
            if (!dialout)
                QSKIP("no group dialout here");
            QCOMPARE(::chown(node.constData(), static_cast<uid_t>(-1), dialout->gr_gid), 0);
        }
        hint.replace(QStringLiteral("PATH"), sim.portPath());

        const CliResult named = runAsNobody({"--port", sim.portPath(), "info"});
        QVERIFY2(named.exitCode == 4 && hasLine(named, "permission denied") && hasLine(named, hint.toLocal8Bit()),
                 qPrintable(named.describe()));

        // A scan that finds nothing names each port it could not open, after
        // "Missing Device"; at every rate or at the one of --baud.
        for (const QStringList &rate : {QStringList{}, QStringList{"--baud", "19200"}}) {
            const CliResult scan = runAsNobody(QStringList{"-q"} + rate + QStringList{"scan"},
                                               QStringLiteral("COM1=") + sim.portPath());
            QVERIFY2(scan.exitCode == 3, qPrintable(scan.describe()));
            const QList<QByteArray> lines = scan.errLines();
            int missing = -1;
            for (int i = 0; i < lines.size(); ++i)
                if (lines[i].contains("Missing Device"))
                    missing = i;
            QVERIFY2(missing >= 0, qPrintable(scan.describe()));
            bool named1 = false;
            for (int i = missing + 1; i < lines.size(); ++i)
                named1 = named1 || (lines[i].contains("COM1") && lines[i].contains(hint.toLocal8Bit()));
            QVERIFY2(named1, qPrintable(scan.describe()));
        }
    }

    void portHeldWithFlockIsBusy()
    {
        SimReaderProcess sim;
        QVERIFY2(sim.start({"--no-pace"}), qPrintable(sim.errorString()));
        const QByteArray node = QFile::encodeName(sim.portPath());
        const int fd = ::open(node.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        QTemporaryDir config;
        const CliResult r = CliProcess::run({"--color=never", "--port", sim.portPath(), "info"}, 30000,
                                            cliEnvironment(QString(), config.path()));
        ::close(fd);
        QVERIFY2(r.exitCode == 4, qPrintable(r.describe()));
        QVERIFY2(hasLine(r, "busy: another program has " + node + " open"), qPrintable(r.describe()));
        QCOMPARE(sim.writes(), QList<int>{});

        // Once the other program lets go, the port is there again.
        const CliResult again = CliProcess::run({"-q", "--port", sim.portPath(), "info"}, 30000,
                                                cliEnvironment(QString(), config.path()));
        QVERIFY2(again.exitCode == 0, qPrintable(again.describe()));
    }

    /// A program killed between creating the port's lock file and writing
    /// its pid leaves the file empty. Older than a second, it names no owner
    /// and is taken over, with one warning naming it; younger, it may be a
    /// peer's lock being taken, and the port is busy.
    void ownerlessLockFile_data()
    {
        QTest::addColumn<bool>("stale");
        QTest::newRow("empty, 3 s old") << true;
        QTest::newRow("empty, fresh") << false;
    }
    void ownerlessLockFile()
    {
        QFETCH(bool, stale);
        SimReaderProcess sim;
        QVERIFY2(sim.start({"--no-pace"}), qPrintable(sim.errorString()));
        const QString lockPath = PortAccess::SerialLockPath(sim.portPath());
        QVERIFY(!lockPath.isEmpty());
        QFile lock(lockPath);
        QVERIFY2(lock.open(QIODevice::WriteOnly), qPrintable(lock.errorString()));
        if (stale)
            QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-3), QFileDevice::FileModificationTime));
        lock.close();
        // Fresh whenever brix-cli comes to open the port, however slowly it
        // starts: touched every 50 ms until it ends. (A time ahead would not
        // do: the serial library takes such a file over itself.)
        std::atomic<bool> bTouching{!stale};
        std::thread toucher([&] {
            while (bTouching) {
                ::utimensat(AT_FDCWD, QFile::encodeName(lockPath).constData(), nullptr, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        QVERIFY(sim.commandOk(QStringLiteral("clear-heard")));
        QTemporaryDir config;
        const CliResult r = CliProcess::run({"--color=never", "--port", sim.portPath(), "info"}, 30000,
                                            cliEnvironment(QString(), config.path()));
        bTouching = false;
        toucher.join();
        const bool bLeft = QFile::exists(lockPath);
        QFile::remove(lockPath); // the next terminal of this number is another test's
        const QByteArray warning = "took over the lock file " + QFile::encodeName(lockPath) + "; it named no program";
        if (stale) {
            QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
            QCOMPARE(r.err.count(warning), 1);
            QVERIFY(!bLeft); // the run's own lock went with it
            return;
        }
        QVERIFY2(r.exitCode == 4 && hasLine(r, "busy: another program has " + QFile::encodeName(sim.portPath()) + " open"),
                 qPrintable(r.describe()));
        QVERIFY2(!r.err.contains(warning), qPrintable(r.describe()));
        QVERIFY(bLeft);
        QCOMPARE(sim.command(QStringLiteral("heard")), QStringLiteral("OK"));
    }

    void doctorNamesWhoHoldsAPort()
    {
        SimReaderProcess sim;
        QVERIFY2(sim.start({"--no-pace"}), qPrintable(sim.errorString()));
        const int fd = ::open(QFile::encodeName(sim.portPath()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        QTemporaryDir config;
        const CliResult r = CliProcess::run({"doctor", "--json"}, 30000,
                                            cliEnvironment(QStringLiteral("COM7=") + sim.portPath(), config.path()));
        ::close(fd);
        QVERIFY2(r.finished && r.exitCode == 1, qPrintable(r.describe()));
        const QJsonObject doc = QJsonDocument::fromJson(r.out).object();
        QVERIFY2(doc.value("ok") == QJsonValue(false), r.out.constData());
        QMap<QString, QJsonObject> wanting;
        QStringList checks;
        // The machine's own ports may be busy too (other programs, other
        // tests): each is a finding of its own, and only ours is asked about.
        for (const QJsonValue &value : doc.value("findings").toArray()) {
            const QJsonObject finding = value.toObject();
            const QString check = finding.value("check").toString();
            if (!checks.contains(check))
                checks.append(check);
            const bool bOurs = check != QLatin1String("busy port")
                               || finding.value("found").toString().startsWith(QLatin1String("COM7 "));
            if (!finding.value("ok").toBool() && bOurs)
                wanting.insert(check, finding);
        }
        QCOMPARE(checks, (QStringList{"udev rule", "groups", "ModemManager", "busy port", "HID library",
                                      "Default.ini", "configuration folder"}));
        // This test holds the lock: it alone is named, with its pid, though
        // the simulated reader has the port open too; and how to let go.
        const QString pid = QString::number(QCoreApplication::applicationPid());
        QCOMPARE(wanting.value("busy port").value("found").toString(),
                 QStringLiteral("COM7 (%1) is held by tst_cli_access (pid %2)").arg(sim.portPath().mid(5), pid));
        QVERIFY2(wanting.value("busy port").value("fix").toString().endsWith("kill " + pid), r.out.constData());
        // The build's own library and Default.ini, and the folder the test gave it.
        for (const char *check : {"HID library", "Default.ini", "configuration folder"})
            QVERIFY2(!wanting.contains(check), r.out.constData());
        QCOMPARE(sim.writes(), QList<int>{});
    }
};

QTEST_GUILESS_MAIN(tst_CliAccess)
#include "tst_cli_access.moc"
