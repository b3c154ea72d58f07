// SPDX-License-Identifier: Apache-2.0
#include "CliProcess.h"

#include <csignal>
#include <sys/types.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

namespace {

// Runs a command-line program as a child and gathers its output while the test's own events go on.
// start() clears the buffers, the QProcess handlers fill them and emit stdoutGrew or stderrGrew,
// and those signals wake waitUntil(), which tests its condition again. Runs that outlast waitAll()
// are killed there, and result() copies the state into a CliResult that marks them as unfinished.
// Times are wall-clock milliseconds.
qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

/// Runs an event loop until `done()` holds or `timeoutMs` has passed, waking
/// whenever one of the runs reports output or its end.
template <typename Done>
bool waitUntil(Done done, int timeoutMs, const QList<CliProcess *> &runs)
{
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    // A coarse timer may be off by 5 percent, which is 500 ms on a wait of 10 s.
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    for (CliProcess *run : runs) {
        // The loop is the receiver, so these connections go away with it on return.
        QObject::connect(run, &CliProcess::stderrGrew, &loop, &QEventLoop::quit);
        QObject::connect(run, &CliProcess::stdoutGrew, &loop, &QEventLoop::quit);
    }
    deadline.start(timeoutMs);
    // Tested before the first exec(), so a condition that already holds costs no wait. A wake-up
    // that brought something else just goes round again, and the single-shot timer turns inactive
    // once it fires, which ends the loop.
    while (!done() && deadline.isActive())
        loop.exec();
    return done();
}

} // namespace

QString CliResult::describe() const
{
    QString state = !finished ? QStringLiteral("did not finish")
                    : crashed ? QStringLiteral("crashed")
                              : QStringLiteral("exit %1").arg(exitCode);
    QByteArray tail = err.right(1500);
    return QStringLiteral("%1 after %2 ms; stderr:\n%3").arg(state).arg(elapsedMs).arg(QString::fromLocal8Bit(tail));
}

QList<QByteArray> CliResult::errLines() const
{
    // Text ending in a newline leaves an empty last piece: "a\nb\n" splits into "a", "b" and "".
    // Just that one is dropped, so blank lines within the output stay.
    QList<QByteArray> lines = err.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool hasLine(const CliResult &r, const QByteArray &text)
{
    for (const QByteArray &line : r.errLines())
        if (line.contains(text))
            return true;
    return false;
}

CliProcess::CliProcess(QObject *parent) : QObject(parent)
{
    m_process.setProcessEnvironment(baseEnvironment());
    connect(&m_process, &QProcess::readyReadStandardOutput, this, [this] {
        m_out += m_process.readAllStandardOutput();
        emit stdoutGrew();
    });
    connect(&m_process, &QProcess::readyReadStandardError, this, [this] {
        m_err += m_process.readAllStandardError();
        emit stderrGrew();
    });
    // Collects what is still unread and stamps the end before waking anyone. stderrGrew is emitted
    // even without new text, because waitUntil() listens to no other signal for the end of a run.
    connect(&m_process, &QProcess::finished, this, [this] {
        m_out += m_process.readAllStandardOutput();
        m_err += m_process.readAllStandardError();
        m_endMs = nowMs();
        emit stderrGrew();
    });
}

CliProcess::~CliProcess()
{
    // Ended in the destructor body, while the buffers that the finished handler writes to still
    // exist.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
}

QString CliProcess::cliPath()
{
    const QString binDir = qEnvironmentVariable("BRIX_BIN_DIR");
    const QString dir = binDir.isEmpty() ? QCoreApplication::applicationDirPath() : binDir;
    return QDir(dir).filePath(QStringLiteral("brix-cli"));
}

QProcessEnvironment CliProcess::baseEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Values from the shell that started the tests do not reach the child; a test that wants one
    // inserts it itself.
    env.remove(QStringLiteral("NO_COLOR"));
    env.remove(QStringLiteral("BRIX_SERIAL_PORTS"));
    return env;
}

QProcessEnvironment cliEnvironment(const QString &serialPorts, const QString &configHome)
{
    QProcessEnvironment env = CliProcess::baseEnvironment();
    if (!serialPorts.isEmpty())
        env.insert(QStringLiteral("BRIX_SERIAL_PORTS"), serialPorts);
    // An empty argument leaves the inherited XDG_CONFIG_HOME in force, whereas BRIX_SERIAL_PORTS
    // is then unset, as the base environment drops it.
    if (!configHome.isEmpty())
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    return env;
}

CliResult CliProcess::run(const QStringList &arguments, int timeoutMs, const QProcessEnvironment &env)
{
    CliProcess cli;
    // Entries of env are laid over the base, so env can add or replace a variable but not take one
    // away.
    QProcessEnvironment merged = baseEnvironment();
    for (const QString &key : env.keys())
        merged.insert(key, env.value(key));
    cli.setEnvironment(merged);
    cli.start(arguments);
    return cli.wait(timeoutMs);
}

void CliProcess::start(const QStringList &arguments)
{
    m_out.clear();
    m_err.clear();
    m_endMs = -1;
    m_bTimedOut = false;
    m_startMs = nowMs();
    m_process.start(m_program, arguments);
    m_process.waitForStarted(5000);
}

qint64 CliProcess::elapsedMs() const
{
    return (m_endMs >= 0 ? m_endMs : nowMs()) - m_startMs;
}

bool CliProcess::waitForStderr(const QByteArray &text, int timeoutMs)
{
    // The end of the run also stops the wait, so a child that exits early does not use up the
    // timeout. The text is therefore looked up once more for the answer.
    waitUntil([&] { return m_err.contains(text) || !isRunning(); }, timeoutMs, {this});
    return m_err.contains(text);
}

bool CliProcess::waitForStdout(const QByteArray &text, int timeoutMs)
{
    waitUntil([&] { return m_out.contains(text) || !isRunning(); }, timeoutMs, {this});
    return m_out.contains(text);
}

CliResult CliProcess::wait(int timeoutMs)
{
    waitAll({this}, timeoutMs);
    return result();
}

void CliProcess::waitAll(const QList<CliProcess *> &runs, int timeoutMs)
{
    const auto allDone = [&] {
        for (CliProcess *run : runs)
            if (run->isRunning())
                return false;
        return true;
    };
    // One deadline serves all runs: three runs with 5000 ms wait about 5000 ms together, not
    // 15000, apart from the time the kills take.
    waitUntil(allDone, timeoutMs, runs);
    for (CliProcess *run : runs) {
        if (run->isRunning()) {
            // After the kill the run looks like one that has ended, so this flag is what keeps
            // result() from reporting it as finished or crashed.
            run->m_bTimedOut = true;
            run->m_process.kill();
            run->m_process.waitForFinished(2000);
        }
    }
}

CliResult CliProcess::result() const
{
    CliResult r;
    // A program that failed to start is not running either, so the error has to be asked for as
    // well.
    r.finished = !isRunning() && !m_bTimedOut && m_process.error() != QProcess::FailedToStart;
    r.crashed = r.finished && m_process.exitStatus() == QProcess::CrashExit;
    // The code has a meaning after a normal exit alone; in the other cases -1 takes its place,
    // outside the 0 to 255 a Unix process can return.
    r.exitCode = r.finished && !r.crashed ? m_process.exitCode() : -1;
    r.out = m_out;
    r.err = m_err;
    r.elapsedMs = elapsedMs();
    return r;
}

void CliProcess::sendSignal(int signalNumber)
{
    // Without a running child processId() is 0, and kill() with 0 signals the whole process group
    // of the caller, the test included.
    if (isRunning())
        ::kill(static_cast<pid_t>(m_process.processId()), signalNumber);
}
