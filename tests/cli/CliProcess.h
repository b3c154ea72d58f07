// SPDX-License-Identifier: Apache-2.0
#pragma once
// Runs brix-cli as a child process, the way a script or a person at a shell
// does: arguments in, stdout and stderr and the exit code out. Every wait runs
// an event loop, so simulated readers and timers keep running meanwhile.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

/// How one run of brix-cli ended.
struct CliResult {
    bool finished = false;  ///< ended by itself before the deadline
    bool crashed = false;   ///< ended by a signal
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    qint64 elapsedMs = 0;

    /// Exit code, run time and the tail of stderr, for failure messages.
    QString describe() const;
    /// The stderr lines, without their line ends.
    QList<QByteArray> errLines() const;
};

class CliProcess : public QObject
{
    Q_OBJECT
public:
    explicit CliProcess(QObject *parent = nullptr);
    ~CliProcess() override; ///< kills a run that is still going

    /// $BRIX_BIN_DIR/brix-cli, else the one next to the test.
    static QString cliPath();
    /// The environment every run starts from: this process's, without
    /// NO_COLOR and BRIX_SERIAL_PORTS, so each test sets what it means.
    static QProcessEnvironment baseEnvironment();

    /// Runs brix-cli to its end (killed at the deadline) in baseEnvironment()
    /// plus `env`.
    static CliResult run(const QStringList &arguments, int timeoutMs = 30000,
                         const QProcessEnvironment &env = {});

    void setEnvironment(const QProcessEnvironment &env) { m_process.setProcessEnvironment(env); }
    /// Sends the run's stdout to a file (such as /dev/full) instead of result().out.
    void setStandardOutputFile(const QString &path) { m_process.setStandardOutputFile(path); }
    /// Sends the run's stderr to a file (a terminal) instead of result().err.
    void setStandardErrorFile(const QString &path) { m_process.setStandardErrorFile(path); }
    /// Runs this program instead of cliPath() (a copy of brix-cli elsewhere).
    void setProgram(const QString &program) { m_program = program; }
    void start(const QStringList &arguments);
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    qint64 elapsedMs() const;

    /// Waits until stderr holds `text`; false at the deadline or when the run ended.
    bool waitForStderr(const QByteArray &text, int timeoutMs);
    /// Waits until stdout holds `text`; false at the deadline or when the run ended.
    bool waitForStdout(const QByteArray &text, int timeoutMs);
    /// Waits for the end of the run; kills it at the deadline (finished false).
    CliResult wait(int timeoutMs);
    /// The result so far (complete once the run has ended).
    CliResult result() const;

    void sendSignal(int signalNumber);
    /// SIGKILL now.
    void kill() { m_process.kill(); }

    /// Waits until every run has ended or the deadline passed; the ones still
    /// going are killed.
    static void waitAll(const QList<CliProcess *> &runs, int timeoutMs);

Q_SIGNALS:
    /// Output came on stderr, or the run ended.
    void stderrGrew();
    void stdoutGrew();

private:
    QProcess m_process;
    QString m_program = cliPath();
    QByteArray m_out;
    QByteArray m_err;
    qint64 m_startMs = 0;
    qint64 m_endMs = -1;
    bool m_bTimedOut = false;
};

/// Whether a stderr line of r holds text.
bool hasLine(const CliResult &r, const QByteArray &text);

/// baseEnvironment() with BRIX_SERIAL_PORTS and XDG_CONFIG_HOME set when given.
QProcessEnvironment cliEnvironment(const QString &serialPorts = QString(),
                                   const QString &configHome = QString());
