// SPDX-License-Identifier: Apache-2.0
// brix-cli provision --watch, the station, against eight readers paced at
// 19200 baud: plugged in one after another, and all at once. A reader is
// plugged in by making its link in the folder BRIX_SERIAL_PORTS lists; its
// time runs from then to its result line on the station's stdout. Each is
// set against the same reader provisioned alone by the station.
#include <algorithm>
#include <csignal>
#include <map>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include "Benches.h"
#include "SimReaderProcess.h"
#include "settingsfile/modInfoFile.h"

namespace benches {
namespace {

constexpr int kReaders = 8;
/// One after another: the next comes while the one before is being written.
constexpr int kPlugIntervalMs = 300;
constexpr double kOneByOneGoal = 1.1;
constexpr double kAtOnceGoal = 1.3;
constexpr int kWaitMs = 120000;
constexpr int kRounds = 3;
const QString kOneByOneName = QStringLiteral("brix-cli provision --watch, 8 plugged in one after another: COM%1");
const QString kAtOnceName = QStringLiteral("brix-cli provision --watch, 8 plugged in at once: the last done");

/// One station process: when each port's result line came.
class Station
{
public:
    Station(const QString &szPorts, const QString &szFile)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BRIX_SERIAL_PORTS"), szPorts);
        m_cli.setProcessEnvironment(env);
        m_cli.setProgram(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("brix-cli")));
        m_cli.setArguments({QStringLiteral("--color=never"), QStringLiteral("provision"), szFile,
                            QStringLiteral("--watch")});
        // Stamped as it comes, while the bench waits or plugs the next one.
        QObject::connect(&m_cli, &QProcess::readyReadStandardOutput, [this] { takeOutput(now()); });
        m_clock.start();
    }
    ~Station()
    {
        if (m_cli.state() != QProcess::NotRunning)
            m_cli.kill();
        m_cli.waitForFinished(5000);
    }

    /// Starts it and waits until it watches.
    bool start(QString *why)
    {
        m_cli.start();
        m_cli.setReadChannel(QProcess::StandardError);
        QByteArray err;
        while (!err.contains("Waiting for readers") && m_cli.waitForReadyRead(kWaitMs))
            err += m_cli.readAllStandardError();
        m_cli.setReadChannel(QProcess::StandardOutput);
        if (err.contains("Waiting for readers"))
            return true;
        *why = QStringLiteral("the station did not start: %1").arg(QString::fromLocal8Bit(err.right(300)));
        return false;
    }
    /// Nanoseconds on the station's clock.
    qint64 now() const { return m_clock.nsecsElapsed(); }

    /// Waits for the result lines of iCount readers; false with why when one
    /// failed or none came in time.
    bool waitDone(int iCount, QString *why)
    {
        while (int(m_done.size()) < iCount && m_szFailed.isEmpty() && m_cli.waitForReadyRead(kWaitMs)) {
        }
        if (!m_szFailed.isEmpty())
            *why = m_szFailed;
        else if (int(m_done.size()) < iCount)
            *why = QStringLiteral("%1 of %2 readers done").arg(m_done.size()).arg(iCount);
        return why->isEmpty();
    }
    qint64 doneAt(int iNumber) const { return m_done.at(iNumber); }

    void stop()
    {
        ::kill(static_cast<pid_t>(m_cli.processId()), SIGINT);
        m_cli.waitForFinished(kWaitMs);
    }

private:
    void takeOutput(qint64 at)
    {
        m_out += m_cli.readAllStandardOutput();
        for (qsizetype end; (end = m_out.indexOf('\n')) >= 0; m_out.remove(0, end + 1)) {
            const QByteArray line = m_out.left(end);
            if (line.startsWith("FAIL"))
                m_szFailed = QString::fromLocal8Bit(line);
            if (line.startsWith("PASS"))
                m_done[line.mid(line.indexOf(" COM") + 4).split(' ').value(0).toInt()] = at;
        }
    }

    QProcess m_cli;
    QElapsedTimer m_clock;
    QByteArray m_out;
    QString m_szFailed;
    std::map<int, qint64> m_done;
};

struct Bench {
    QString szFolder;  ///< where the links go
    QString szPorts;   ///< BRIX_SERIAL_PORTS: COM1..COM8 on those links
    QString szFile;
    std::vector<std::unique_ptr<SimReaderProcess>> sims;

    QString link(int i) const { return QDir(szFolder).filePath(QStringLiteral("r%1").arg(i + 1)); }
    void unplugAll()
    {
        for (int i = 0; i < kReaders; ++i) {
            QFile::remove(link(i));
            sims[i]->commandOk(QStringLiteral("load ") + QString(1024, QLatin1Char('F')));
        }
    }
};

bool setUp(Context &ctx, Bench &b, QString *why)
{
    b.szFolder = QDir(ctx.szWorkDir).filePath(QStringLiteral("station"));
    b.szFile = QDir(ctx.szWorkDir).filePath(QStringLiteral("station.txt"));
    const ReaderSettings settings = changedSettings();
    if (!QDir().mkpath(b.szFolder) || !modInfoFile::SaveInfoFile(b.szFile, settings, ConvertRows::Of(settings), false, why))
        return false;
    QStringList entries;
    for (int i = 0; i < kReaders; ++i) {
        b.sims.push_back(std::make_unique<SimReaderProcess>());
        if (!b.sims.back()->start()) {
            *why = b.sims.back()->errorString();
            return false;
        }
        entries << QStringLiteral("COM%1=%2").arg(i + 1).arg(b.link(i));
    }
    b.szPorts = entries.join(QLatin1Char(':'));
    return true;
}

/// Plugs the readers in (all of them, or reader iOnly alone), kPlugIntervalMs
/// apart or at once, and returns each one's seconds from its link to its
/// result line; empty with why on failure.
std::vector<double> runStation(Bench &b, const std::vector<int> &readers, int iIntervalMs, QString *why)
{
    b.unplugAll();
    Station station(b.szPorts, b.szFile);
    if (!station.start(why))
        return {};
    std::map<int, qint64> plugged;
    for (int i : readers) {
        if (!plugged.empty() && iIntervalMs > 0) {
            QEventLoop pause; // the station's lines are stamped meanwhile
            QTimer::singleShot(iIntervalMs, Qt::PreciseTimer, &pause, &QEventLoop::quit);
            pause.exec();
        }
        if (!QFile::link(b.sims[i]->portPath(), b.link(i))) {
            *why = QStringLiteral("cannot link %1").arg(b.link(i));
            return {};
        }
        plugged[i] = station.now();
    }
    if (!station.waitDone(int(readers.size()), why))
        return {};
    station.stop();
    std::vector<double> seconds;
    for (int i : readers)
        seconds.push_back(double(station.doneAt(i + 1) - plugged[i]) / 1e9);
    return seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

void stationRows(Context &ctx)
{
    Bench b;
    QString why;
    if (!setUp(ctx, b, &why)) {
        ctx.table.add(failedRow(kAtOnceName, why));
        return;
    }
    std::vector<int> all(kReaders);
    for (int i = 0; i < kReaders; ++i)
        all[i] = i;
    // Rounds of all three, so that a change in the machine's load meets each.
    std::vector<std::vector<double>> alone(kReaders), oneByOne(kReaders);
    std::vector<double> atOnce;
    for (int round = 0; round < kRounds && why.isEmpty(); ++round) {
        for (int i = 0; i < kReaders && why.isEmpty(); ++i)
            for (double t : runStation(b, {i}, 0, &why))
                alone[i].push_back(t);
        const std::vector<double> one = why.isEmpty() ? runStation(b, all, kPlugIntervalMs, &why) : std::vector<double>{};
        for (size_t i = 0; i < one.size(); ++i)
            oneByOne[i].push_back(one[i]);
        const std::vector<double> together = why.isEmpty() ? runStation(b, all, 0, &why) : std::vector<double>{};
        if (!together.empty())
            atOnce.push_back(*std::max_element(together.begin(), together.end()));
    }
    b.unplugAll();
    if (!why.isEmpty()) {
        ctx.table.add(failedRow(kAtOnceName, why));
        return;
    }
    double slowestAlone = 0;
    for (int i = 0; i < kReaders; ++i) {
        BenchRow row;
        row.name = kOneByOneName.arg(i + 1);
        row.measured = median(oneByOne[i]);
        row.limit = median(alone[i]);
        row.customTarget = kOneByOneGoal;
        slowestAlone = std::max(slowestAlone, row.limit);
        if (i == 0)
            row.note = QStringLiteral("%1 ms apart; from its link to its result line; limit = the same reader "
                                      "plugged into the station alone; medians of %2; target %3")
                           .arg(kPlugIntervalMs)
                           .arg(kRounds)
                           .arg(kOneByOneGoal);
        ctx.table.add(row);
    }
    BenchRow row;
    row.name = kAtOnceName;
    row.measured = median(atOnce);
    row.limit = slowestAlone;
    row.customTarget = kAtOnceGoal;
    row.note = QStringLiteral("from the links to the last result line; limit = the slowest reader alone; "
                              "medians of %1; target %2")
                   .arg(kRounds)
                   .arg(kAtOnceGoal);
    ctx.table.add(row);
}

} // namespace benches
