// SPDX-License-Identifier: Apache-2.0
#pragma once
// Runs brix-sim as a child process, for the tests, the benchmark and the
// command line's demo reader: its pseudo-terminal is the port the engine
// opens, its control channel presents cards, switches faults and reads the
// registers back.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class SimReaderProcess : public QObject
{
    Q_OBJECT
public:
    explicit SimReaderProcess(QObject *parent = nullptr);
    ~SimReaderProcess() override; ///< stops the simulator

    /// The simulator's path: $BRIX_BIN_DIR/brix-sim, else next to the test.
    static QString simulatorPath();
    /// Sets BRIX_SERIAL_PORTS to "COM1=path1:COM2=path2:..." in list order.
    static void exposePorts(const QList<SimReaderProcess *> &sims);

    /// Starts brix-sim with these flags and waits (up to 5 s) for its port;
    /// false with errorString() when it did not come up.
    bool start(const QStringList &arguments = {});
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    QString errorString() const { return m_error; }
    QString portPath() const { return m_portPath; }

    /// Sends one control line and returns the reply line, or empty text when
    /// none came within 2 s or the simulator is gone.
    QString command(const QString &line);
    /// Runs a command that answers a bare "OK".
    bool commandOk(const QString &line) { return command(line) == QLatin1String("OK"); }

    bool setFault(const QString &fault, bool on = true);
    bool presentCard(int type, const QString &id);
    bool removeCard();
    /// All 512 registers; empty on failure.
    QByteArray registers();
    /// One register, or -1 on failure.
    int registerValue(int reg);
    bool setRegister(int reg, quint8 value);
    /// Registers written by accepted "C" commands since the last clearWrites().
    QList<int> writes();
    bool clearWrites();
    bool setBaud(int baud);

    /// SIGKILL at once, as when a reader is unplugged: the port vanishes.
    void kill();
    /// Ends the simulator through the end of its input (SIGKILL after 2 s).
    void stop();

private:
    void onOutput();
    bool waitForLine(int timeoutMs);

    QProcess m_process;
    QString m_portPath;
    QString m_error;
    QByteArray m_buffer;
    QList<QByteArray> m_lines;
};
