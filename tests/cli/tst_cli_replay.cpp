// SPDX-License-Identifier: Apache-2.0
// Wire traces as tests: brix-cli against brix-sim --replay of a trace gives
// what the traced run gave. The traces in traces/ were recorded with
// --trace from the simulated reader (registers of a distinct pattern, so a
// reply taken for another register's shows): a normal read, and the read of
// one register whose reply came after the engine had given up on it (it
// then polls until the line is back in step and asks again).
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "CliFixtures.h"
#include "CliProcess.h"
#include "SimReaderProcess.h"

using namespace clifixture;

namespace {

/// The requests on the port of a trace: what a replay must answer in full.
int requestCount(const QByteArray &trace)
{
    return int(trace.count(" data > "));
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_CliReplay : public QObject
{
    Q_OBJECT
private:
    QString file(const QString &name) const { return m_dir.filePath(name); }
    QProcessEnvironment env() const { return cliEnvironment(QString(), file(QStringLiteral("config"))); }

    /// brix-cli ARGS against a replay of the trace; the replay must have
    /// answered every request of it.
    CliResult replay(const QString &trace, const QStringList &args)
    {
        SimReaderProcess sim;
        if (!sim.start({"--replay", trace})) {
            QTest::qFail(qPrintable(sim.errorString()), __FILE__, __LINE__);
            return {};
        }
        const CliResult r = CliProcess::run(QStringList{"--port", sim.portPath()} + args, 60000, env());
        const int requests = requestCount(readAll(trace));
        const QString state = sim.command(QStringLiteral("replay"));
        if (state != QStringLiteral("OK %1 %1").arg(requests))
            QTest::qFail(qPrintable(QStringLiteral("the replay: %1").arg(state)), __FILE__, __LINE__);
        return r;
    }

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QByteArray pattern;
        for (int i = 0; i < 512; ++i)
            pattern.append(char((i * 37 + 11) % 256));
        QVERIFY(writeFile(file(QStringLiteral("pattern.regs")), pattern.toHex()));
    }

    void cases_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("late"); ///< the engine gave a reply up and read on
        QTest::newRow("normal read") << "read" << QStringList{"read"} << QString() << false;
        QTest::newRow("late reply") << "late-reply" << QStringList{"get", "176"}
                                    << QStringLiteral("stall=2:700") << true;
    }

    /// The kept traces replay to the output their runs had.
    void replaysKeptTrace_data() { cases_data(); }
    void replaysKeptTrace()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, args);
        QFETCH(bool, late);
        const QString trace = QFINDTESTDATA(QStringLiteral("traces/%1.trace").arg(name));
        const QByteArray original = readAll(QFINDTESTDATA(QStringLiteral("traces/%1.out").arg(name)));
        QVERIFY(!trace.isEmpty() && !original.isEmpty());
        const CliResult r = replay(trace, args);
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        QCOMPARE(r.out, original);
        // The late reply came late again: the engine gave up on it as before.
        QCOMPARE(hasLine(r, "GetRegister - Reg="), late);
    }

    /// A run traced now replays to what it printed: what --trace writes is
    /// what --replay reads, late replies included.
    void replaysFreshTrace_data() { cases_data(); }
    void replaysFreshTrace()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, args);
        QFETCH(QString, fault);
        const QString trace = file(name + QStringLiteral(".trace"));
        CliResult original;
        {
            SimReaderProcess sim;
            QStringList simArgs{"--registers", file(QStringLiteral("pattern.regs"))};
            if (!fault.isEmpty())
                simArgs << "--fault" << fault;
            QVERIFY2(sim.start(simArgs), qPrintable(sim.errorString()));
            original = CliProcess::run(QStringList{"--port", sim.portPath(), "--trace", trace} + args, 60000, env());
        }
        QVERIFY2(original.exitCode == 0, qPrintable(original.describe()));
        const CliResult r = replay(trace, args);
        QCOMPARE(r.exitCode, original.exitCode);
        QCOMPARE(r.out, original.out);
    }

    /// A reply comes as late as it came in the trace: in time it is read,
    /// after the engine's time-out it is not. The trace is written by hand,
    /// as the format allows: a poll, then register 176 read.
    void keepsEachReplysDelay_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("read");
        QTest::newRow("in time") << 250 << true;
        QTest::newRow("after the time-out") << 2000 << false;
    }
    void keepsEachReplysDelay()
    {
        QFETCH(int, delayMs);
        QFETCH(bool, read);
        const QString trace = file(QStringLiteral("delay.trace"));
        QVERIFY(writeFile(trace, QStringLiteral("brix-trace 1\n"
                                                "0.000 COM1 settings 19200,N,8,1\n"
                                                "0.000 COM1 data > 02 44 0D\n"
                                                "9.000 COM1 data < 02 41 2C 42 72 69 78 37 2C 44 0D\n"
                                                "20.000 COM1 data > 02 42 42 30 0D\n"
                                                "%1.000 COM1 data < 02 41 37 42 42 41 0D\n")
                                     .arg(20 + delayMs)
                                     .toLatin1()));
        SimReaderProcess sim;
        QVERIFY2(sim.start({"--replay", trace}), qPrintable(sim.errorString()));
        const CliResult r = CliProcess::run({"--port", sim.portPath(), "get", "176"}, 30000, env());
        QCOMPARE(r.exitCode == 0, read);
        QCOMPARE(r.out, read ? QByteArray("7B\n") : QByteArray());
    }

    /// Behind a HID interface module the trace holds both of its channels:
    /// the module's set-up on the control channel, the reader's frames on
    /// the data channel.
    void recordsBothChannelsOfAHidModule()
    {
        const QString socket = file(QStringLiteral("module.sock"));
        SimReaderProcess module;
        QVERIFY2(module.start({"--hid", socket, "--no-pace"}), qPrintable(module.errorString()));
        QProcessEnvironment hidEnv = env();
        hidEnv.insert(QStringLiteral("PLEXIO_SIM"), socket);
        const QString trace = file(QStringLiteral("hid.trace"));
        const CliResult r = CliProcess::run({"--port", "HID1", "--trace", trace, "info"}, 30000, hidEnv);
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        const QString text = QString::fromLatin1(readAll(trace));
        for (const char *record : {"settings 19200,N,8,1", "ctrl >", "ctrl <", "data > 02 56 0D", "data < 02 41"}) {
            const QString pattern = QStringLiteral("^\\d+\\.\\d{3} HID1 ")
                                    + QRegularExpression::escape(QLatin1String(record));
            const QRegularExpression line(pattern, QRegularExpression::MultilineOption);
            QVERIFY2(line.match(text).hasMatch(), record);
        }
    }

    /// A trace whose writing fails in the middle of the run (the disk filled
    /// up; here a file size limit) fails the command, though the reader's
    /// part went well. A trace that cannot be written at all is a usage
    /// error (tst_cli).
    void failsWhenTheTraceIsCutShort()
    {
        SimReaderProcess sim;
        QVERIFY2(sim.start({"--no-pace"}), qPrintable(sim.errorString()));
        const QString trace = file(QStringLiteral("cut.trace"));
        CliProcess run;
        run.setEnvironment(env());
        // Room for the header, not for a read's bytes (a few kB); a write
        // past the limit fails with EFBIG once SIGXFSZ is ignored.
        run.setProgram(QStringLiteral("/bin/sh"));
        run.start({"-c", "trap '' XFSZ; ulimit -f 2; exec \"$0\" \"$@\"", CliProcess::cliPath(), "--color=never",
                   "--port", sim.portPath(), "--trace", trace, "read"});
        const CliResult r = run.wait(60000);
        QVERIFY2(r.finished && r.exitCode == 1, qPrintable(r.describe()));
        QVERIFY2(hasLine(r, "Write to the trace " + trace.toLocal8Bit() + " NG: "), qPrintable(r.describe()));
        QVERIFY2(hasLine(r, "; the trace is incomplete"), qPrintable(r.describe()));
        const QByteArray written = readAll(trace);
        QVERIFY2(written.startsWith("brix-trace 1\n") && written.size() <= 2048, written.constData());
    }

    /// A run that leaves the trace is told so, and not answered further.
    void reportsWhereTheRunLeftTheTrace()
    {
        SimReaderProcess sim;
        QVERIFY2(sim.start({"--replay", QFINDTESTDATA("traces/read.trace")}), qPrintable(sim.errorString()));
        const CliResult r = CliProcess::run({"--port", sim.portPath(), "info"}, 30000, env());
        QVERIFY2(r.exitCode != 0, qPrintable(r.describe()));
        // The poll matches; info's second poll is no dump request.
        QVERIFY2(sim.command(QStringLiteral("replay")).startsWith(QLatin1String("ERR request 2 differs")),
                 qPrintable(sim.command(QStringLiteral("replay"))));
    }
};

QTEST_GUILESS_MAIN(tst_CliReplay)
#include "tst_cli_replay.moc"
