// SPDX-License-Identifier: Apache-2.0
#pragma once
// One run of brix-cli: the engine and the register module on the session
// layer, the optional demo reader, the connection to a reader (by --port or
// by scanning), and Ctrl-C turned into the engine's Cancel.
#include <memory>

#include <QObject>
#include <QString>

#include "cli/CliAudit.h"
#include "cli/CliOptions.h"
#include "cli/ConsoleLog.h"
#include "reader/modBrix7.h"

class QSocketNotifier;
class QTemporaryDir;
class ReaderSession;
class SimReaderProcess;
class ucCOMM;
struct ValueReport;

class CliSession : public QObject
{
    Q_OBJECT
public:
    CliSession(const CliOptions &options, const ConsoleLog &log);
    ~CliSession() override;

    /// Starts the demo reader when asked for and creates the engine.
    bool start();

    /// Connects to the reader: opens --port at --baud (default 19200) and
    /// checks with one short poll that a reader answers there, or scans every
    /// port. Returns ExitOk, ExitNoReader, ExitPortUnavailable or
    /// ExitInterrupted, having said why.
    int connectReader();

    /// The ports a command without --port looks at: every port, or with
    /// --demo only the demo's own.
    QStringList scanPortList();

    ucCOMM &engine() { return *m_engine; }
    ReaderSession &reader() { return *m_reader; }
    /// Quick mode unless --no-quick.
    bool quick() const { return !m_options.noQuick; }
    const CliOptions &options() const { return m_options; }
    const ConsoleLog &log() const { return m_log; }
    /// The run's audit record and --log (what the run did to its reader).
    CliAudit &audit() { return m_audit; }
    /// Whether Ctrl-C or SIGTERM arrived, also when the event loop has not
    /// run since.
    bool interrupted();
    /// true: Ctrl-C asks the EEPROM test to stop after the block it is
    /// writing, which must not be cut in half. false (the default): Ctrl-C
    /// cancels the engine, so the running wait ends at once.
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

private:
    int scanForReader();
    int probeDemoReader();
    int openNamedPort();
    int checkReaderAnswers();
    void connectEngineMessages();
    /// Fills the audit record with the port connectReader reached (rc its
    /// result) and, for --log, the reader's identity.
    void noteConnection(int rc);
    void installInterruptHandler();
    void onInterrupt();

    CliOptions m_options;
    const ConsoleLog &m_log;
    std::unique_ptr<QTemporaryDir> m_demoStore;
    std::unique_ptr<SimReaderProcess> m_demo;
    std::unique_ptr<ucCOMM> m_engine;
    modBrix7 m_module;
    std::unique_ptr<ReaderSession> m_reader;
    QSocketNotifier *m_interruptNotifier = nullptr;
    bool m_bFinishStep = false;
    bool m_bInterruptEnds = false;
    static constexpr qint32 kFirstPollMs = 500;
    bool m_bInterrupted = false;
    CliAudit m_audit;
};
