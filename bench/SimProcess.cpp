/*
 * Runs brix-sim as a child process and turns its asynchronous stdout into blocking request and
 * reply calls. onOutput() cuts the output into lines queued in m_lines, and waitForLine() runs a
 * nested event loop until one is there. start() takes the first line as the port path; after that
 * command() writes a line and takes the next one queued.
 */
#include "SimProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

namespace {
constexpr int kStartTimeoutMs = 5000;
constexpr int kReplyTimeoutMs = 2000;
} // namespace

SimProcess::SimProcess(QObject *parent)
    : QObject(parent)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Connected before waitForLine() adds its own slot to this signal: slots run in connection
    // order, so the lines are queued by the time that one looks.
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &SimProcess::onOutput);
}

SimProcess::~SimProcess()
{
    stop();
}

QString SimProcess::simulatorPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("brix-sim"));
}

bool SimProcess::start(const QStringList &arguments)
{
    const QString program = simulatorPath();
    if (!QFileInfo(program).isExecutable()) {
        m_error = QStringLiteral("brix-sim not found next to brix-bench; build the brix-sim target");
        return false;
    }
    m_lines.clear();
    m_buffer.clear();
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(kStartTimeoutMs) || !waitForLine(kStartTimeoutMs)) {
        m_error = QStringLiteral("brix-sim %1 did not report its port").arg(arguments.join(QLatin1Char(' ')));
        stop();
        return false;
    }
    m_portPath = QString::fromLocal8Bit(m_lines.takeFirst());
    return true;
}

QString SimProcess::command(const QString &line)
{
    if (m_process.state() != QProcess::Running)
        return QString();
    // Drops lines already queued, such as a reply that came after its command timed out.
    m_lines.clear();
    m_process.write(line.toLocal8Bit() + '\n');
    if (!waitForLine(kReplyTimeoutMs))
        return QString();
    return QString::fromLocal8Bit(m_lines.takeFirst());
}

bool SimProcess::setFault(const QString &fault, bool on)
{
    return commandOk(QStringLiteral("fault %1 %2").arg(fault, on ? QStringLiteral("on") : QStringLiteral("off")));
}

QByteArray SimProcess::registersHex()
{
    const QString reply = command(QStringLiteral("regs"));
    // "OK " and 1024 digits make 1027 characters; a reply of another length is refused whole.
    if (!reply.startsWith(QLatin1String("OK ")) || reply.size() != 3 + 1024)
        return QByteArray();
    return reply.mid(3).toLatin1();
}

void SimProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(kReplyTimeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(kReplyTimeoutMs);
    }
}

void SimProcess::onOutput()
{
    m_buffer += m_process.readAllStandardOutput();
    qsizetype end;
    // "OK\nab" queues "OK" and keeps "ab" until its newline comes.
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        m_lines.append(m_buffer.left(end).trimmed());
        m_buffer.remove(0, end + 1);
    }
}

bool SimProcess::waitForLine(int timeoutMs)
{
    if (!m_lines.isEmpty())
        return true;
    // An ended process emits no further finished(), so the loop would run to the deadline.
    if (m_process.state() != QProcess::Running)
        return false;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // With loop as context the connection ends with it, before the captured references die.
    connect(&m_process, &QProcess::readyReadStandardOutput, &loop, [&] {
        if (!m_lines.isEmpty())
            loop.quit();
    });
    connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    loop.exec();
    return !m_lines.isEmpty();
}
