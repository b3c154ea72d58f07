#include "cli/CliSession.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "SimReaderProcess.h"
#include "cli/ExitCode.h"
#include "protocol/ucCOMM.h"
#include "session/EngineSetup.h"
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
    if (m_engine && m_engine->PortOpen())
        m_engine->setPortOpen(false);
}

bool CliSession::start()
{
    if (m_options.demo) {
        m_demo = std::make_unique<SimReaderProcess>();
        if (!m_demo->start()) {
            m_log.error(QStringLiteral("The simulated reader did not start: %1").arg(m_demo->errorString()));
            return false;
        }
        SerialPortNames::addListedPath(m_demo->portPath());
        m_log.message(QStringLiteral("Demo reader on %1").arg(m_demo->portPath()));
    }
    m_engine = std::make_unique<ucCOMM>();
    EngineSetup::Apply(*m_engine);
    m_module.InitBrix7(m_engine.get(), [this](const QString &m) { m_log.message(m); });
    m_reader = std::make_unique<ReaderSession>(*m_engine, m_module);
    connectEngineMessages();
    installInterruptHandler();
    return true;
}

void CliSession::connectEngineMessages()
{
    connect(m_engine.get(), &ucCOMM::OnError, this, [this](const QString &m) { m_log.message(m); });
    connect(m_engine.get(), &ucCOMM::OnScan, this, [this](const QString &m) { m_log.message(m); });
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
    if (m_engine) {
        m_engine->Cancel = true; // the running wait or scan ends at its next check
        m_engine->setPortOpen(false); // and a closed port fails whatever follows at once
    }
}

int CliSession::connectReader()
{
    const ConnectResult result = m_options.port.isEmpty()
                                     ? m_reader->scan(m_options.baud)
                                     : m_reader->openPort(m_options.port, m_options.baud);
    switch (result.status) {
    case ConnectResult::Status::Connected:
        return ExitOk;
    case ConnectResult::Status::Cancelled:
        return ExitFailed;
    case ConnectResult::Status::NoSuchPort:
    case ConnectResult::Status::NotOpened:
    case ConnectResult::Status::NoReader:
        break;
    }
    if (m_bInterrupted)
        return ExitFailed;
    m_log.error(result.status == ConnectResult::Status::NoSuchPort
                    ? result.szMessage + QStringLiteral("; \"brix-cli ports\" lists the ports")
                    : result.szMessage);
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
