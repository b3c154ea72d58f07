// SPDX-License-Identifier: Apache-2.0
#pragma once
// One run of brix-cli: the reader's client (its session runs on the reader's
// own thread), the optional demo reader, the connection to a reader (by
// --port or by scanning), and Ctrl-C turned into the session's Cancel.
// Every command reaches the reader through call(), the one door to it.
#include <atomic>
#include <functional>
#include <memory>
#include <type_traits>

#include <QByteArray>
#include <QObject>
#include <QString>

#include "base/ThreadInbox.h"
#include "cli/CliAudit.h"
#include "cli/CliOptions.h"
#include "cli/ConsoleLog.h"
#include "session/ReaderClient.h"
#include "session/ReaderSession.h"

class DemoReader;
class QSocketNotifier;
struct ValueReport;

class CliSession : public QObject
{
    Q_OBJECT
public:
    CliSession(const CliOptions &options, const ConsoleLog &log);
    ~CliSession() override;

    /// Starts the demo reader when asked for and creates the session.
    bool start();

    /// Runs job on the reader's session, on the reader's thread, and waits
    /// for what it returns. The one place a command reaches the reader: its
    /// lines, progress and Ctrl-C keep arriving while it runs. What job
    /// refers to by reference is not touched here until it has returned.
    template <class Job> std::invoke_result_t<Job, ReaderSession &> call(Job job)
    {
        using Result = std::invoke_result_t<Job, ReaderSession &>;
        return m_client->call<Result>(std::function<Result(ReaderSession &)>(std::move(job)));
    }
    /// Whether Ctrl-C asked the EEPROM test to stop: its stop request, safe
    /// to ask from the reader's thread.
    std::function<bool()> eepromStopRequested() const
    {
        return [this] { return m_bStopEeprom.load(); };
    }

    /// Runs body, the whole command, as one operation of the reader: Ctrl-C
    /// anywhere in it stops the rest, not only the call it came in.
    int runAsOneOperation(const std::function<int()> &body);

    /// Connects to the reader: opens --port at --baud (default 19200) and
    /// checks with one short poll that a reader answers there, or scans every
    /// port. Returns ExitOk, ExitNoReader, ExitPortUnavailable or
    /// ExitInterrupted, having said why.
    int connectReader();

    /// The ports a command without --port looks at: every port, or with
    /// --demo only the demo's own.
    QStringList scanPortList();

    /// Quick mode unless --no-quick.
    bool quick() const { return !m_options.noQuick; }
    const CliOptions &options() const { return m_options; }
    const ConsoleLog &log() const { return m_log; }
    /// The run's audit record and --log (what the run did to its reader).
    CliAudit &audit() { return m_audit; }
    /// Whether Ctrl-C or SIGTERM arrived, also when the event loop has not
    /// run since.
    bool interrupted();
    /// Whether the port is open as the reader's thread last reported it (after
    /// every call and every port event); asks nothing of that thread.
    bool portOpen() const { return m_client && m_client->portState().bOpen; }
    /// true: Ctrl-C asks the EEPROM test to stop after the block it is
    /// writing, which must not be cut in half. false (the default): Ctrl-C
    /// cancels the running operation and closes the port, so the running
    /// wait ends at once.
    void setInterruptFinishesStep(bool bFinish) { m_bFinishStep = bFinish; }
    /// true: Ctrl-C is how the command ends, and its own exit code stands
    /// (a station that reports what it did until then).
    void setInterruptEndsCommand(bool bEnds) { m_bInterruptEnds = bEnds; }
    bool interruptEndsCommand() const { return m_bInterruptEnds; }

    /// Prints the value check's findings: warnings as step lines, errors as
    /// error lines. Returns whether the values may be written.
    bool reportValues(const ValueReport &report) const;

Q_SIGNALS:
    /// Ctrl-C or SIGTERM arrived (interrupted() is true from now on).
    void interruptReceived();
    /// The reader's thread reported the port closed (unplugged, its far end
    /// gone, or closed by Cancel); portOpen() is false from now on.
    void portClosed();
    /// What the reader sent on its own (a card, a key), as it came.
    void received(const QByteArray &data);

private:
    int scanForReader();
    int probeDemoReader();
    int openNamedPort();
    int checkReaderAnswers();
    void connectSessionLines();
    void cancelReader();
    /// Fills the audit record with the port connectReader reached (rc its
    /// result) and, for --log, the reader's identity.
    void noteConnection(int rc);
    void installInterruptHandler();
    void onInterrupt();

    CliOptions m_options;
    const ConsoleLog &m_log;
    std::unique_ptr<DemoReader> m_demo;
    std::unique_ptr<ReaderClient> m_client;
    ThreadInbox *m_fromReader; ///< child: the store's warnings, from the reader's thread
    std::atomic<bool> m_bStopEeprom{false};
    QSocketNotifier *m_interruptNotifier = nullptr;
    bool m_bFinishStep = false;
    bool m_bInterruptEnds = false;
    static constexpr qint32 kFirstPollMs = 500;
    bool m_bInterrupted = false;
    CliAudit m_audit;
};
