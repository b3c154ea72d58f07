// SPDX-License-Identifier: Apache-2.0
// provision against several simulated readers at once: each port in its own
// engine, one reader that refuses writes midway, the summary and its reasons,
// log lines prefixed with their port, --port lists, --json, and Ctrl-C.
#include <csignal>
#include <memory>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "CliFixtures.h"
#include "CliProcess.h"
#include "SimReaderProcess.h"

using namespace clifixture;

namespace {

const QByteArray kErased(512, '\xFF');

/// The summary row of port COMn: its cells.
QStringList summaryRow(const QByteArray &out, int number)
{
    for (const QByteArray &line : out.split('\n'))
        if (line.startsWith(QByteArray("COM") + QByteArray::number(number) + ' '))
            return QString::fromLocal8Bit(line).split(QRegularExpression(QStringLiteral("\\s{2,}")));
    return {};
}

/// Whether every column of the table starts where its header does and is
/// two blanks wider than its widest cell.
bool columnsFitContent(const QByteArray &table)
{
    QList<QByteArray> lines = table.split('\n');
    lines.removeAll(QByteArray());
    const QByteArray header = lines.value(0);
    const QList<QByteArray> names = header.simplified().split(' ');
    for (int k = 1; k < names.size(); ++k) {
        const int start = header.indexOf(' ' + names[k]) + 1;
        int narrowestGap = start;
        for (const QByteArray &line : lines) {
            if (line.size() > start && (line[start - 1] != ' ' || line[start] == ' '))
                return false; // a cell that does not start at its column
            int end = qMin(start, static_cast<int>(line.size()));
            while (end > 0 && line[end - 1] == ' ')
                --end;
            narrowestGap = qMin(narrowestGap, start - end);
        }
        if (narrowestGap != 2)
            return false;
    }
    return lines.size() > 1;
}

} // namespace

class tst_CliProvision : public QObject
{
    Q_OBJECT
private:
    QString path(const char *name) const { return m_files.filePath(QLatin1String(name)); }
    /// COM1..COMn on the readers, in a fresh per-user store.
    QProcessEnvironment env() const
    {
        QStringList ports;
        for (size_t i = 0; i < m_sims.size(); ++i)
            ports << QStringLiteral("COM%1=%2").arg(i + 1).arg(m_sims[i]->portPath());
        return cliEnvironment(ports.join(':'), m_config.path());
    }
    bool resetReaders()
    {
        bool ok = true;
        for (auto &sim : m_sims)
            ok = sim->commandOk(loadCommand(kErased)) && sim->clearWrites() && ok;
        return ok;
    }

    QTemporaryDir m_config;
    QTemporaryDir m_files;
    /// COM1 19200, COM2 9600, COM3 19200 refusing every write, COM4 4800.
    std::vector<std::unique_ptr<SimReaderProcess>> m_sims;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_config.isValid() && m_files.isValid());
        const QList<QStringList> flags{{"--baud", "19200"}, {"--baud", "9600"}, {"--baud", "19200"}, {"--baud", "4800"}};
        for (const QStringList &f : flags) {
            m_sims.push_back(std::make_unique<SimReaderProcess>());
            QVERIFY2(m_sims.back()->start(f + QStringList{"--no-pace"}), qPrintable(m_sims.back()->errorString()));
        }
        QVERIFY(writeFile(path("changed.txt"), changedConfiguration()));
    }
    void init()
    {
        QVERIFY(resetReaders());
        QVERIFY(m_sims[2]->setFault(QStringLiteral("n05")));
    }

    void everyReaderAtOnceOneFailing()
    {
        const CliResult r = CliProcess::run({"--color=never", "provision", path("changed.txt"), "--all"}, 120000, env());
        QVERIFY2(r.finished && r.exitCode == 1, qPrintable(r.describe()));

        // The good readers hold the file; the failing one says which step failed.
        for (int n : {1, 2, 4}) {
            const QStringList row = summaryRow(r.out, n);
            // A pseudo-terminal has its device but no USB serial and no link.
            QVERIFY2(row.size() == 9 && row[8] == QLatin1String("PASS"), r.out.constData());
            QCOMPARE(row[1], m_sims[n - 1]->portPath());
            QCOMPARE(row.mid(6, 2), (QStringList{"-", "-"}));
            QVERIFY(m_sims[n - 1]->registers() != kErased);
            QCOMPARE(m_sims[n - 1]->registers(), m_sims[0]->registers());
        }
        QCOMPARE(summaryRow(r.out, 2)[2], QStringLiteral("9600"));
        QCOMPARE(summaryRow(r.out, 4)[2], QStringLiteral("4800"));
        const QStringList failed = summaryRow(r.out, 3);
        // The step that failed, and the reader's own refusal code.
        QVERIFY2(failed.size() == 10 && failed[8] == QLatin1String("FAIL")
                     && QRegularExpression(QStringLiteral(" Set\\w+ NG \\(Err=N05\\)$")).match(failed[9]).hasMatch(),
                 r.out.constData());
        QCOMPARE(m_sims[2]->registers(), kErased);

        // Each log line names its port; the header's columns fit their content.
        const QRegularExpression prefixed(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d - COM\\d+ \\([^)]+\\): "));
        for (const QByteArray &line : r.errLines())
            QVERIFY2(prefixed.match(QString::fromLocal8Bit(line)).hasMatch(), line.constData());
        QVERIFY2(columnsFitContent(r.out), r.out.constData());

        // Each port is polled at 19200 first, the rate most readers run at.
        QMap<QString, QString> firstRate;
        const QRegularExpression scanLine(QStringLiteral(" - (COM\\d+) .*: Scan COM\\d+, BaudRate=(\\d+)$"));
        for (const QByteArray &line : r.errLines()) {
            const auto match = scanLine.match(QString::fromLocal8Bit(line));
            if (match.hasMatch() && !firstRate.contains(match.captured(1)))
                firstRate.insert(match.captured(1), match.captured(2));
        }
        QVERIFY2(firstRate.size() >= 4, qPrintable(r.describe()));
        for (const QString &rate : firstRate)
            QCOMPARE(rate, QStringLiteral("19200"));

        // Provisioning remembers no port.
        const QByteArray store = readFile(m_config.filePath(QStringLiteral("BrixDualSetup/BrixDualSetup.conf")));
        QVERIFY2(!store.contains("LastCommPort"), store.constData());
    }

    void namedPortsOnly()
    {
        // The global options may follow the command, as a script writes them.
        const CliResult r = CliProcess::run({"provision", path("changed.txt"), "--all", "--port", "COM2,COM4", "--json"},
                                            120000, env());
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.describe()));
        const QJsonArray readers = QJsonDocument::fromJson(r.out).object().value("readers").toArray();
        QCOMPARE(readers.size(), 2);
        QCOMPARE(readers[0].toObject().value("port").toString(), QStringLiteral("COM2"));
        QCOMPARE(readers[0].toObject().value("baud").toInt(), 9600);
        QCOMPARE(readers[0].toObject().value("path").toString(), m_sims[1]->portPath());
        QVERIFY(readers[0].toObject().value("usbSerial").isNull());
        QCOMPARE(readers[1].toObject().value("result").toString(), QStringLiteral("PASS"));
        QCOMPARE(m_sims[0]->writes(), QList<int>{});
        QCOMPARE(m_sims[2]->writes(), QList<int>{});
    }

    void namedPortWithoutReaderFails()
    {
        SimReaderProcess silent;
        QVERIFY2(silent.start({"--no-pace", "--fault", "silent"}), qPrintable(silent.errorString()));
        const QStringList args{"--json", "--baud", "19200", "--port", "COM1," + silent.portPath(), "provision",
                               path("changed.txt"), "--all"};
        const CliResult r = CliProcess::run(args, 120000, env());
        QVERIFY2(r.finished && r.exitCode == 1, qPrintable(r.describe()));
        const QJsonArray readers = QJsonDocument::fromJson(r.out).object().value("readers").toArray();
        QCOMPARE(readers.size(), 2);
        QCOMPARE(readers[0].toObject().value("result").toString(), QStringLiteral("PASS"));
        QCOMPARE(readers[1].toObject().value("result").toString(), QStringLiteral("FAIL"));
        QCOMPARE(readers[1].toObject().value("reason").toString(), QStringLiteral("no reader answered"));
    }

    void interruptedScanExits130()
    {
        SimReaderProcess silent;
        QVERIFY2(silent.start({"--no-pace", "--fault", "silent"}), qPrintable(silent.errorString()));
        CliProcess run;
        run.setEnvironment(cliEnvironment(QStringLiteral("COM1=") + silent.portPath(), m_config.path()));
        run.start({"--color=never", "provision", path("changed.txt"), "--all"});
        QVERIFY2(run.waitForStderr("Scan COM1", 30000), qPrintable(run.result().describe()));
        run.sendSignal(SIGINT);
        const CliResult r = run.wait(30000);
        QVERIFY2(r.finished && r.exitCode == 130, qPrintable(r.describe()));
        QVERIFY2(r.err.contains("provision interrupted") && !r.err.contains("Missing Device"), qPrintable(r.describe()));
    }
};

QTEST_GUILESS_MAIN(tst_CliProvision)
#include "tst_cli_provision.moc"
