#pragma once
// brix-sim as a child process of the benchmark: its first output line is the
// port (or socket) it serves, after which each control line sent gets one
// reply line.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class SimProcess : public QObject
{
    Q_OBJECT
public:
    explicit SimProcess(QObject *parent = nullptr);
    ~SimProcess() override; ///< ends the simulator

    /// brix-sim next to the benchmark program.
    static QString simulatorPath();

    /// Starts brix-sim with these flags; false with errorString() when it did
    /// not report its port within 5 s.
    bool start(const QStringList &arguments);
    QString errorString() const { return m_error; }
    /// The pseudo-terminal's path, or the socket path of a HID module.
    QString portPath() const { return m_portPath; }

    /// One control line; the reply line, or empty text after 2 s of silence.
    QString command(const QString &line);
    bool commandOk(const QString &line) { return command(line) == QLatin1String("OK"); }
    bool setFault(const QString &fault, bool on);
    /// The 512 registers as 1024 hex digits; empty on failure.
    QByteArray registersHex();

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
