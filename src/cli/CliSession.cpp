// SPDX-License-Identifier: Apache-2.0
#include "cli/CliSession.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include "SimReaderProcess.h"
#include "cli/ExitCode.h"
#include "cli/ProgressLine.h"
#include "protocol/ucCOMM.h"
#include "session/EngineSetup.h"
#include "session/PortDetails.h"
#include "session/ReaderSession.h"
#include "session/ValueCheck.h"
#include "transport/SerialPortNames.h"

namespace {

int g_interruptPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_interruptPipe[1], &c, 1);
}

} // namespace

CliSession::CliSession(const CliOptions &options, const ConsoleLog &log)
    : m_options(options), m_log(log)
{
}

CliSession::~CliSession()
{
    SerialPortNames::setStoreWarningHandler({});
    if (m_engine && m_engine->PortOpen())
        m_engine->setPortOpen(false);
}

bool CliSession::start()
{
    // Set before any port is numbered: it may be the first use of the store.
    SerialPortNames::setStoreWarningHandler([this](const QString &szWarning) {
        QMetaObject::invokeMethod(this, [this, szWarning] { m_log.message(szWarning); });
    });
    if (m_options.demo) {
        // The demo changes nothing on the machine: what it would remember
        // goes to a folder of its own, gone when it ends.
        m_demoStore = std::make_unique<QTemporaryDir>();
        if (m_demoStore->isValid())
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_demoStore->path()));
        m_demo = std::make_unique<SimReaderProcess>();
        if (!m_demo->start()) {
            m_log.error(QStringLiteral("The simulated reader did not start: %1").arg(m_demo->errorString()));
            return false;
        }
        SerialPortNames::addListedPath(m_demo->portPath());
        m_log.message(QStringLiteral("Demo reader on %1").arg(m_demo->portPath()));
    }
    m_engine = EngineSetup::CreateEngine();
    m_module.InitBrix7(m_engine.get(), [this](const QString &m) {
        m_audit.noteLine(m);
        m_log.message(m);
    });
    m_reader = std::make_unique<ReaderSession>(*m_engine, m_module);
    connectEngineMessages();
    new ProgressLine(*m_engine, m_module, [this](const QString &szText) { m_log.status(QString(), szText); },
                     this);
    installInterruptHandler();
    return true;
}

void CliSession::connectEngineMessages()
{
    // After Ctrl-C the engine's complaints about the port closed under it
    // are no news; the command says "interrupted" instead.
    connect(m_engine.get(), &ucCOMM::OnError, this, [this](const QString &m) {
        if (m_bInterrupted)
            return;
        m_audit.noteLine(m);
        m_log.message(m);
    });
    // The ports a scan could not open are listed after "Missing Device",
    // where they explain it, rather than among the scan's lines.
    connect(m_engine.get(), &ucCOMM::OnScan, this, [this](const QString &m) {
        const auto unopened = m_engine->UnopenedPorts();
        if (std::none_of(unopened.cbegin(), unopened.cend(),
                         [&m](const ucCOMM::UnopenedPort &port) { return port.szReason == m; }))
            m_log.message(m);
    });
    connect(m_engine.get(), &ucCOMM::OnPort, this,
            [this](const QString &, const QString &m) { m_log.message(m); });
}

void CliSession::installInterruptHandler()
{
    if (g_interruptPipe[0] < 0 && ::pipe2(g_interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    m_interruptNotifier = new QSocketNotifier(g_interruptPipe[0], QSocketNotifier::Read, this);
    connect(m_interruptNotifier, &QSocketNotifier::activated, this, &CliSession::onInterrupt);
}

void CliSession::onInterrupt()
{
    char buf[16];
    while (::read(g_interruptPipe[0], buf, sizeof buf) > 0) {
    }
    m_bInterrupted = true;
    Q_EMIT interruptReceived();
    if (m_bFinishStep) {
        m_module.StopEepromTest(); // it stops after the block in progress
        return;
    }
    if (m_engine) {
        m_engine->Cancel = true; // the running wait or scan ends at its next check
        m_engine->setPortOpen(false); // and a closed port fails whatever follows at once
    }
}

bool CliSession::interrupted()
{
    char c = 0;
    if (!m_bInterrupted && g_interruptPipe[0] >= 0 && ::read(g_interruptPipe[0], &c, 1) > 0)
        onInterrupt();
    return m_bInterrupted;
}

int CliSession::connectReader()
{
    const int rc = m_options.port.isEmpty() ? scanForReader() : openNamedPort();
    noteConnection(rc);
    return rc;
}

void CliSession::noteConnection(int rc)
{
    const QString szPort = rc == ExitOk ? m_engine->CommPort() : m_reader->resolvePortName(m_options.port);
    m_audit.connected(szPort.isEmpty() ? m_options.port : szPort, m_reader->devicePath(szPort));
    m_audit.record().portIdentity = PortDetails::Of(*m_reader, szPort).unitJson();
    if (rc != ExitOk || !m_audit.enabled())
        return;
    // Asked once for the record, whatever the command asks the reader.
    const ReaderIdentity id = m_reader->readIdentity();
    m_audit.identify(id.ProductName, id.ROMSN, id.ROMVersion);
}

QStringList CliSession::scanPortList()
{
    if (m_demo)
        return {m_reader->resolvePortName(m_demo->portPath())};
    return m_reader->portList();
}

int CliSession::probeDemoReader()
{
    // Only the demo's own reader: the machine's real ports are not touched.
    const QString szPort = m_reader->resolvePortName(m_demo->portPath());
    switch (m_reader->probePort(szPort, EngineSetup::ScanRates(m_options.baud))) {
    case ReaderSession::ProbeResult::Found:
        return ExitOk;
    case ReaderSession::ProbeResult::Cancelled:
        return ExitInterrupted;
    case ReaderSession::ProbeResult::NotOpened:
    case ReaderSession::ProbeResult::NotFound:
        break;
    }
    m_log.error(QStringLiteral("Missing Device: the demo reader on %1 did not answer").arg(m_demo->portPath()));
    return ExitNoReader;
}

int CliSession::scanForReader()
{
    if (m_demo)
        return probeDemoReader();
    // --baud means this rate only, at every port; without it the scan tries
    // the remembered rate first.
    const ConnectResult result = m_reader->scan(m_options.baud);
    if (m_bInterrupted || result.status == ConnectResult::Status::Cancelled)
        return ExitInterrupted;
    if (result.ok())
        return ExitOk;
    m_log.error(QStringLiteral("Missing Device"));
    for (const ucCOMM::UnopenedPort &port : m_engine->UnopenedPorts())
        m_log.error(QStringLiteral("  ") + port.szReason);
    return ExitNoReader;
}

int CliSession::openNamedPort()
{
    // A typed path that is neither a terminal nor a hidraw node (a file,
    // /dev/null) is refused before anything is written into it.
    const QString port = m_options.port.trimmed();
    if (port.startsWith(QLatin1Char('/')) && QFileInfo::exists(port) && !SerialPortNames::isSerialDevice(port)
        && !ReaderSession::isHidrawNode(port)) {
        m_log.error(QStringLiteral("Open %1 NG: neither a serial device nor a HID device (hidraw); "
                                   "\"brix-cli ports\" lists the ports")
                        .arg(port));
        return ExitPortUnavailable;
    }
    const ConnectResult result = m_reader->openPort(port, m_options.baud);
    if (m_bInterrupted || result.status == ConnectResult::Status::Cancelled)
        return ExitInterrupted;
    switch (result.status) {
    case ConnectResult::Status::Connected:
        return checkReaderAnswers();
    case ConnectResult::Status::NoSuchPort:
        m_log.error(result.szMessage + QStringLiteral("; \"brix-cli ports\" lists the ports"));
        return ExitPortUnavailable;
    case ConnectResult::Status::NotOpened:
    case ConnectResult::Status::NoReader:
    case ConnectResult::Status::Cancelled:
        break;
    }
    m_log.error(result.szMessage);
    return ExitPortUnavailable;
}

int CliSession::checkReaderAnswers()
{
    // A reader at another rate would otherwise keep the first command
    // waiting out its full time-outs before it fails.
    const qint32 lSaved = m_engine->ZelnetTimeout();
    m_engine->setZelnetTimeout(kFirstPollMs);
    const bool bAnswered = !m_engine->Polling(0, true).isEmpty();
    m_engine->setZelnetTimeout(lSaved);
    if (m_bInterrupted)
        return ExitInterrupted;
    if (bAnswered)
        return ExitOk;
    m_log.error(QStringLiteral("no reader answered on %1 at %2 baud; try `brix-cli scan`")
                    .arg(m_options.port)
                    .arg(m_engine->BaudRate()));
    return ExitNoReader;
}

bool CliSession::reportValues(const ValueReport &report) const
{
    for (const QString &warning : report.Warnings)
        m_log.message(warning);
    for (const QString &error : report.Errors)
        m_log.error(error);
    if (!report.ok())
        m_log.error(QStringLiteral("Nothing was written; correct the values above and try again."));
    return report.ok();
}
