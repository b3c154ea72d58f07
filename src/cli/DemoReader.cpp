/*
 * Runs brix-sim as a child process and makes its pseudo-terminal known through the
 * BRIX_SERIAL_PORTS variable of this process. The port path is empty until start() has read it
 * from the child's output. The child lives as long as this object, whose destructor ends it.
 */
#include "cli/DemoReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

DemoReader::~DemoReader()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel(); // the simulator ends at the end of its input
        // One second to leave by itself, then a kill and a second wait, so that the QProcess
        // member is not destroyed over a running child.
        if (!m_process.waitForFinished(1000)) {
            m_process.kill();
            m_process.waitForFinished(1000);
        }
    }
}

bool DemoReader::start(QString *error)
{
    const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("brix-sim"));
    if (!QFileInfo(program).isExecutable()) {
        *error = QStringLiteral("The simulated reader brix-sim was not found next to brix-cli (%1); "
                                "build it with the project or install the package.").arg(program);
        return false;
    }
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, {});
    if (!m_process.waitForStarted(3000)) {
        *error = QStringLiteral("The simulated reader could not be started: %1").arg(m_process.errorString());
        return false;
    }
    // The first line on its output is the pseudo-terminal the reader sits on.
    while (!m_process.canReadLine()) {
        // The limit holds for each wait, not for the line as a whole: output without a newline yet
        // starts another three seconds.
        if (!m_process.waitForReadyRead(3000)) {
            *error = QStringLiteral("The simulated reader did not report its port.");
            return false;
        }
    }
    m_szPortPath = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    const QByteArray listed = qgetenv("BRIX_SERIAL_PORTS");
    // The simulator's port goes first: "/dev/pts/5" before a listed "/dev/ttyS0" gives
    // "/dev/pts/5:/dev/ttyS0".
    qputenv("BRIX_SERIAL_PORTS", listed.isEmpty() ? m_szPortPath.toLocal8Bit()
                                                  : m_szPortPath.toLocal8Bit() + ':' + listed);
    return true;
}
