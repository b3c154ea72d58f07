// SPDX-License-Identifier: Apache-2.0
#pragma once
// The reader's own thread: one object, moved to a QThread of its own, that
// owns the engine (ucCOMM with its transports and device watching), the
// register module and the ReaderSession over them. Inside it the engine keeps
// its synchronous style; its waits run nested event loops on this thread, so
// the front end's thread never waits on I/O.
//
// Requests come in as jobs (post(), from any thread, handed over through a
// ThreadInbox) and run one at a time in the order they were posted. A job posted while another runs is delivered
// inside that job's waits, and is only queued there: it starts once the
// running one has returned. ReaderClient is the only user; a front end talks
// to ReaderClient.
//
// Everything the engine and the module report leaves as a signal of this
// object, emitted on this thread; ReaderClient hands each over to the front
// end's thread through its own inbox, so they arrive in the order they
// happened.
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <mutex>

#include <QObject>
#include <QString>

#include "reader/modBrix7.h"
#include "session/ReaderSession.h"
#include "base/ThreadInbox.h"

class ucCOMM;

/// What the front end shows of the port, as it stood after the last change.
struct ReaderPortState {
    bool bOpen = false;
    QString szPort;            ///< the engine's name: "COM3", "HID1"
    QString szSettings;        ///< "19200,n,8,1"
    bool bBaudrateSupported = false; ///< false for a HID device whose rate cannot change
    QString szDevicePath;      ///< "/dev/ttyUSB0" for a serial port; empty otherwise

    bool operator==(const ReaderPortState &o) const
    {
        return bOpen == o.bOpen && szPort == o.szPort && szSettings == o.szSettings
            && bBaudrateSupported == o.bBaudrateSupported && szDevicePath == o.szDevicePath;
    }
    bool operator!=(const ReaderPortState &o) const { return !(*this == o); }
};
Q_DECLARE_METATYPE(ReaderPortState)

/// When the engine starts hearing of HID devices that come and go.
enum class DeviceWatching {
    FromStart, ///< at once: a window reports a module plugged in before any scan
    OnUse,     ///< once a HID device is listed or opened: a command on a serial port starts none
};

class ReaderWorker : public QObject
{
    Q_OBJECT
public:
    using Job = std::function<void(ReaderSession &)>;

    /// Built on the front end's thread; the engine is built by assemble(),
    /// on the worker's own thread.
    explicit ReaderWorker(DeviceWatching watching = DeviceWatching::FromStart);
    ~ReaderWorker() override;

    // --- Any thread --------------------------------------------------------------
    /// Queues job; it runs on the worker's thread after every job posted before it.
    void post(Job job);
    /// Sets the engine's Cancel and wakes the running wait, which then ends.
    void cancel();
    /// Asks the running EEPROM test to stop after the block it is writing.
    void stopEepromTest() { m_bStopEeprom = true; }
    /// Clears the stop request before a test is posted.
    void clearEepromStop() { m_bStopEeprom = false; }
    bool eepromStopRequested() const { return m_bStopEeprom; }

    // --- The worker's thread -------------------------------------------------------
    /// Builds the engine, the module and the session (the first event the
    /// thread runs).
    void assemble();
    /// Closes the port and destroys them, then ends the thread's event loop.
    /// Posted as the last job, so it never runs inside another one.
    void shutdown();
    /// Opens a chain of jobs that form one user action (a scan, the identity
    /// and the read): Cancel is cleared once, at the first, and stays set for
    /// the rest; the worker stays busy between them. Chains nest.
    void openChain();
    void closeChain();
    /// Emits portStateChanged() when the port changed since it was last emitted.
    void publishPortState();
    /// Whether no chain of jobs is open and no job runs but the caller:
    /// the automatic card read runs only then.
    bool idleForCardRead() const;
    /// Missing Device and why each port the last scan could not open did not.
    QString missingDeviceText() const;

Q_SIGNALS:
    /// A line of the register module: step lines, OK and NG, how an operation ended.
    void logLine(const QString &szText);
    void engineError(const QString &szMessage);           ///< the engine's OnError
    void scanLine(const QString &szMessage);              ///< OnScan
    void portEvent(const QString &szPort, const QString &szMessage); ///< OnPort: arrival, removal
    void charReceived(quint8 bChar);                      ///< OnChar
    void packetReceived(const QString &szData, qint16 iEndChar); ///< OnPacket
    void workProgress(qint32 lDone, qint32 lTotal, modBrix7::Phase phase);
    void eepromProgress(quint8 bPattern, qint32 lBlock, qint32 lBlocks);
    void dumpProgress(qint32 lReceived, qint32 lExpected);
    void portStateChanged(const ReaderPortState &state);
    /// The one busy state: a job runs or waits, or a chain of jobs is open.
    void busyChanged(bool bBusy);

private:
    void enqueue(Job job);
    void drain();
    void publishBusy();
    void relayEvents();
    ReaderPortState portState() const;

    DeviceWatching m_watching;
    std::unique_ptr<ucCOMM> m_engine;
    std::unique_ptr<modBrix7> m_module;
    std::unique_ptr<ReaderSession> m_session;
    std::vector<std::unique_ptr<ReaderSession::Operation>> m_chains;
    std::deque<Job> m_queue;
    bool m_bRunning = false;
    bool m_bBusy = false;
    ReaderPortState m_published;
    bool m_bPublished = false;
    std::atomic<bool> m_bStopEeprom{false};
    ThreadInbox *m_inbox; ///< child: where post() and cancel() hand over
    // cancel() reaches the engine from other threads; this keeps it alive meanwhile.
    std::mutex m_engineLock;
    ucCOMM *m_oCancelTarget = nullptr;
};
