// SPDX-License-Identifier: Apache-2.0
// What a write says about the reader it leaves. It says OK only once the
// registers read back hold what it meant; a reader that acknowledges a write
// it does not keep fails it, naming the parameter. A write that stops
// part-way (a stall past the retries, an unplug) lists which parameters
// reached the reader, which may hold part of the change and which were not
// written, on stderr even with -q and in the --log record; the simulated
// reader's registers, read through its control channel, hold exactly that.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "CliFixtures.h"
#include "CliProcess.h"
#include "SimReaderProcess.h"
#include "reader/modBrix7.h"
#include "session/SettingsDiff.h"

using namespace clifixture;

namespace {

constexpr int kLanguageRegister = 210;
const QByteArray kErased(512, '\xFF');

ReaderSettings decode(const QByteArray &registers)
{
    RegisterImage image{};
    std::copy(registers.cbegin(), registers.cend(), image.begin());
    ReaderSettings settings;
    modBrix7 module;
    module.DecodeImage(image, settings);
    return settings;
}

QSet<QString> keysOf(const QVector<SettingDifference> &differences)
{
    QSet<QString> keys;
    for (const SettingDifference &d : differences)
        keys.insert(d.key);
    return keys;
}

/// The keys of stderr's lines "hh:mm:ss - " + pattern, in order.
QStringList linesKeys(const QByteArray &err, const QString &pattern)
{
    const QRegularExpression line(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d - ") + pattern + QStringLiteral("$"),
                                  QRegularExpression::MultilineOption);
    QStringList keys;
    for (auto it = line.globalMatch(QString::fromLatin1(err)); it.hasNext();)
        keys << it.next().captured(1);
    return keys;
}

QStringList recordKeys(const QJsonObject &record, const char *list)
{
    QStringList keys;
    for (const QJsonValue &v : record.value(QLatin1String(list)).toArray())
        keys << v.toObject().value(QStringLiteral("key")).toString();
    return keys;
}

} // namespace

class tst_CliVerify : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QByteArray m_changedImage; ///< the registers of an erased reader once changed.txt is written

    QString file(const QString &name) const { return m_dir.filePath(name); }
    QProcessEnvironment env() const { return cliEnvironment(QString(), file(QStringLiteral("config"))); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(writeFile(file(QStringLiteral("changed.txt")), changedConfiguration()));
        QVERIFY(writeFile(file(QStringLiteral("erased.bin")), kErased));
        SimReaderProcess sim;
        QVERIFY2(sim.start({"--no-pace"}), qPrintable(sim.errorString()));
        const CliResult r = CliProcess::run({"--color=never", "--port", sim.portPath(), "write",
                                             file(QStringLiteral("changed.txt"))}, 30000, env());
        QVERIFY2(r.exitCode == 0 && hasLine(r, "Read back OK: the reader holds what was written"), qPrintable(r.describe()));
        m_changedImage = sim.registers();
        QCOMPARE(m_changedImage.size(), 512);
        QVERIFY(writeFile(file(QStringLiteral("changed.regs")), m_changedImage.toHex()));
    }

    void readBack_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<bool>("fromChanged"); // the reader starts with changed.txt written
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("named"); // in a "Read back NG" line
        const QString changed = file(QStringLiteral("changed.txt"));
        const QString erased = file(QStringLiteral("erased.bin"));
        // A cell that answers "A" and keeps what it held: only the read-back sees it.
        QTest::newRow("write, Language kept") << QStringList{"write", changed} << false << "ignore-write=210" << 1
                                             << "Language";
        QTest::newRow("defaults, Language kept") << QStringList{"defaults", "--yes"} << true << "ignore-write=210" << 1
                                                << "Language";
        QTest::newRow("restore, Language kept") << QStringList{"restore", erased} << true << "ignore-write=210" << 1
                                               << "Language";
        QTest::newRow("set by name, Language kept") << QStringList{"set", "Language", "3"} << false
                                                   << "ignore-write=210" << 1 << "Language";
        QTest::newRow("set a register, kept") << QStringList{"set", "210", "3"} << false << "ignore-write=210" << 1
                                             << "register 210";
        // Busy at each first write: the write tries again, and the reader then holds it.
        QTest::newRow("write, EEPROM busy first") << QStringList{"write", changed} << false << "n07-first-write" << 0
                                                 << "";
        // The read-back's two readings disagree: it cannot say what the reader holds.
        QTest::newRow("write, read-back readings differ") << QStringList{"write", changed} << false << "dump-differ=7"
                                                         << 1 << "the registers could not be read";
        // Asked not to, it does not look: the write says OK over the kept value.
        QTest::newRow("write --no-verify, Language kept") << QStringList{"--no-verify", "write", changed} << false
                                                         << "ignore-write=210" << 0 << "";
    }
    void readBack()
    {
        QFETCH(QStringList, command);
        QFETCH(bool, fromChanged);
        QFETCH(QString, fault);
        QFETCH(int, exitCode);
        QFETCH(QString, named);
        SimReaderProcess sim;
        QStringList flags{"--no-pace"};
        if (fromChanged)
            flags << "--registers" << file(QStringLiteral("changed.regs"));
        QVERIFY2(sim.start(flags), qPrintable(sim.errorString()));
        const int iLanguageBefore = sim.registerValue(kLanguageRegister);
        QVERIFY(sim.setFault(fault));
        QFile::remove(file(QStringLiteral("audit.jsonl")));
        const QStringList log{"--log", file(QStringLiteral("audit.jsonl"))};
        const CliResult r = CliProcess::run(QStringList{"--color=never", "--port", sim.portPath()} + log + command, 60000, env());
        QVERIFY2(r.finished && r.exitCode == exitCode, qPrintable(r.describe()));
        const bool bKept = fault.startsWith(QLatin1String("ignore-write"));
        if (bKept)
            QCOMPARE(sim.registerValue(kLanguageRegister), iLanguageBefore); // what the fault claims
        if (command.contains(QLatin1String("--no-verify"))) {
            QVERIFY2(!r.err.contains("Read back"), qPrintable(r.describe()));
            return;
        }
        if (exitCode == 0) {
            QVERIFY2(hasLine(r, "Read back OK: the reader holds what was written"), qPrintable(r.describe()));
            QCOMPARE(sim.registers(), m_changedImage);
            return;
        }
        QVERIFY2(hasLine(r, ("Read back NG: " + named).toLatin1()), qPrintable(r.describe()));
        QVERIFY2(!r.err.contains("Read back OK"), qPrintable(r.describe()));
        if (bKept && command.first() != QLatin1String("set"))
            QVERIFY2(hasLine(r, "Write NG: the reader does not hold Language as written"), qPrintable(r.describe()));
        // What it kept is not reported as changed, on stderr or in the record.
        if (bKept)
            QVERIFY2(!r.err.contains("Changed Language"), qPrintable(r.describe()));
        if (bKept && command.first() == QLatin1String("write")) {
            const QJsonObject record = QJsonDocument::fromJson(readFile(file(QStringLiteral("audit.jsonl")))).object();
            QCOMPARE(record.value(QStringLiteral("reason")).toString(), QStringLiteral("read back NG: the reader did not keep Language"));
            QVERIFY(!recordKeys(record, "changes").contains(QStringLiteral("Language")));
            QCOMPARE(recordKeys(record, "not_written"), QStringList{QStringLiteral("Language")});
        }
    }

    void stoppedWrite_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("stallAt"); // the command that stalls, for a stall
        // The write's commands begin with the eighth.
        QTest::newRow("stall in the prefix") << "stall" << 9;
        QTest::newRow("stall in the postfix") << "stall" << 13;
        QTest::newRow("stall in the convert table") << "stall" << 45;
        QTest::newRow("unplug") << "unplug" << 0;
    }
    void stoppedWrite()
    {
        QFETCH(QString, how);
        QFETCH(int, stallAt);
        const bool bUnplug = how == QLatin1String("unplug");
        SimReaderProcess sim;
        QProcessEnvironment environment = env();
        QStringList arguments{"--color=never", "--log", file(QStringLiteral("audit-%1.jsonl").arg(QTest::currentDataTag()))};
        if (bUnplug) {
            // Behind the HID module, which can go while the reader keeps its registers.
            const QString socket = file(QStringLiteral("module.sock"));
            QVERIFY2(sim.start({"--hid", socket}), qPrintable(sim.errorString()));
            environment.insert(QStringLiteral("PLEXIO_SIM"), socket);
            arguments << "--port" << "HID1";
        } else {
            // Three tries of 500 ms each and their pauses are over long before.
            QVERIFY2(sim.start({"--no-pace", "--fault", QStringLiteral("stall=%1:4000").arg(stallAt)}),
                     qPrintable(sim.errorString()));
            arguments << "-q" << "--port" << sim.portPath();
        }
        const ReaderSettings before = decode(sim.registers());
        const ReaderSettings target = decode(m_changedImage);
        const QSet<QString> changes = keysOf(SettingsDiff::Between(before, target));

        CliProcess run;
        run.setEnvironment(environment);
        run.start(arguments + QStringList{"write", file(QStringLiteral("changed.txt"))});
        if (bUnplug) {
            QVERIFY2(run.waitForStderr("SetBaudrate...", 30000), qPrintable(run.result().describe()));
            QVERIFY(sim.commandOk(QStringLiteral("unplug")));
        }
        const CliResult r = run.wait(30000);
        QVERIFY2(r.finished && r.exitCode == 1, qPrintable(r.describe()));
        if (bUnplug)
            QVERIFY2(hasLine(r, "was unplugged during Write"), qPrintable(r.describe()));

        const QStringList changed = linesKeys(r.err, QStringLiteral("Changed (\\S+): .*"));
        const QStringList partial = linesKeys(r.err, QStringLiteral("(\\S+) may hold part of the change: .*"));
        const QStringList notWritten = linesKeys(r.err, QStringLiteral("(\\S+) not written: .*"));
        QVERIFY2(partial.size() <= 1, qPrintable(r.describe()));
        // A stalled write may have reached its register: its parameter is the one cut short.
        if (!bUnplug)
            QVERIFY2(partial.size() == 1, qPrintable(r.describe()));
        QSet<QString> listed;
        for (const QStringList *list : {&changed, &partial, &notWritten})
            listed.unite(QSet<QString>(list->cbegin(), list->cend()));
        QVERIFY2(listed == changes, qPrintable(r.describe())); // each change in one list
        QCOMPARE(changed.size() + partial.size() + notWritten.size(), changes.size());
        if (!changed.isEmpty() || !partial.isEmpty()) {
            const QByteArray summary = QStringLiteral("Reader partly written: %1 of %2 changes reached it; Read to check")
                                           .arg(changed.size()).arg(changes.size()).toLatin1();
            QVERIFY2(hasLine(r, summary), qPrintable(r.describe()));
        }

        // What the reader holds: the new value of each change it reached, the
        // old value of each it was never sent.
        const ReaderSettings held = decode(sim.registers());
        const QSet<QString> notNew = keysOf(SettingsDiff::Between(held, target));
        const QSet<QString> notOld = keysOf(SettingsDiff::Between(held, before));
        for (const QString &key : changed)
            QVERIFY2(!notNew.contains(key), qPrintable(key + QStringLiteral(" is not as written\n") + r.describe()));
        for (const QString &key : notWritten)
            QVERIFY2(!notOld.contains(key), qPrintable(key + QStringLiteral(" changed\n") + r.describe()));

        // The record holds the same three lists.
        const QList<QByteArray> records = readFile(file(QStringLiteral("audit-%1.jsonl").arg(QTest::currentDataTag())))
                                              .split('\n');
        const QJsonObject record = QJsonDocument::fromJson(records.value(0)).object();
        QCOMPARE(record.value(QStringLiteral("result")).toString(), QStringLiteral("FAIL"));
        QCOMPARE(recordKeys(record, "changes"), changed);
        QCOMPARE(recordKeys(record, "partial"), partial);
        QCOMPARE(recordKeys(record, "not_written"), notWritten);
    }
};

QTEST_GUILESS_MAIN(tst_CliVerify)
#include "tst_cli_verify.moc"
