// SPDX-License-Identifier: Apache-2.0
#pragma once
// The one door a front end has to the reader. It lives in the front end's
// thread and assembles the reader's own thread and its worker (ReaderWorker:
// the engine, the register module, the device watching and a ReaderSession),
// which it owns; nothing else in a front end builds an engine.
//
// Requests are queued: each runs on the worker's thread, in the order they
// were made, and its result comes back on this object's thread, after every
// signal the request raised (log lines, progress) has. Both ways the hand-off
// is a ThreadInbox, so every piece of data crosses under a standard mutex. A request made while
// another runs starts after it. The window chains its steps by making the
// next request from the result of the one before; beginOperation() and
// endOperation() around such a chain make it one operation (one Cancel, one
// busy state). A front end without a window may wait: call() runs a local
// event loop, in which the signals keep arriving.
//
// An operation's steps are the requests made while none of its steps is
// out (the call that opens it), from a step's result, or by call(). Any
// other request made while it is open comes from outside it (a card read
// asked for during a Write): it is held, and sent once the operation ends,
// so it never runs between two steps. Held requests keep the client busy.
//
// Cancel and the EEPROM test's stop request may be set from any thread; they
// take effect at the next register, port or block. Destroying the client
// cancels what runs, waits for it to end and stops the thread.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QStringList>

#include "reader/ReaderSettings.h"
#include "reader/modBrix7.h"
#include "session/ReaderSession.h"
#include "session/ReaderWorker.h"
#include "base/ThreadInbox.h"
#include "session/ValueCheck.h"

class QThread;

/// How a scan ended, with the text the front end shows when it found nothing.
struct ScanResult {
    ConnectResult connect;
    QString szMissingDevice; ///< "Missing Device" and why each port did not open
};

/// A read of the whole configuration.
struct ReadResult {
    bool bOk = false;
    ReaderSettings settings; ///< what was read; the record given when it failed
};

/// A Write or Default, with the record as written and the value check's findings.
struct WriteOutcome {
    ReaderSession::WriteResult result = ReaderSession::WriteResult::Failed;
    ReaderSettings settings;
    ValueReport report;
    QString szError; ///< why the defaults file did not load
    /// What the write sent: a write that stopped says by it which changes
    /// reached the reader (WriteAccount::Of).
    QList<modBrix7::RegisterWrite> journal;
    /// Of a write that ended (result Written): whether the reader holds it.
    ReadBack readBack;
};

/// A card read; bRan false when the automatic read was skipped (an operation ran).
struct CardReadResult {
    bool bRan = false;
    modBrix7::CardReading reading;
};

class ReaderClient : public QObject
{
    Q_OBJECT
public:
    explicit ReaderClient(QObject *parent = nullptr);
    explicit ReaderClient(DeviceWatching watching, QObject *parent = nullptr);
    ~ReaderClient() override;

    // --- The generic request ----------------------------------------------------------
    /// job runs on the worker's thread after every request made before it
    /// (one held for an operation: after the operation's last step);
    /// done(its result) then runs on this object's thread. R must be copyable.
    template <typename R>
    void run(std::function<R(ReaderSession &)> job, std::function<void(R)> done)
    {
        const Request kind = requested();
        if (kind == Request::Step) {
            done = [this, done = std::move(done), uOperation = m_uOperation](R result) {
                const StepResult step(*this, uOperation);
                if (done)
                    done(std::move(result));
            };
        }
        send(kind, [this, job = std::move(job), done = std::move(done)]() mutable {
            m_worker->post([this, job = std::move(job), done = std::move(done)](ReaderSession &session) {
                auto result = std::make_shared<R>(job(session));
                deliver([done, result] {
                    if (done)
                        done(*result);
                });
            });
        });
    }
    void run(std::function<void(ReaderSession &)> job, std::function<void()> done = {});

    /// run() for a front end without a window: waits for the result in a
    /// local event loop on the calling thread, where signals keep arriving.
    template <typename R> R call(std::function<R(ReaderSession &)> job)
    {
        std::optional<R> result;
        QEventLoop loop;
        ++m_iStepContext; // held, it would wait for itself
        run<R>(std::move(job), [&](R r) {
            result = std::move(r);
            loop.quit();
        });
        --m_iStepContext;
        loop.exec();
        return std::move(*result);
    }
    void call(std::function<void(ReaderSession &)> job);

    // --- State, set from any thread ---------------------------------------------------
    /// Stops the running operation at its next register, port or wait.
    void cancel();
    /// Stops the running EEPROM test after the block it is writing.
    void stopEepromTest();
    /// One user action of several requests: Cancel is cleared once when the
    /// first runs, and the client stays busy until endOperation().
    void beginOperation();
    void endOperation();

    /// A request has not answered yet, or an operation is open: true from
    /// the moment it is made, false once the worker has reported itself idle.
    bool busy() const { return m_bBusy; }
    /// The port as last reported; read without waiting.
    const ReaderPortState &portState() const { return m_portState; }

    // --- The operations a window needs --------------------------------------------------
    void scan(std::function<void(const ScanResult &)> done, qint32 lOnlyRate = 0);
    void openPort(const QString &szName, qint32 lBaud, std::function<void(const ConnectResult &)> done);
    void portList(std::function<void(const QStringList &)> done);
    void readIdentity(std::function<void(const ReaderIdentity &)> done);
    /// Reads into a copy of start (ReaderSession::read).
    void read(const ReaderSettings &start, bool bQuick, std::function<void(const ReadResult &)> done);
    /// The writes, each read back once it ended (WriteOutcome::readBack).
    void write(const ReaderSettings &settings, bool bQuick, std::function<void(const WriteOutcome &)> done);
    void writeChanges(const ReaderSettings &settings, const ReaderSettings &current,
                      std::function<void(const WriteOutcome &)> done);
    /// loaded(the record from the file) runs here before the write starts.
    void writeDefaults(const QString &szPath, const ReaderSettings &settings, bool bQuick,
                       std::function<void(const ReaderSettings &)> loaded,
                       std::function<void(const WriteOutcome &)> done);
    /// Clears the stop request, then runs the test; stopEepromTest() ends it.
    void testEeprom(std::function<void(modBrix7::EepromResult)> done);
    /// bOnlyWhenIdle: the automatic read, skipped (bRan false) when an
    /// operation is open or the port is closed when it would run.
    void readCard(bool bShowEmpty, bool bOnlyWhenIdle, std::function<void(const CardReadResult &)> done);

Q_SIGNALS:
    void logLine(const QString &szText);
    void engineError(const QString &szMessage);
    void scanLine(const QString &szMessage);
    void portEvent(const QString &szPort, const QString &szMessage);
    void charReceived(quint8 bChar);
    void packetReceived(const QString &szData, qint16 iEndChar);
    void workProgress(qint32 lDone, qint32 lTotal, modBrix7::Phase phase);
    void eepromProgress(quint8 bPattern, qint32 lBlock, qint32 lBlocks);
    void dumpProgress(qint32 lReceived, qint32 lExpected);
    /// portState() has just changed.
    void portStateChanged(const ReaderPortState &state);
    /// busy() has just changed.
    void busyChanged(bool bBusy);

private:
    using WriteJob = std::function<ReaderSession::WriteResult(ReaderSession &, ReaderSettings &, ValueReport *)>;
    /// A write of a copy of settings by job, with the check's findings.
    void runWrite(const ReaderSettings &settings, WriteJob job, std::function<void(const WriteOutcome &)> done);
    enum class Request {
        Plain, ///< no operation is open
        Step,  ///< a step of the open operation
        Held,  ///< from outside the open operation: sent once it ends
    };
    /// A request was made; answered() once its done has run.
    Request requested();
    void answered();
    /// Posts a request's job now, or keeps it until the operation ends.
    void send(Request kind, std::function<void()> post);
    /// Around a step's result: what it requests are further steps, and the
    /// step is no longer out once it has run.
    class StepResult
    {
    public:
        StepResult(ReaderClient &client, quint64 uOperation);
        ~StepResult();
        StepResult(const StepResult &) = delete;
        StepResult &operator=(const StepResult &) = delete;

    private:
        ReaderClient &m_client;
        quint64 m_uOperation;
    };
    void updateBusy();
    /// On the worker's thread at the end of a job: publishes the port's state,
    /// then runs fn on this object's thread, after everything emitted so far.
    void deliver(std::function<void()> fn);
    void relay();
    /// Re-emits the worker's signal as own on this object's thread.
    template <typename... Args>
    void forward(void (ReaderWorker::*signal)(Args...), void (ReaderClient::*own)(Args...));
    void takePortState(const ReaderPortState &state);
    void takeWorkerBusy(bool bBusy);
    /// From the reader's thread: runs fn on this object's thread, in order.
    void toHere(std::function<void()> fn);

    ThreadInbox *m_inbox;            ///< child: what the reader's thread hands over
    QThread *m_thread = nullptr;
    ReaderWorker *m_worker = nullptr;
    ReaderPortState m_portState;
    int m_iUnanswered = 0;     ///< requests made whose done has not run
    int m_iOperations = 0;     ///< beginOperation() without its endOperation()
    quint64 m_uOperation = 0;  ///< counts operations: a step's result knows whose it is
    int m_iStepsOut = 0;       ///< steps of the open operation whose result has not run
    int m_iStepContext = 0;    ///< > 0 while a step's result or call() makes requests
    std::vector<std::function<void()>> m_held; ///< outside requests, in order, until the operation ends
    bool m_bWorkerBusy = false; ///< as the worker last reported
    bool m_bBusy = false;
};
