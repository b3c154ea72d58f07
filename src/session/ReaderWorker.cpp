// SPDX-License-Identifier: Apache-2.0
#include "session/ReaderWorker.h"

#include <QThread>

#include "protocol/ucCOMM.h"
#include "session/EngineSetup.h"
#include "transport/clsCommPorts.h"
#include "transport/SerialPortNames.h"

// Runs jobs against one ReaderSession, one after another, and reports busy and port changes.
// post() goes through the inbox to enqueue(), which appends to m_queue, and drain() empties it;
// m_bRunning keeps a job delivered in a nested wait from starting early. Jobs posted before
// assemble() stay queued, because drain() needs m_session. The lock m_engineLock covers
// m_oCancelTarget, which assemble() sets last and shutdown() clears first.
ReaderWorker::ReaderWorker(DeviceWatching watching) : m_watching(watching), m_inbox(new ThreadInbox(this)) {}

ReaderWorker::~ReaderWorker()
{
    // Destroyed on the front end's thread once this one's has ended.
    m_inbox->settle();
}

// --- Any thread -------------------------------------------------------------------------

void ReaderWorker::post(Job job)
{
    m_inbox->post([this, job = std::move(job)]() mutable { enqueue(std::move(job)); });
}

void ReaderWorker::cancel()
{
    {
        // shutdown() clears the pointer under this same lock before it destroys the engine, so the
        // engine cannot go away between the test and the write.
        const std::lock_guard<std::mutex> lock(m_engineLock);
        if (m_oCancelTarget)
            m_oCancelTarget->Cancel = true;
    }
    // A wait looks at Cancel when an event wakes it; this one is that event.
    m_inbox->post({});
}

// --- The queue ----------------------------------------------------------------------------

void ReaderWorker::enqueue(Job job)
{
    m_queue.push_back(std::move(job));
    if (m_bRunning)
        return; // delivered inside the running job's wait: it runs after it
    drain();
}

void ReaderWorker::drain()
{
    // Tested afresh each turn: a job may append others while it waits, and one that calls
    // shutdown() resets m_session, which ends the loop.
    while (!m_queue.empty() && m_session) {
        // Moved out before it runs, so the queue can grow or be cleared meanwhile without touching
        // the running job.
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        m_bRunning = true;
        publishBusy();
        job(*m_session);
        m_bRunning = false;
        publishPortState();
    }
    // Two queued jobs give one busyChanged(true) before the first and, with no chain open, one
    // busyChanged(false) here. Jobs still waiting for assemble() count as busy.
    publishBusy();
}

void ReaderWorker::publishBusy()
{
    const bool bBusy = m_bRunning || !m_queue.empty() || !m_chains.empty();
    if (bBusy == m_bBusy)
        return;
    // Stored before the emit, so a slot that leads back here compares with the new state.
    m_bBusy = bBusy;
    Q_EMIT busyChanged(bBusy);
}

void ReaderWorker::openChain()
{
    // Needs m_session, so call it from a job. It emits nothing itself: the running job already
    // counts as busy, and drain() publishes once that job returns.
    m_chains.push_back(std::make_unique<ReaderSession::Operation>(*m_session));
}

void ReaderWorker::closeChain()
{
    if (!m_chains.empty())
        m_chains.pop_back();
}

bool ReaderWorker::idleForCardRead() const
{
    // m_bRunning is not tested, since it is true whenever the caller is itself a job.
    return m_chains.empty() && m_engine && !m_engine->Busy() && m_engine->PortOpen();
}

QString ReaderWorker::missingDeviceText() const
{
    return m_session ? m_session->missingDeviceText() : ReaderSession::missingDevice();
}

// --- Assembly -------------------------------------------------------------------------------

void ReaderWorker::assemble()
{
    m_engine = EngineSetup::CreateEngine();
    if (m_watching == DeviceWatching::FromStart)
        m_engine->CommPorts()->WatchDevices();
    m_module = std::make_unique<modBrix7>();
    m_module->InitBrix7(m_engine.get(), [this](const QString &szLine) { Q_EMIT logLine(szLine); });
    m_session = std::make_unique<ReaderSession>(*m_engine, *m_module);
    relayEvents();
    {
        const std::lock_guard<std::mutex> lock(m_engineLock);
        // Set only once engine, module and session are complete; until then cancel() finds null
        // and merely wakes the inbox.
        m_oCancelTarget = m_engine.get();
    }
    publishPortState();
    drain(); // what was posted before the thread ran
}

void ReaderWorker::relayEvents()
{
    ucCOMM *engine = m_engine.get();
    connect(engine, &ucCOMM::OnError, this, &ReaderWorker::engineError);
    connect(engine, &ucCOMM::OnScan, this, &ReaderWorker::scanLine);
    connect(engine, &ucCOMM::OnChar, this, &ReaderWorker::charReceived);
    connect(engine, &ucCOMM::OnPacket, this, &ReaderWorker::packetReceived);
    connect(engine, &ucCOMM::OnDumpProgress, this, &ReaderWorker::dumpProgress);
    connect(engine, &ucCOMM::OnPort, this, [this](const QString &szPort, const QString &szMessage) {
        publishPortState(); // a front end asks the state when it shows the event
        Q_EMIT portEvent(szPort, szMessage);
    });
    connect(m_module.get(), &modBrix7::OnProgress, this, &ReaderWorker::workProgress);
    connect(m_module.get(), &modBrix7::OnEepromProgress, this, &ReaderWorker::eepromProgress);
}

void ReaderWorker::shutdown()
{
    {
        const std::lock_guard<std::mutex> lock(m_engineLock);
        m_oCancelTarget = nullptr;
    }
    // The operations were built on *m_session, so they go before it; session, module and engine
    // then go in the reverse of the order assemble() built them.
    m_chains.clear();
    m_queue.clear();
    // Closing the port reports it; nobody is listening any more.
    if (m_engine)
        m_engine->disconnect(this);
    m_session.reset();
    m_module.reset();
    m_engine.reset();
    QThread::currentThread()->quit();
}

// --- The port ---------------------------------------------------------------------------------

ReaderPortState ReaderWorker::portState() const
{
    ReaderPortState state;
    if (!m_engine)
        return state;
    state.bOpen = m_engine->PortOpen();
    state.szPort = m_engine->CommPort();
    state.bBaudrateSupported = m_engine->CommPort_IsBaudrateSupported(state.szPort);
    state.szSettings = m_engine->Settings();
    // The store is read only when the port changed.
    if (m_bPublished && state.szPort == m_published.szPort) {
        state.szDevicePath = m_published.szDevicePath;
        return state;
    }
    const int iNumber = SerialPortNames::numberFromName(state.szPort);
    // A name such as "HID1" fails the COM test and keeps an empty path, whatever number was read
    // from it.
    if (iNumber > 0 && state.szPort.startsWith(QLatin1String("COM")))
        state.szDevicePath = SerialPortNames::pathForNumber(iNumber);
    return state;
}

void ReaderWorker::publishPortState()
{
    const ReaderPortState state = portState();
    // m_bPublished lets the first state through even if it equals a default ReaderPortState.
    if (m_bPublished && state == m_published)
        return;
    m_published = state;
    m_bPublished = true;
    Q_EMIT portStateChanged(state);
}
