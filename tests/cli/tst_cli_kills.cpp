// SPDX-License-Identifier: Apache-2.0
// brix-cli when things die under it: the reader vanishes at a random moment
// of a read, a write or a dump, and brix-cli itself is killed while it saves
// a configuration. Seeded, and run in parallel batches, each run with its own
// simulated reader and configuration folder.
#include <functional>
#include <memory>
#include <vector>

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include "CliFixtures.h"
#include "CliProcess.h"
#include "SimReaderProcess.h"

using namespace clifixture;

namespace {

constexpr quint32 kSeed = 0x6B1D5EED;
constexpr int kTrials = 100;
constexpr int kParallel = 10;
constexpr int kBatchDeadlineMs = 40000;
const QByteArray kErased(512, '\xFF');

struct Command {
    const char *name;
    int durationMs; ///< how long the command runs against a paced reader at 19200
};

/// Calls `action` once, `delayMs` after `run` first writes to stderr (by then
/// the port is open and the operation has begun).
void afterFirstOutput(CliProcess *run, int delayMs, QObject *context, std::function<void()> action)
{
    auto armed = std::make_shared<bool>(true);
    QObject::connect(run, &CliProcess::stderrGrew, context, [=] {
        if (!*armed)
            return;
        *armed = false;
        QTimer::singleShot(delayMs, Qt::PreciseTimer, context, action);
    });
}

QList<CliProcess *> pointers(const std::vector<std::unique_ptr<CliProcess>> &runs)
{
    QList<CliProcess *> list;
    for (const auto &run : runs)
        list << run.get();
    return list;
}

} // namespace

class tst_CliKills : public QObject
{
    Q_OBJECT
private:
    QString slotConfig(int slot) const { return m_dir.filePath(QStringLiteral("config%1").arg(slot)); }
    QString file(const QString &name) const { return m_dir.filePath(name); }

    QStringList arguments(const char *command, const QString &port) const
    {
        QStringList a{"--color=never", "--port", port, QLatin1String(command)};
        if (qstrcmp(command, "write") == 0)
            a << file(QStringLiteral("changed.txt"));
        return a;
    }

    /// What a run of a killed reader may end with: an NG line and exit 1, or,
    /// when the kill came after the work, exit 0 and the true output.
    QString judgeKilledRun(const char *command, const CliResult &r) const
    {
        if (!r.finished || r.crashed)
            return r.describe();
        if (r.exitCode == 1)
            return r.err.contains(" NG") ? QString() : QStringLiteral("exit 1 without an NG line: ") + r.describe();
        if (r.exitCode != 0)
            return r.describe();
        if (qstrcmp(command, "read") == 0 && r.out != m_factoryRead)
            return QStringLiteral("read reported a configuration it did not read:\n") + QString::fromLatin1(r.out);
        if (qstrcmp(command, "dump") == 0 && r.out != hexDump(kErased))
            return QStringLiteral("dump reported registers it did not read:\n") + QString::fromLatin1(r.out);
        return QString();
    }

    QTemporaryDir m_dir;
    QByteArray m_factoryRead;     ///< what read prints for an erased reader
    QByteArray m_changedImage;    ///< the registers of a reader holding changedConfiguration()
    QByteArray m_changedRead;     ///< what read prints for it

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(writeFile(file(QStringLiteral("changed.txt")), changedConfiguration()));
        SimReaderProcess sim;
        QVERIFY2(sim.start({"--no-pace"}), qPrintable(sim.errorString()));
        const QProcessEnvironment env = cliEnvironment(QString(), slotConfig(0));
        const QStringList port{"-q", "--port", sim.portPath()};
        const CliResult factory = CliProcess::run(port + QStringList{"read"}, 30000, env);
        QVERIFY2(factory.exitCode == 0, qPrintable(factory.describe()));
        m_factoryRead = factory.out;
        const CliResult write = CliProcess::run(port + QStringList{"write", file(QStringLiteral("changed.txt"))}, 30000, env);
        QVERIFY2(write.exitCode == 0, qPrintable(write.describe()));
        m_changedImage = sim.registers();
        const CliResult changed = CliProcess::run(port + QStringList{"read"}, 30000, env);
        QVERIFY2(changed.exitCode == 0, qPrintable(changed.describe()));
        m_changedRead = changed.out;
        QVERIFY(m_changedRead != m_factoryRead);
    }

    void readerKilledMidOperation()
    {
        const Command commands[] = {{"read", 650}, {"write", 1500}, {"dump", 600}};
        QRandomGenerator rng(kSeed);
        int failedRuns = 0;
        QMap<QString, qint64> longestRun;
        for (int first = 0; first < kTrials; first += kParallel) {
            const int n = qMin(kParallel, kTrials - first);
            std::vector<std::unique_ptr<SimReaderProcess>> sims;
            std::vector<std::unique_ptr<CliProcess>> runs;
            QStringList labels;
            for (int i = 0; i < n; ++i) {
                const Command &c = commands[(first + i) % 3];
                const int delay = static_cast<int>(rng.bounded(c.durationMs * 11 / 10));
                sims.push_back(std::make_unique<SimReaderProcess>());
                SimReaderProcess *sim = sims.back().get();
                QVERIFY2(sim->start(), qPrintable(sim->errorString()));
                runs.push_back(std::make_unique<CliProcess>());
                CliProcess *run = runs.back().get();
                run->setEnvironment(cliEnvironment(QString(), slotConfig(i)));
                afterFirstOutput(run, delay, sim, [sim] { sim->kill(); });
                run->start(arguments(c.name, sim->portPath()));
                labels << QStringLiteral("trial %1, %2, reader killed %3 ms in").arg(first + i).arg(c.name).arg(delay);
            }
            CliProcess::waitAll(pointers(runs), kBatchDeadlineMs);
            for (int i = 0; i < n; ++i) {
                const Command &c = commands[(first + i) % 3];
                const CliResult r = runs[i]->result();
                const QString fault = judgeKilledRun(c.name, r);
                QVERIFY2(fault.isEmpty(), qPrintable(labels[i] + ": " + fault));
                failedRuns += r.exitCode == 1;
                longestRun[QLatin1String(c.name)] = qMax(longestRun.value(QLatin1String(c.name)), r.elapsedMs);
            }

            // The same commands against restarted readers succeed.
            sims.clear();
            runs.clear();
            for (int i = 0; i < n; ++i) {
                sims.push_back(std::make_unique<SimReaderProcess>());
                QVERIFY2(sims.back()->start({"--no-pace"}), qPrintable(sims.back()->errorString()));
                runs.push_back(std::make_unique<CliProcess>());
                runs.back()->setEnvironment(cliEnvironment(QString(), slotConfig(i)));
                runs.back()->start(arguments(commands[(first + i) % 3].name, sims.back()->portPath()));
            }
            for (int i = 0; i < n; ++i) {
                const CliResult r = runs[i]->wait(kBatchDeadlineMs);
                QVERIFY2(r.exitCode == 0, qPrintable(labels[i] + ", the next run: " + r.describe()));
            }
        }
        qInfo("%d of %d runs failed with an NG line, the rest finished before the kill; longest runs (ms): "
              "read %lld, write %lld, dump %lld",
              failedRuns, kTrials, longestRun.value("read"), longestRun.value("write"), longestRun.value("dump"));
        QVERIFY2(failedRuns >= kTrials / 2, "most kills must land inside the operation");
    }

    void cliKilledWhileSaving()
    {
        // FILE starts as the factory configuration; the reader holds another.
        QRandomGenerator rng(kSeed + 1);
        std::vector<std::unique_ptr<SimReaderProcess>> sims;
        for (int i = 0; i < kParallel; ++i) {
            sims.push_back(std::make_unique<SimReaderProcess>());
            QVERIFY2(sims.back()->start({"--no-pace"}), qPrintable(sims.back()->errorString()));
            QVERIFY(sims.back()->commandOk(loadCommand(m_changedImage)));
        }
        int kept = 0, replaced = 0, inSave = 0;
        // A kill that comes after the last step and before the save's OK line hits the save.
        const auto killNow = [&inSave](CliProcess *run) {
            const QByteArray err = run->result().err;
            inSave += err.contains("GetCardInfo OK") && !err.contains("Save ");
            run->kill();
        };
        for (int first = 0; first < kTrials; first += kParallel) {
            std::vector<std::unique_ptr<CliProcess>> runs;
            QStringList labels, files;
            for (int i = 0; i < kParallel; ++i) {
                const int trial = first + i;
                files << file(QStringLiteral("saved%1.txt").arg(trial));
                QVERIFY(writeFile(files.last(), m_factoryRead));
                runs.push_back(std::make_unique<CliProcess>());
                CliProcess *run = runs.back().get();
                run->setEnvironment(cliEnvironment(QString(), slotConfig(i)));
                run->start({"--color=never", "--port", sims[i]->portPath(), "read", "-o", files.last()});
                // Half the kills land anywhere in the run, half just around the save.
                if (trial % 2) {
                    const int delay = static_cast<int>(rng.bounded(120));
                    QTimer::singleShot(delay, Qt::PreciseTimer, run, [=] { killNow(run); });
                    labels << QStringLiteral("trial %1, killed %2 ms after start").arg(trial).arg(delay);
                    continue;
                }
                // The last lines come just before the save: kill on sight or a little later.
                // The delays double up to well past a save, so some kills land after it
                // even where the process runs slowly (a sanitizer build, a loaded machine).
                const QList<int> delays{-1, -1, 0, 0, 1, 1, 2, 4, 16, 64};
                const int delay = delays.at(static_cast<int>(rng.bounded(delays.size())));
                const QByteArray step = QList<QByteArray>{"GetCardInfo...15/15", "GetCardInfo OK"}.at(rng.bounded(2));
                auto armed = std::make_shared<bool>(true);
                connect(run, &CliProcess::stderrGrew, run, [=] {
                    if (!*armed || !run->result().err.contains(step))
                        return;
                    *armed = false;
                    if (delay < 0)
                        killNow(run);
                    else
                        QTimer::singleShot(delay, Qt::PreciseTimer, run, [=] { killNow(run); });
                });
                labels << QStringLiteral("trial %1, killed %2 ms after %3").arg(trial).arg(delay).arg(QString::fromLatin1(step));
            }
            CliProcess::waitAll(pointers(runs), kBatchDeadlineMs);
            for (int i = 0; i < kParallel; ++i) {
                QVERIFY2(!runs[i]->isRunning(), qPrintable(labels[i]));
                // Byte for byte: a cut file could still parse as a plausible record.
                const QByteArray saved = readFile(files[i]);
                const bool isOld = saved == m_factoryRead;
                const bool isNew = saved == m_changedRead;
                QVERIFY2(isOld || isNew, qPrintable(labels[i] + ": the file holds neither configuration:\n"
                                                     + QString::fromLatin1(saved)));
                kept += isOld;
                replaced += isNew;
            }
        }
        qInfo("%d files kept the old configuration, %d hold the new one; %d kills came between the last "
              "step and the save's OK line", kept, replaced, inSave);
        QVERIFY2(kept > 0 && replaced > 0, "the kills must fall on both sides of the save");
    }
};

QTEST_GUILESS_MAIN(tst_CliKills)
#include "tst_cli_kills.moc"
