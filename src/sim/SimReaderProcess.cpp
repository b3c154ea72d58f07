// SPDX-License-Identifier: Apache-2.0
#include "SimReaderProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

namespace {

// Starts the simulator as a child process and drives it with text lines: commands go to its
// standard input and one reply line is awaited on its standard output. onOutput splits the output
// into lines, and waitForLine runs a local event loop until one is there, the time is up or the
// process ends. The first line after the start is the port path, so start() has to succeed before
// the other calls are of use. The typed methods are thin wrappers around command().
constexpr int kStartTimeoutMs = 5000;
constexpr int kReplyTimeoutMs = 2000;

QString payload(const QString &reply)
{
    // "OK 1F" gives "1F". A bare OK, an error and a null reply all give a null text.
    return reply.startsWith(QLatin1String("OK ")) ? reply.mid(3) : QString();
}

} // namespace

SimReaderProcess::SimReaderProcess(QObject *parent)
    : QObject(parent)
{
    // The child's standard error goes directly to this process's own, which keeps traces out of
    // the reply lines read from standard output.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &SimReaderProcess::onOutput);
}

SimReaderProcess::~SimReaderProcess()
{
    stop();
}

QString SimReaderProcess::simulatorPath()
{
    // The environment variable takes precedence over the directory of the running program.
    const QString binDir = qEnvironmentVariable("BRIX_BIN_DIR");
    const QString dir = binDir.isEmpty() ? QCoreApplication::applicationDirPath() : binDir;
    return QDir(dir).filePath(QStringLiteral("brix-sim"));
}

void SimReaderProcess::exposePorts(const QList<SimReaderProcess *> &sims)
{
    QStringList entries;
    // Ports are numbered from 1 in list order, and entries are joined with colons, as in
    // COM1=PATH:COM2=PATH. The simulators must have been started, since portPath() is set by
    // start().
    for (int i = 0; i < sims.size(); ++i)
        entries << QStringLiteral("COM%1=%2").arg(i + 1).arg(sims.at(i)->portPath());
    qputenv("BRIX_SERIAL_PORTS", entries.join(QLatin1Char(':')).toLocal8Bit());
}

bool SimReaderProcess::start(const QStringList &arguments)
{
    const QString program = simulatorPath();
    if (!QFileInfo(program).isExecutable()) {
        m_error = QStringLiteral("brix-sim was not found at %1; build the brix-sim target, or install the package brix-sim")
                      .arg(program);
        return false;
    }
    // Lines left from an earlier run would be taken for the new port path, as waitForLine returns
    // at once when a line is waiting.
    m_lines.clear();
    m_buffer.clear();
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        m_error = QStringLiteral("brix-sim did not start: %1").arg(m_process.errorString());
        return false;
    }
    if (!waitForLine(kStartTimeoutMs)) {
        m_error = QStringLiteral("brix-sim did not report its port (arguments: %1)").arg(arguments.join(QLatin1Char(' ')));
        stop();
        return false;
    }
    m_portPath = QString::fromLocal8Bit(m_lines.takeFirst());
    return true;
}

void SimReaderProcess::onOutput()
{
    // A chunk may end in the middle of a line; that part stays in the buffer until its newline
    // arrives.
    m_buffer += m_process.readAllStandardOutput();
    qsizetype end;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        m_lines.append(m_buffer.left(end).trimmed());
        m_buffer.remove(0, end + 1);
    }
}

bool SimReaderProcess::waitForLine(int timeoutMs)
{
    if (!m_lines.isEmpty())
        return true;
    if (m_process.state() != QProcess::Running)
        return false;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // onOutput was connected to the same signal in the constructor. Qt calls receivers in the
    // order they were connected, so the lines are already split when this runs. An incomplete line
    // keeps the loop waiting.
    connect(&m_process, &QProcess::readyReadStandardOutput, &loop, [&] {
        if (!m_lines.isEmpty())
            loop.quit();
    });
    // A process that ends early stops the wait at once instead of using up the whole time.
    connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    // Other events of this thread are handled during the wait, so slots and timers of the caller
    // may run before command() returns.
    loop.exec();
    return !m_lines.isEmpty();
}

QString SimReaderProcess::command(const QString &line)
{
    if (m_process.state() != QProcess::Running)
        return QString();
    m_lines.clear(); // a reply that came after its own wait gave up
    m_process.write(line.toLocal8Bit() + '\n');
    // A null result stands for no reply in time as well as for a process that is not running.
    if (!waitForLine(kReplyTimeoutMs))
        return QString();
    return QString::fromLocal8Bit(m_lines.takeFirst());
}

bool SimReaderProcess::setFault(const QString &fault, bool on)
{
    return commandOk(QStringLiteral("fault %1 %2").arg(fault, on ? QStringLiteral("on") : QStringLiteral("off")));
}

bool SimReaderProcess::presentCard(int type, const QString &id)
{
    return commandOk(QStringLiteral("card %1 %2").arg(type).arg(id));
}

bool SimReaderProcess::removeCard()
{
    return commandOk(QStringLiteral("remove"));
}

QByteArray SimReaderProcess::registers()
{
    const QByteArray bytes = QByteArray::fromHex(payload(command(QStringLiteral("regs"))).toLatin1());
    // A failed command or an incomplete reply gives an empty array, so a caller gets all 512
    // registers or none.
    return bytes.size() == 512 ? bytes : QByteArray();
}

int SimReaderProcess::registerValue(int reg)
{
    bool ok = false;
    // The reply is hexadecimal although the register number is sent in decimal. Register values
    // are not negative, so -1 can stand for failure.
    const int value = payload(command(QStringLiteral("get %1").arg(reg))).toInt(&ok, 16);
    return ok ? value : -1;
}

bool SimReaderProcess::setRegister(int reg, quint8 value)
{
    return commandOk(QStringLiteral("set %1 %2").arg(reg).arg(value));
}

QList<int> SimReaderProcess::writes()
{
    QList<int> result;
    const QString reply = command(QStringLiteral("writes"));
    // A failed command looks the same as an empty list of writes.
    for (const QString &number : payload(reply).split(QLatin1Char(','), Qt::SkipEmptyParts))
        result << number.toInt();
    return result;
}

bool SimReaderProcess::clearWrites()
{
    return commandOk(QStringLiteral("clear-writes"));
}

bool SimReaderProcess::setBaud(int baud)
{
    return commandOk(QStringLiteral("baud %1").arg(baud));
}

void SimReaderProcess::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    // The wait lets the process be reaped before going on, but is limited to two seconds.
    m_process.waitForFinished(kReplyTimeoutMs);
}

void SimReaderProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The simulator ends by itself when its standard input closes. One started with --no-control
    // ignores that, so it is killed once the wait has run out.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(kReplyTimeoutMs))
        kill();
}
