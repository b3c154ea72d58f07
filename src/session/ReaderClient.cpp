// SPDX-License-Identifier: Apache-2.0
#include "session/ReaderClient.h"

#include <QThread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

/// Qt starts its threads detached: a finished thread releases its per-thread
/// data only in its own exit, which can come after the leak check when the
/// process ends right after joining it (brix-cli's last lines). That one
/// allocation is Qt's bookkeeping, not a leak of ours.
QThread *newReaderThread()
{
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler bookkeeping;
#endif
    return new QThread;
}

} // namespace

ReaderClient::ReaderClient(QObject *parent) : ReaderClient(DeviceWatching::FromStart, parent) {}

ReaderClient::ReaderClient(DeviceWatching watching, QObject *parent) : QObject(parent), m_inbox(new ThreadInbox(this))
{
    qRegisterMetaType<ReaderPortState>();
    m_thread = newReaderThread();
    m_thread->setObjectName(QStringLiteral("brix-reader"));
    m_worker = new ReaderWorker(watching);
    m_worker->moveToThread(m_thread);
    relay();
    // The first event of the thread: nothing can run before the engine exists.
    QMetaObject::invokeMethod(m_worker, &ReaderWorker::assemble, Qt::QueuedConnection);
    m_thread->start();
}

ReaderClient::~ReaderClient()
{
    cancel();
    stopEepromTest();
    // A job like any other: it runs once the one running has stopped. What
    // the reader's thread hands over from here on is dropped with m_inbox.
    m_worker->post([worker = m_worker](ReaderSession &) { worker->shutdown(); });
    m_thread->wait();
    m_inbox->settle();
    delete m_worker;
    delete m_thread;
}

template <typename... Args>
void ReaderClient::forward(void (ReaderWorker::*signal)(Args...), void (ReaderClient::*own)(Args...))
{
    // Connected directly: it runs on the reader's thread, and the arguments
    // cross to this thread by copy, through m_inbox.
    connect(m_worker, signal, this, [this, own](Args... args) {
        toHere([this, own, args...] { (this->*own)(args...); });
    }, Qt::DirectConnection);
}

void ReaderClient::relay()
{
    // Made before the thread starts, so the reader's thread sees them whole.
    forward(&ReaderWorker::logLine, &ReaderClient::logLine);
    forward(&ReaderWorker::engineError, &ReaderClient::engineError);
    forward(&ReaderWorker::scanLine, &ReaderClient::scanLine);
    forward(&ReaderWorker::portEvent, &ReaderClient::portEvent);
    forward(&ReaderWorker::charReceived, &ReaderClient::charReceived);
    forward(&ReaderWorker::packetReceived, &ReaderClient::packetReceived);
    forward(&ReaderWorker::workProgress, &ReaderClient::workProgress);
    forward(&ReaderWorker::eepromProgress, &ReaderClient::eepromProgress);
    forward(&ReaderWorker::dumpProgress, &ReaderClient::dumpProgress);
    forward(&ReaderWorker::portStateChanged, &ReaderClient::takePortState);
    forward(&ReaderWorker::busyChanged, &ReaderClient::takeWorkerBusy);
}

void ReaderClient::takePortState(const ReaderPortState &state)
{
    m_portState = state;
    Q_EMIT portStateChanged(state);
}

void ReaderClient::takeWorkerBusy(bool bBusy)
{
    m_bWorkerBusy = bBusy;
    updateBusy();
}

void ReaderClient::toHere(std::function<void()> fn)
{
    m_inbox->post(std::move(fn));
}

ReaderClient::Request ReaderClient::requested()
{
    // Told apart before busyChanged(), whose handlers may make requests of their own.
    Request kind = Request::Plain;
    if (m_iOperations > 0 && m_iStepsOut > 0 && m_iStepContext == 0) {
        kind = Request::Held;
    } else if (m_iOperations > 0) {
        kind = Request::Step;
        ++m_iStepsOut;
    }
    ++m_iUnanswered;
    updateBusy();
    return kind;
}

void ReaderClient::send(Request kind, std::function<void()> post)
{
    if (kind == Request::Held)
        m_held.push_back(std::move(post));
    else
        post();
}

ReaderClient::StepResult::StepResult(ReaderClient &client, quint64 uOperation)
    : m_client(client), m_uOperation(uOperation)
{
    ++m_client.m_iStepContext;
}

ReaderClient::StepResult::~StepResult()
{
    --m_client.m_iStepContext;
    // The result may have ended its operation, and even begun the next.
    if (m_uOperation == m_client.m_uOperation && m_client.m_iStepsOut > 0)
        --m_client.m_iStepsOut;
}

void ReaderClient::answered()
{
    --m_iUnanswered;
    updateBusy();
}

void ReaderClient::updateBusy()
{
    const bool bBusy = m_bWorkerBusy || m_iUnanswered > 0 || m_iOperations > 0;
    if (bBusy == m_bBusy)
        return;
    m_bBusy = bBusy;
    Q_EMIT busyChanged(bBusy);
}

void ReaderClient::deliver(std::function<void()> fn)
{
    m_worker->publishPortState(); // a result is read beside the port it left
    // Answered after done: a next request that done makes keeps the client busy.
    toHere([this, fn = std::move(fn)] {
        fn();
        answered();
    });
}

void ReaderClient::run(std::function<void(ReaderSession &)> job, std::function<void()> done)
{
    run<bool>([job = std::move(job)](ReaderSession &session) {
        job(session);
        return true;
    }, [done = std::move(done)](bool) {
        if (done)
            done();
    });
}

void ReaderClient::call(std::function<void(ReaderSession &)> job)
{
    call<bool>([job = std::move(job)](ReaderSession &session) {
        job(session);
        return true;
    });
}

// --- State -----------------------------------------------------------------------------------

void ReaderClient::cancel()
{
    m_worker->cancel();
}

void ReaderClient::stopEepromTest()
{
    m_worker->stopEepromTest();
}

void ReaderClient::beginOperation()
{
    if (m_iOperations++ == 0) {
        ++m_uOperation;
        m_iStepsOut = 0;
    }
    updateBusy();
    m_worker->post([worker = m_worker](ReaderSession &) { worker->openChain(); });
}

void ReaderClient::endOperation()
{
    if (m_iOperations == 0)
        return;
    --m_iOperations;
    m_worker->post([worker = m_worker](ReaderSession &) { worker->closeChain(); });
    if (m_iOperations == 0) {
        m_iStepsOut = 0;
        // After the chain has closed: the automatic card read finds no operation.
        std::vector<std::function<void()>> held;
        held.swap(m_held);
        for (const std::function<void()> &post : held)
            post();
    }
    updateBusy(); // the worker reports idle once the chain is closed
}

// --- Operations -------------------------------------------------------------------------------

void ReaderClient::scan(std::function<void(const ScanResult &)> done, qint32 lOnlyRate)
{
    run<ScanResult>([worker = m_worker, lOnlyRate](ReaderSession &session) {
        ScanResult result;
        result.connect = session.scan(lOnlyRate);
        if (!result.connect.ok())
            result.szMissingDevice = worker->missingDeviceText();
        return result;
    }, std::move(done));
}

void ReaderClient::openPort(const QString &szName, qint32 lBaud, std::function<void(const ConnectResult &)> done)
{
    run<ConnectResult>([szName, lBaud](ReaderSession &session) { return session.openPort(szName, lBaud); },
                       std::move(done));
}

void ReaderClient::portList(std::function<void(const QStringList &)> done)
{
    run<QStringList>([](ReaderSession &session) { return session.portList(); }, std::move(done));
}

void ReaderClient::readIdentity(std::function<void(const ReaderIdentity &)> done)
{
    run<ReaderIdentity>([](ReaderSession &session) { return session.readIdentity(); }, std::move(done));
}

void ReaderClient::read(const ReaderSettings &start, bool bQuick, std::function<void(const ReadResult &)> done)
{
    run<ReadResult>([start, bQuick](ReaderSession &session) {
        ReadResult result{false, start};
        result.bOk = session.read(result.settings, bQuick);
        return result;
    }, std::move(done));
}

namespace {

/// A write's journal and, once it ended, its read-back: "A" to every
/// register says they arrived, not that the reader holds them.
void finishWrite(ReaderSession &session, WriteOutcome &outcome)
{
    outcome.journal = session.writeJournal();
    if (outcome.result == ReaderSession::WriteResult::Written)
        outcome.readBack = session.readBack(outcome.settings);
}

} // namespace

void ReaderClient::write(const ReaderSettings &settings, bool bQuick, std::function<void(const WriteOutcome &)> done)
{
    runWrite(settings, [bQuick](ReaderSession &session, ReaderSettings &record, ValueReport *pReport) {
        return session.write(record, bQuick, pReport);
    }, std::move(done));
}

void ReaderClient::writeChanges(const ReaderSettings &settings, const ReaderSettings &current,
                                std::function<void(const WriteOutcome &)> done)
{
    runWrite(settings, [current](ReaderSession &session, ReaderSettings &record, ValueReport *pReport) {
        return session.writeChanges(record, current, pReport);
    }, std::move(done));
}

void ReaderClient::runWrite(const ReaderSettings &settings, WriteJob job, std::function<void(const WriteOutcome &)> done)
{
    run<WriteOutcome>([settings, job = std::move(job)](ReaderSession &session) {
        WriteOutcome outcome;
        outcome.settings = settings;
        outcome.result = job(session, outcome.settings, &outcome.report);
        finishWrite(session, outcome);
        return outcome;
    }, std::move(done));
}

void ReaderClient::writeDefaults(const QString &szPath, const ReaderSettings &settings, bool bQuick,
                                 std::function<void(const ReaderSettings &)> loaded,
                                 std::function<void(const WriteOutcome &)> done)
{
    run<WriteOutcome>([this, szPath, settings, bQuick, loaded = std::move(loaded)](ReaderSession &session) {
        WriteOutcome outcome;
        outcome.settings = settings;
        outcome.result = session.writeDefaults(szPath, outcome.settings, bQuick, &outcome.report, &outcome.szError,
                                               [this, loaded](const ReaderSettings &record) {
                                                   if (loaded)
                                                       toHere([loaded, record] { loaded(record); });
                                               });
        finishWrite(session, outcome);
        return outcome;
    }, std::move(done));
}

void ReaderClient::testEeprom(std::function<void(modBrix7::EepromResult)> done)
{
    m_worker->clearEepromStop();
    run<modBrix7::EepromResult>([worker = m_worker](ReaderSession &session) {
        return session.testEeprom([worker] { return worker->eepromStopRequested(); });
    }, std::move(done));
}

void ReaderClient::readCard(bool bShowEmpty, bool bOnlyWhenIdle, std::function<void(const CardReadResult &)> done)
{
    run<CardReadResult>([worker = m_worker, bShowEmpty, bOnlyWhenIdle](ReaderSession &session) {
        CardReadResult result;
        if (bOnlyWhenIdle && !worker->idleForCardRead())
            return result;
        result.bRan = true;
        result.reading = session.readCard(bShowEmpty);
        return result;
    }, std::move(done));
}
