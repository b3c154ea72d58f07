// SPDX-License-Identifier: Apache-2.0
#include "cli/CliSession.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include "cli/ExitCode.h"
#include "session/DemoReader.h"
#include "session/EngineSetup.h"
#include "session/PortDetails.h"
#include "session/ValueCheck.h"

namespace {

int g_interruptPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_interruptPipe[1], &c, 1);
}

} // namespace

CliSession::CliSession(const CliOptions &options, const ConsoleLog &log)
    : m_options(options), m_log(log), m_fromReader(new ThreadInbox(this))
{
}

CliSession::~CliSession()
{
    m_client.reset(); // closes the port while the demo reader is still there
    EngineSetup::SetStoreWarningHandler({});
}

bool CliSession::start()
{
    // Set before any port is numbered: it may be the first use of the store.
    EngineSetup::SetStoreWarningHandler([this](const QString &szWarning) {
        m_fromReader->post([this, szWarning] { m_log.message(szWarning); });
    });
    if (m_options.demo) {
        m_demo = std::make_unique<DemoReader>();
        if (!m_demo->start()) {
            m_log.error(QStringLiteral("The simulated reader did not start: %1").arg(m_demo->errorString()));
            return false;
        }
        m_log.message(QStringLiteral("Demo reader on %1").arg(m_demo->portPath()));
    }
    m_client = std::make_unique<ReaderClient>();
    connectSessionLines();
    installInterruptHandler();
    return true;
}

void CliSession::connectSessionLines()
{
    connect(m_client.get(), &ReaderClient::logLine, this, [this](const QString &m) {
        m_audit.noteLine(m);
        m_log.message(m);
    });
    // The session's own signals word the rest as the command line needs it
    // (a scan line that only says why a port did not open, progress as
    // text, the reader's data as bytes). They are emitted on the reader's
    // thread, so they arrive here queued, in order with the client's.
    const ReaderSession *reader = call([](ReaderSession &r) { return &r; });
    // After Ctrl-C the engine's complaints about the port closed under it
    // are no news; the command says "interrupted" instead.
    connect(reader, &ReaderSession::engineError, this, [this](const QString &m) {
        if (m_bInterrupted)
            return;
        m_audit.noteLine(m);
        m_log.message(m);
    });
    // The ports a scan could not open are listed after "Missing Device",
    // where they explain it, rather than among the scan's lines.
    connect(reader, &ReaderSession::scanLine, this, [this](const QString &m, bool bPortNotOpened) {
        if (!bPortNotOpened)
            m_log.message(m);
    });
    connect(reader, &ReaderSession::portEvent, this, [this](const QString &, const QString &m) { m_log.message(m); });
    connect(reader, &ReaderSession::progress, this, [this](const QString &m) { m_log.status(QString(), m); });
    connect(reader, &ReaderSession::received, this, &CliSession::received);
}

int CliSession::runAsOneOperation(const std::function<int()> &body)
{
    m_client->beginOperation();
    const int rc = body();
    m_client->endOperation();
    return rc;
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
    cancelReader();
}

void CliSession::cancelReader()
{
    if (!m_client)
        return;
    if (m_bFinishStep)
        m_bStopEeprom = true; // it stops after the block in progress
    else
        m_client->cancel(); // the running wait ends, and whatever follows fails at once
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
    const QString szTyped = m_options.port;
    const QString szPort = call([rc, &szTyped](ReaderSession &r) {
        return rc == ExitOk ? r.port() : r.resolvePortName(szTyped);
    });
    m_audit.connected(szPort.isEmpty() ? m_options.port : szPort,
                      call([&szPort](ReaderSession &r) { return r.devicePath(szPort); }));
    m_audit.record().portIdentity = call([&szPort](ReaderSession &r) { return PortDetails::Of(r, szPort).unitJson(); });
    if (rc != ExitOk || !m_audit.enabled())
        return;
    // Asked once for the record, whatever the command asks the reader.
    const ReaderIdentity id = call([](ReaderSession &r) { return r.readIdentity(); });
    m_audit.identify(id.ProductName, id.ROMSN, id.ROMVersion);
}

QStringList CliSession::scanPortList()
{
    if (m_demo) {
        const QString szPath = m_demo->portPath();
        return {call([&](ReaderSession &r) { return r.resolvePortName(szPath); })};
    }
    return call([](ReaderSession &r) { return r.portList(); });
}

int CliSession::probeDemoReader()
{
    // Only the demo's own reader: the machine's real ports are not touched.
    const QString szPath = m_demo->portPath();
    const QList<qint32> rates = EngineSetup::ScanRates(m_options.baud);
    switch (call([&](ReaderSession &r) { return r.probePort(r.resolvePortName(szPath), rates); })) {
    case ReaderSession::ProbeResult::Found:
        return ExitOk;
    case ReaderSession::ProbeResult::Cancelled:
        return ExitInterrupted;
    case ReaderSession::ProbeResult::NotOpened:
    case ReaderSession::ProbeResult::NotFound:
        break;
    }
    m_log.error(QStringLiteral("%1: the demo reader on %2 did not answer").arg(ReaderSession::missingDevice(), szPath));
    return ExitNoReader;
}

int CliSession::scanForReader()
{
    if (m_demo)
        return probeDemoReader();
    // --baud means this rate only, at every port; without it the scan tries
    // the remembered rate first.
    const qint32 lOnlyRate = m_options.baud;
    const ConnectResult result = call([lOnlyRate](ReaderSession &r) { return r.scan(lOnlyRate); });
    if (m_bInterrupted || result.status == ConnectResult::Status::Cancelled)
        return ExitInterrupted;
    if (result.ok())
        return ExitOk;
    m_log.error(ReaderSession::missingDevice());
    for (const QString &szReason : call([](ReaderSession &r) { return r.unopenedPorts(); }))
        m_log.error(QStringLiteral("  ") + szReason);
    return ExitNoReader;
}

int CliSession::openNamedPort()
{
    const QString port = m_options.port.trimmed();
    const qint32 lBaud = m_options.baud;
    const ConnectResult result = call([&](ReaderSession &r) { return r.openPort(port, lBaud); });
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
    const bool bAnswered = call([](ReaderSession &r) { return r.answers(kFirstPollMs); });
    if (m_bInterrupted)
        return ExitInterrupted;
    if (bAnswered)
        return ExitOk;
    m_log.error(QStringLiteral("no reader answered on %1 at %2 baud; try `brix-cli scan`")
                    .arg(m_options.port)
                    .arg(call([](ReaderSession &r) { return r.baudRate(); })));
    return ExitNoReader;
}

bool CliSession::reportValues(const ValueReport &report) const
{
    // "Language not found!" is the reader being set to what no choice shows:
    // -q must not hide it.
    for (const QString &warning : report.Warnings)
        m_log.error(warning);
    for (const QString &error : report.Errors)
        m_log.error(error);
    if (!report.ok())
        m_log.error(QStringLiteral("Nothing was written; correct the values above and try again."));
    return report.ok();
}
