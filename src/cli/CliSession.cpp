#include "cli/CliSession.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "cli/ExitCode.h"
#include "hid/modPlex.h"
#include "protocol/ucCOMM.h"
#include "transport/SerialPortNames.h"

namespace {

int g_interruptPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_interruptPipe[1], &c, 1);
}

const char kWindowRateList[] = "2400,4800,9600,14400,19200";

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
        QString error;
        if (!m_demo.start(&error)) {
            m_log.error(error);
            return false;
        }
        m_log.message(QStringLiteral("Demo reader on %1").arg(m_demo.portPath()));
    }
    modPlex::SetDeviceNameFormat(QStringLiteral(" ({Name})")); // "HID1 (Brix7 USB Module Kavo)"
    m_engine = std::make_unique<ucCOMM>();
    m_engine->CommandInterval = 8;
    m_engine->ByteInterval = 0;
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
        m_engine->setPortOpen(false); // each command clears Cancel; a closed port fails the rest at once
    }
}

QString CliSession::scanRateList() const
{
    return m_options.baud > 0 ? QString::number(m_options.baud) : QString::fromLatin1(kWindowRateList);
}

int CliSession::connectReader()
{
    m_engine->setMSCommMode(false); // unsolicited input arrives as OnChar / OnPacket
    if (!m_options.port.isEmpty())
        return openNamedPort();
    if (m_engine->AutoScan(QStringLiteral("Brix*"), true, scanRateList()))
        return ExitOk;
    if (m_bInterrupted)
        return ExitFailed;
    m_log.error(QStringLiteral("Missing Device"));
    return ExitNoReader;
}

int CliSession::openNamedPort()
{
    // A device path gets its port number the way the port list numbers it.
    const QString name = m_options.port.startsWith(QLatin1Char('/'))
                             ? QStringLiteral("COM%1").arg(SerialPortNames::numberForPath(m_options.port))
                             : m_options.port;
    m_engine->setCommPort(name);
    m_engine->setPortOpen(true);
    if (!m_engine->PortOpen()) {
        const QString reason = m_engine->LastPortError();
        m_log.error(QStringLiteral("Open %1 NG%2").arg(m_options.port,
                                                       reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
        return ExitNoReader;
    }
    m_engine->setBaudRate(m_options.baud > 0 ? m_options.baud : 19200);
    return ExitOk;
}
