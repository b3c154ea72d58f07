// SPDX-License-Identifier: Apache-2.0
// provision FILE --watch, the station: readers plugged in while it runs (a
// link to each simulated reader's terminal made in a listed folder, the way
// udev makes /dev/serial/by-id links), one result line each, a reader that
// already holds the file left alone, a reader pulled out mid-write, and the
// summary and exit code after Ctrl-C; a USB HID module that appears; a reader
// replugged while the station is still busy with the one it replaces, and a
// link that is gone before the station could open it.
#include <csignal>
#include <sys/file.h>
#include <memory>
#include <vector>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "CliFixtures.h"
#include "CliProcess.h"
#include "SimReaderProcess.h"

using namespace clifixture;

namespace {

const QByteArray kErased(512, '\xFF');
constexpr int kWaitMs = 60000;
/// The write of COM1 has begun.
const QByteArray kFirstWriteStep = "COM1 (r1): Step 0.50 - Set";

/// The result lines of port COMn that the station printed as its readers
/// ended (before the summary's header), each split into its cells.
QList<QStringList> resultLines(const QByteArray &out, int number)
{
    const QByteArray port = " COM" + QByteArray::number(number) + " (";
    QList<QStringList> lines;
    for (const QByteArray &line : out.split('\n')) {
        if (line.startsWith("PORT "))
            break;
        if (line.contains(port))
            lines << QString::fromLocal8Bit(line).split(QRegularExpression(QStringLiteral("\\s{2,}")));
    }
    return lines;
}

/// The first of them.
QStringList resultLine(const QByteArray &out, int number)
{
    return resultLines(out, number).value(0);
}

bool isUnpluggedFailure(const QStringList &cells)
{
    return cells.value(0) == QLatin1String("FAIL") && cells.last().startsWith(QLatin1String("unplugged during "));
}

} // namespace

class tst_CliStation : public QObject
{
    Q_OBJECT
private:
    QString link(int number) const { return m_links.filePath(QStringLiteral("r%1").arg(number)); }
    /// COM1..COM4 are links in one folder; none is plugged in yet.
    QProcessEnvironment env() const
    {
        QStringList ports;
        for (int n = 1; n <= 4; ++n)
            ports << QStringLiteral("COM%1=%2").arg(n).arg(link(n));
        return cliEnvironment(ports.join(':'), m_config.path());
    }
    static std::unique_ptr<SimReaderProcess> reader(const QStringList &flags = {"--no-pace"})
    {
        auto sim = std::make_unique<SimReaderProcess>();
        return sim->start(flags) ? std::move(sim) : nullptr;
    }
    bool plug(int number, const SimReaderProcess &sim) const { return QFile::link(sim.portPath(), link(number)); }
    /// As a real unplug does, the device's link goes with it: a pseudo-
    /// terminal's number soon belongs to another program's terminal, which
    /// a link left behind would lead the station to.
    bool unplug(int number, SimReaderProcess &sim) const
    {
        sim.kill();
        return QFile::remove(link(number));
    }
    /// Starts the station (with options before the command) and waits until it watches.
    bool startStation(CliProcess &run, const QStringList &options = {})
    {
        run.setEnvironment(env());
        run.start(QStringList{"--color=never"} + options + QStringList{"provision", m_file, "--watch"});
        return run.waitForStderr("Waiting for readers", kWaitMs);
    }
    static CliResult interrupt(CliProcess &run)
    {
        run.sendSignal(SIGINT);
        return run.wait(kWaitMs);
    }

    QTemporaryDir m_config;
    QTemporaryDir m_links;
    QTemporaryDir m_files;
    QString m_file;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid() && m_links.isValid() && m_files.isValid());
        m_file = m_files.filePath(QStringLiteral("changed.txt"));
        QVERIFY(writeFile(m_file, changedConfiguration()));
    }
    void init()
    {
        for (const QString &name : QDir(m_links.path()).entryList(QDir::System | QDir::Files))
            QFile::remove(m_links.filePath(name));
    }

    void eachArrivalProvisioned()
    {
        // One reader is there at the start; three come while it runs: one
        // fresh, one that holds the file already, one refusing every write.
        const auto present = reader(), fresh = reader(), preset = reader(), refusing = reader({"--no-pace", "--fault", "n05"});
        QVERIFY(present && fresh && preset && refusing);
        QVERIFY(plug(1, *present));
        CliProcess run;
        QVERIFY2(startStation(run), qPrintable(run.result().describe()));
        QVERIFY2(run.waitForStdout("COM1 (r1)", kWaitMs), qPrintable(run.result().describe()));
        const QByteArray configured = present->registers();
        QVERIFY(configured != kErased);
        QVERIFY(preset->commandOk(loadCommand(configured)) && preset->clearWrites());
        QVERIFY(plug(2, *fresh) && plug(3, *preset) && plug(4, *refusing));
        for (const char *port : {"COM2 (r2)", "COM3 (r3)", "COM4 (r4)"})
            QVERIFY2(run.waitForStdout(port, kWaitMs), qPrintable(run.result().describe()));
        const CliResult r = interrupt(run);
        QVERIFY2(r.finished && r.exitCode == 1, qPrintable(r.describe()));

        for (int n : {1, 2})
            QCOMPARE(resultLine(r.out, n).value(0), QStringLiteral("PASS"));
        QCOMPARE(fresh->registers(), configured);
        const QStringList already = resultLine(r.out, 3);
        QVERIFY2(already.value(0) == QLatin1String("PASS") && already.last() == QLatin1String("already set"),
                 r.out.constData());
        QCOMPARE(preset->writes(), QList<int>{});
        const QStringList failed = resultLine(r.out, 4);
        QVERIFY2(failed.value(0) == QLatin1String("FAIL") && failed.last().endsWith(QLatin1String("(Err=N05)")),
                 r.out.constData());
        // The reader's identity is on its line; the summary follows Ctrl-C.
        QVERIFY2(resultLine(r.out, 2).contains(QStringLiteral("19200")) && resultLine(r.out, 2).size() >= 5,
                 r.out.constData());
        const QByteArray summary = r.out.mid(r.out.indexOf("PORT "));
        QCOMPARE(summary.count("PASS"), 3);
        QCOMPARE(summary.count("FAIL"), 1);
    }

    void unpluggedMidWriteFailsAndStationGoesOn()
    {
        // Paced at 19200, the write runs long enough to be cut.
        const auto pulled = reader({}), next = reader();
        QVERIFY(pulled && next);
        CliProcess run;
        QVERIFY2(startStation(run), qPrintable(run.result().describe()));
        QVERIFY(plug(1, *pulled));
        QVERIFY2(run.waitForStderr(kFirstWriteStep, kWaitMs), qPrintable(run.result().describe()));
        QVERIFY(unplug(1, *pulled));
        QVERIFY2(run.waitForStdout("COM1 (r1)", kWaitMs), qPrintable(run.result().describe()));
        QVERIFY(plug(2, *next));
        QVERIFY2(run.waitForStdout("COM2 (r2)", kWaitMs), qPrintable(run.result().describe()));
        const CliResult r = interrupt(run);
        QVERIFY2(r.finished && r.exitCode == 1, qPrintable(r.describe()));
        QVERIFY2(isUnpluggedFailure(resultLine(r.out, 1)), r.out.constData());
        QCOMPARE(resultLine(r.out, 2).value(0), QStringLiteral("PASS"));
    }

    void replugMidWriteIsProvisioned_data()
    {
        QTest::addColumn<int>("gapMs");
        for (int gap : {0, 100, 300})
            QTest::addRow("%d ms", gap) << gap;
    }
    void replugMidWriteIsProvisioned()
    {
        // The next reader comes into the port while the station is still
        // ending the pulled one's worker, or just after.
        QFETCH(int, gapMs);
        const auto pulled = reader({}), next = reader();
        QVERIFY(pulled && next);
        CliProcess run;
        QVERIFY2(startStation(run), qPrintable(run.result().describe()));
        QVERIFY(plug(1, *pulled));
        QVERIFY2(run.waitForStderr(kFirstWriteStep, kWaitMs), qPrintable(run.result().describe()));
        QVERIFY(unplug(1, *pulled));
        if (gapMs > 0)
            QTest::qWait(gapMs);
        QVERIFY(plug(1, *next));
        QVERIFY2(run.waitForStdout("PASS  COM1 (r1)", kWaitMs), qPrintable(run.result().describe()));
        const CliResult r = interrupt(run);
        QVERIFY2(r.finished && r.exitCode == 1, qPrintable(r.describe()));
        const QList<QStringList> lines = resultLines(r.out, 1);
        QVERIFY2(lines.size() == 2 && isUnpluggedFailure(lines[0]) && lines[1].value(0) == QLatin1String("PASS"),
                 r.out.constData());
        QVERIFY(next->registers() != kErased);
    }

    void vanishedBeforeOpeningIsNoFailure()
    {
        // The port's link leads to another reader while the worker on the
        // port is busy, and is gone by the time that worker has ended. The
        // station records each row in the audit log under its lock: held
        // here, it keeps the station on the busy worker's row until the
        // link has gone, so the next look at the port cannot come first.
        const QString logPath = m_files.filePath(QStringLiteral("vanished.log"));
        const auto first = reader({}), vanishing = reader();
        QVERIFY(first && vanishing);
        CliProcess run;
        QVERIFY2(startStation(run, {"--log", logPath}), qPrintable(run.result().describe()));
        QFile log(logPath);
        QVERIFY(log.open(QIODevice::ReadWrite | QIODevice::Append));
        QCOMPARE(::flock(log.handle(), LOCK_EX), 0);
        QVERIFY(plug(1, *first));
        QVERIFY2(run.waitForStderr(kFirstWriteStep, kWaitMs), qPrintable(run.result().describe()));
        // Made beside the link and moved over it: the port never lacks one.
        const QString moved = m_links.filePath(QStringLiteral("moved"));
        QVERIFY(QFile::link(vanishing->portPath(), moved));
        QVERIFY(::rename(QFile::encodeName(moved).constData(), QFile::encodeName(link(1)).constData()) == 0);
        // The busy worker sees its port go and ends; its row waits for the lock.
        QVERIFY2(run.waitForStderr("COM1 (r1): Provision NG", kWaitMs), qPrintable(run.result().describe()));
        QCOMPARE(vanishing->writes(), QList<int>{});
        QVERIFY(unplug(1, *vanishing));
        QCOMPARE(::flock(log.handle(), LOCK_UN), 0);
        QVERIFY2(run.waitForStderr("COM1 (r1): gone before it could be opened", kWaitMs),
                 qPrintable(run.result().describe()));
        const CliResult r = interrupt(run);
        // 1 for the first reader, cut short; the one that went is no FAIL.
        QVERIFY2(r.finished && r.exitCode == 1, qPrintable(r.describe()));
        QCOMPARE(r.err.count("gone before it could be opened"), 1);
        const QList<QStringList> lines = resultLines(r.out, 1);
        QVERIFY2(lines.size() == 1 && isUnpluggedFailure(lines[0]), r.out.constData());
        const QByteArray summary = r.out.mid(r.out.indexOf("PORT "));
        QCOMPARE(summary.count("FAIL"), 1);
        QVERIFY2(!r.out.contains("Open NG") && !r.err.contains("Open NG"), qPrintable(r.describe()));
    }

    void hidModuleArrives()
    {
        // The HID library lists a module once its socket answers.
        const QString socket = m_links.filePath(QStringLiteral("module.sock"));
        QProcessEnvironment withHid = env();
        withHid.insert(QStringLiteral("PLEXIO_SIM"), socket);
        CliProcess run;
        run.setEnvironment(withHid);
        run.start({"--color=never", "provision", m_file, "--watch"});
        QVERIFY2(run.waitForStderr("Waiting for readers", kWaitMs), qPrintable(run.result().describe()));
        const auto module = reader({"--hid", socket, "--no-pace"});
        QVERIFY(module);
        QVERIFY2(run.waitForStdout("HID1", kWaitMs), qPrintable(run.result().describe()));
        const CliResult r = interrupt(run);
        QVERIFY2(r.finished && r.exitCode == 0 && r.out.startsWith("PASS  HID1 ("), qPrintable(r.describe()));
        QVERIFY(module->registers() != kErased);
    }

    void interruptEndsTheStation()
    {
        // Nothing plugged in: no reader, code 3.
        {
            CliProcess run;
            QVERIFY2(startStation(run), qPrintable(run.result().describe()));
            const CliResult r = interrupt(run);
            QVERIFY2(r.finished && r.exitCode == 3 && hasLine(r, "Missing Device"), qPrintable(r.describe()));
        }
        // Ctrl-C in the middle of a write: that reader was cut short, 130.
        const auto slow = reader({});
        QVERIFY(slow);
        CliProcess run;
        QVERIFY2(startStation(run), qPrintable(run.result().describe()));
        QVERIFY(plug(1, *slow));
        QVERIFY2(run.waitForStderr(kFirstWriteStep, kWaitMs), qPrintable(run.result().describe()));
        const CliResult r = interrupt(run);
        QVERIFY2(r.finished && r.exitCode == 130, qPrintable(r.describe()));
        QVERIFY2(resultLine(r.out, 1).last() == QLatin1String("interrupted"), r.out.constData());
        QVERIFY2(!r.err.contains("provision interrupted"), qPrintable(r.describe()));
    }
};

QTEST_GUILESS_MAIN(tst_CliStation)
#include "tst_cli_station.moc"
