#pragma once
// One run of brix-cli: the engine, the optional demo reader, the connection to
// a reader (by --port or by scanning), and Ctrl-C turned into the engine's
// Cancel.
#include <memory>

#include <QObject>
#include <QString>

#include "cli/CliOptions.h"
#include "cli/ConsoleLog.h"
#include "cli/DemoReader.h"

class QSocketNotifier;
class ucCOMM;

class CliSession : public QObject
{
    Q_OBJECT
public:
    CliSession(const CliOptions &options, const ConsoleLog &log);
    ~CliSession() override;

    /// Starts the demo reader when asked for and creates the engine.
    bool start();

    /// Connects to the reader: opens --port at --baud (default 19200), or scans
    /// every port. Returns ExitOk, ExitNoReader or ExitFailed.
    int connectReader();

    /// The rate list of a scan: --baud alone when given, else the window's list.
    QString scanRateList() const;

    ucCOMM &engine() { return *m_engine; }
    const CliOptions &options() const { return m_options; }
    const ConsoleLog &log() const { return m_log; }
    bool interrupted() const { return m_bInterrupted; }

private:
    void connectEngineMessages();
    void installInterruptHandler();
    void onInterrupt();
    int openNamedPort();

    CliOptions m_options;
    const ConsoleLog &m_log;
    DemoReader m_demo;
    std::unique_ptr<ucCOMM> m_engine;
    QSocketNotifier *m_interruptNotifier = nullptr;
    bool m_bInterrupted = false;
};
