// SPDX-License-Identifier: Apache-2.0
#pragma once
// The command protocol engine: frames and runs Zelnet commands over the port
// registry, turns unsolicited input into events, runs the reader commands,
// manages the port and scans for a reader.
//
// Implementation files: ucCOMM.cpp (frames, transaction, waits, receive
// handler), ucCOMM_Commands.cpp (reader commands and the dump),
// ucCOMM_Ports.cpp (creation, port properties, auto-scan, plug events),
// ucCOMM_Resync.cpp (which reply answers which request: the content check,
// back in step after a reply was given up on, a port freshly opened).
#include <atomic>
#include <functional>
#include <memory>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include "base/StaleReply.h"

class QTimer;
class clsIMScomm;
class clsCommPorts;
class SerialDeviceWatcher;
class TransportSet;

class ucCOMM : public QObject
{
    Q_OBJECT
public:
    /// A transport for the registry and the component it drives.
    struct Transport
    {
        clsIMScomm *oIMSComm = nullptr;
        QObject *oCommObj = nullptr;
    };
    /// A port the last scan could not open, and why (the transport's words).
    struct UnopenedPort
    {
        QString szPort;
        QString szReason;
    };

    /// On the transports of the set, attached in order (the first is
    /// current), hearing of ports from its device watcher; the engine takes
    /// the set as its child. TransportFactory::Platform() makes the
    /// platform's serial ports and HID devices.
    explicit ucCOMM(std::unique_ptr<TransportSet> transports, QObject *parent = nullptr);
    /// On the given transports only, attached in order, and watching no
    /// devices. The transports must outlive the engine.
    explicit ucCOMM(const QList<Transport> &transports, QObject *parent = nullptr);
    ~ucCOMM() override;

    // Public fields; the host may set them at any time.
    /// Stops the operation in progress: the running wait ends, and every
    /// later transaction, register command, dump or scan port fails at once
    /// until the host clears it when the user starts the next operation.
    /// Atomic: a front end sets it from its own thread while the engine
    /// runs on the reader's.
    std::atomic<bool> Cancel{false};
    qint32 CommandInterval = 0;  ///< ms between the end of a transaction and the next frame
    qint32 ByteInterval = 0;     ///< ms between the bytes of a frame; 0 writes at once

    // --- Frames and transaction ---------------------------------------------
    /// One transaction. lngCMDTimeout -1 = ZelnetTimeout, 0 = do not wait.
    /// Result: the response text without STX, CR and checksum; empty on failure.
    QString SendZelnetCMD(const QString &szCMD, bool bTxChkSum, bool bRxChkSum,
                          qint32 lngCMDTimeout = -1);
    /// Sum of the first lngLen character codes mod 256 (all when lngLen < 1).
    static quint8 CalcChkSum(const QString &szData, qint32 lngLen = 0);

    qint32 ZelnetTimeout() const { return m_lZelnetTimeout; }
    /// A value of 150 or less is ignored.
    void setZelnetTimeout(qint32 value);
    bool Busy() const { return m_iBusy != 0; }
    bool Timeout() const { return m_bTimedOut; }
    bool IsTimeout() const { return m_bTimedOut; }
    bool MSCommMode() const { return m_bMSCommMode; }
    void setMSCommMode(bool value) { m_bMSCommMode = value; }
    void ClearRxBuffer() { m_lRxCount = 0; }
    qint32 RxCount() const;
    QString Text();
    void setText(const QString &value);

    // --- Reader commands ----------------------------------------------------
    QString GetVersion();
    QString Polling(quint8 bID, bool bNoID);
    QString AutoScanReceive() const { return m_szAutoScanReceive; }
    bool GetRegister(qint32 lAddr, quint8 &bValue);
    bool SetRegister(qint32 lAddr, quint8 bValue);
    /// lCount -1 = the whole array; element lStart + i holds register lAddr + i.
    bool GetRegisterEx(qint32 lAddr, QByteArray &bValue, qint32 lCount = -1,
                       qint32 lStart = 0, bool bTerminalChar = false);
    bool SetRegisterEx(qint32 lAddr, const QByteArray &bValue, qint32 lCount = -1,
                       qint32 lStart = 0, bool bTerminalChar = false);
    /// Reads the register space twice (as many bytes as bBuffer holds) and
    /// compares the readings; bBuffer holds the first reading when it arrived.
    bool Dump(QByteArray &bBuffer);
    /// Sends "X"; the reply text as it came (empty on failure).
    QString GotoISP();

    // --- Port properties ----------------------------------------------------
    QString CommPort() const;
    void setCommPort(const QString &value);
    bool PortOpen() const;
    void setPortOpen(bool value);
    QString Settings() const;
    void setSettings(const QString &value);
    qint32 BaudRate() const;
    void setBaudRate(qint32 value);
    bool Break() const;
    void setBreak(bool value);
    bool DTREnable() const;
    void setDTREnable(bool value);
    bool RTSEnable() const;
    void setRTSEnable(bool value);
    bool CTSHolding() const;
    bool DSRHolding() const;
    bool CDHolding() const;
    bool RLSDHolding() const;
    bool RINGHolding() const;
    qint32 TxCount() const;
    qint32 CommEvent() const;
    QString EnumCommPort(qint16 iInx);
    /// Why the last PortOpen = true failed and what the user can do about
    /// it, for the log; empty when it opened.
    QString LastPortError() const;
    /// Attaches a transport bound to oCommObj to the registry, and tells it
    /// to list every USB product of the reader's vendor (a HID transport
    /// does).
    void AttachCommObject(clsIMScomm *oIMSComm, QObject *oCommObj, bool bIsAttachToHead);
    /// false only for a HID device that does not take the module's set-up
    /// commands (its rate cannot be changed).
    bool CommPort_IsBaudrateSupported(const QString &szPort);
    /// Tries the last port found, then every listed port, at each rate of the
    /// list (the last rate found first), until a poll answer contains or
    /// matches szChkValue (ScanPattern, letter case ignored). true leaves the
    /// port open at that rate and remembers both.
    bool AutoScan(const QString &szChkValue, bool bNoID, const QString &szBaudRateList);
    /// AutoScan at exactly these rates, in this order: the last rate found
    /// is not put first.
    bool ScanPorts(const QString &szChkValue, bool bNoID, const QList<qint32> &rates);
    enum class ScanOutcome { NotOpened, NotFound, Found };
    /// A scan's work on one port: opens szPort and polls it at each rate in
    /// turn (once for a HID port whose rate cannot change), raising the
    /// "Scan ..." lines, until the answer contains or matches szChkValue.
    /// Found leaves the port open at that rate and remembers nothing;
    /// NotFound closes it (also when Cancel ended the polls).
    ScanOutcome ScanPort(const QString &szPort, const QString &szChkValue, bool bNoID,
                         const QList<qint32> &rates);
    /// The rates a scan tries, in order: lLastBaudRate, then the positive
    /// numbers of the comma-separated list that differ from it.
    static QList<qint32> ScanBaudRates(const QString &szBaudRateList, qint32 lLastBaudRate);
    /// The ports the last AutoScan could not open, in the order tried. A scan
    /// that found nothing also reports each as an OnScan line, after its own.
    QList<UnopenedPort> UnopenedPorts() const { return m_UnopenedPorts; }

    /// The product-name pattern (the scan's check value, ScanPattern), which
    /// the scan sets too: a reply led by "A," whose first field matches it is
    /// the poll's, never the version query's (which may be led so as well).
    void setReaderPattern(const QString &szPattern) { m_readerPattern = szPattern.toUpper(); }
    QString ReaderPattern() const { return m_readerPattern; }
    /// Whether a reply can answer szCMD by its content: a poll reply carries
    /// "A," and the product name, a version reply its two fields, a register
    /// or write reply no identity text. A reply that cannot is some other
    /// request's, come late.
    bool ReplyFits(const QString &szCMD, const QString &szReply) const;
    /// Whether the line is known to be in step: a query on this port has been
    /// answered since it was opened and no reply is outstanding.
    bool InStep() const { return !m_unproven && !m_bOutOfStep; }

    /// The engine's transport (the port registry).
    clsCommPorts *CommPorts() const { return m_CommPorts; }
    /// false makes every transaction and port operation a no-op, as in a
    /// designer; the engine runs with true.
    void setUserMode(bool value) { m_bUserMode = value; }

public Q_SLOTS:
    /// The receive handler, run for the registry's OnComm.
    void CommPorts_OnComm();

Q_SIGNALS:
    void OnComm();                                             // 1
    void OnDumpDifference(qint32 lOffset, bool &bAllow);       // 2
    void OnDumpWait(qint32 lElapsed);                          // 3
    void OnError(const QString &szMessage);                    // 4
    void OnScan(const QString &szMessage);                     // 5
    void OnChar(quint8 bChar);                                 // 6
    void OnPacket(const QString &szData, qint16 iEndChar);     // 7
    void OnPort(const QString &szPort, const QString &szMessage); // 8
    void OnMonitorData(bool bIsInputData, const QByteArray &bBuffer); // 9
    /// While a dump is received: bytes of the pair of readings received so
    /// far, and expected in all (twice the buffer's size).
    void OnDumpProgress(qint32 lReceived, qint32 lExpected);

private:
    friend class ucCOMMProbe; // the fuzz targets check the receive state after each input

    clsIMScomm *transport() const;
    // Creation (ucCOMM_Ports.cpp).
    void WatchDevices(SerialDeviceWatcher *oWatcher);
    void SetUpTransport();
    /// Before an open: waits out the rest of the pause a closed port needs.
    void SettleAfterClose();

    // Transaction and waits (ucCOMM.cpp).
    QString RunTransaction(const QString &szCMD, bool bTxChkSum, bool bRxChkSum,
                           qint32 lngCMDTimeout);
    void PaceCommands() const;
    void WriteFrame(const QByteArray &bFrame);
    /// Lets events run until done() holds, Cancel is set, or t ms (the
    /// ZelnetTimeout when t < 1) pass before the first byte or kByteGapMs
    /// after the last; done() is asked at least every lTickMs (0: only on
    /// events).
    void WaitInput(qint32 t, qint32 lTickMs, const std::function<bool()> &done);
    QString WaitResponse(qint32 t);
    bool WaitDump(qint32 t);

    // Replies that came too late (ucCOMM.cpp).
    qint32 StaleGapMs() const;
    /// A dump's wait gave up on the rest of its reading.
    void MarkStale();
    void ForgetStale();
    /// Waits out the rest of a dump that may still be on its way.
    void DrainStale();

    // Back in step after a time-out (ucCOMM_Resync.cpp).
    /// szCMD's wait ended without its reply: none is trusted until Resync.
    void NoteGivenUp(const QString &szCMD);
    /// Remembers the identity replies, which Resync recognises.
    void NoteReply(const QString &szCMD, const QString &response);
    /// Before szCMD goes out: lets a late dump pass, waits out an earlier
    /// run's late window before a reply that looks like any other, and
    /// resyncs when the line is out of step or not yet proven; false when
    /// the resync timed out.
    bool ProveInStep(const QString &szCMD);
    /// Sends a query whose reply no outstanding one can be mistaken for and
    /// drops every frame before that reply; false when it timed out (the
    /// line stays out of step).
    bool Resync();
    /// The resync waits for: true the version query, false the poll.
    bool ChooseResyncQuery() const;
    /// With a complete frame received: true when it is the resync's reply;
    /// otherwise drops it and parses on what came after it.
    bool TakeResyncReply(bool bVersion);
    bool IsResyncReply(bool bVersion, const QString &response) const;
    /// With a complete frame received: true when it fits the command waited
    /// for; otherwise drops it unseen and parses on what came after it.
    bool TakeFittingReply();
    /// Drops the complete frame received and parses on what came after it.
    void DropReceivedFrame();
    bool IsVersionReply(const QString &response) const;
    bool IsPollReply(const QString &response) const;
    /// A port has just opened: its line is unproven, and an earlier run's
    /// late reply may still come (ScanStore::GaveUpAt).
    void NoteOpened();
    /// Before a reply that looks like any other (a register, a write, a
    /// dump) is trusted: waits out what is left of the window in which an
    /// earlier run's late reply may still arrive, dropping what comes.
    void WaitOutLateWindow();
    /// Before a dump request: lets what is on its way arrive, so that the
    /// line is quiet; false when a byte came that no request asked for.
    bool WaitDumpQuiet();
    /// Quiet time that proves no more bytes of a stream are on their way.
    qint32 DumpQuietMs() const;
    /// Parses a byte of a frame that may be a late reply while the line is
    /// out of step and no command waits; true when the byte was consumed.
    bool FilterLateFrame(char b);

    // Receive path (ucCOMM.cpp).
    void DrainInput(clsIMScomm *port);
    void ProcessReceived(const QByteArray &bData, qsizetype lFrom);
    qsizetype TakeDumpBytes(const QByteArray &bData);
    void ParseFrames(const QByteArray &bData, qsizetype lFrom);
    void AppendRx(const char *pBytes, qsizetype lCount);
    QString TakeRxText();
    void TimerOnPacket_Timer();

    // Dump (ucCOMM_Commands.cpp).
    void SendDumpRequest();
    bool CompareDumps(const QByteArray &bFirst);

    // Scan, plug and removal (ucCOMM_Ports.cpp).
    /// Notes why szPort, which the scan just failed to open, did not open.
    void NoteUnopened(const QString &szPort);
    /// The port as the list shows it now ("COM7 (pts/15)"), for a name that
    /// may carry a device it no longer has; the bare name when it is not
    /// listed, and a bare name as it is.
    QString currentName(const QString &szPort);
    /// OnError with why a transport has no library, the first time it is
    /// found missing or refused.
    void ReportLibraryOnce();
    void CommPorts_OnDevice(qint32 lState, const QString &szPort, const QString &szDevice);
    void DeviceWatcher_OnArrival(qint32 lDeviceType, const QString &szName);
    void DeviceWatcher_OnRemoveComplete(qint32 lDeviceType, const QString &szName);

    // The registry, and the transports it passes calls to (see
    // ucCOMM_Ports.cpp): a set given with the engine is its child, given
    // transports are only seen.
    clsCommPorts *m_CommPorts = nullptr; // QObject child
    QList<UnopenedPort> m_UnopenedPorts; // of the last scan
    bool m_bLibraryReported = false;     // its OnError has been raised

    QTimer *TimerOnPacket = nullptr;     // QObject child, 100 ms one-shot

    QByteArray m_bRxBuffer;
    QByteArray m_carry;          // bytes after a complete response, parsed once it is taken
    qint32 m_lRxCount = 0;
    bool m_bInFrame = false;
    bool m_bFrameEnded = false;
    bool m_bFrameStarted = false; // the frame's first text byte has come
    bool m_bFrameIsReply = false; // ... and it is a status letter, "A" or "N"
    qint16 m_iBusy = 0;
    bool m_bTimedOut = false;
    qint32 m_lZelnetTimeout = 500;
    bool m_bCommandPending = false;
    bool m_bUserMode = true;
    bool m_bMSCommMode = true;
    bool m_bDataArrived = false;
    qint64 m_lLastCommandTick = 0; // monotonic ns when the last transaction ended
    QElapsedTimer m_ClosedAt;      // since setPortOpen(false) closed the port; invalid once settled
    bool m_bDumpReceiving = false;
    bool m_bDumpDone = false;
    qint32 m_lDumpExpected = 0;
    qint32 m_lDumpPos = 0;
    QByteArray m_bDumpBuffer;
    qint32 m_lDumpElapsed = 0;
    qint32 m_lDumpReading = 0;    // 0 or 1: which reading of the pair is received
    StaleReply m_StaleReply;      // the rest of a dump given up on may still arrive
    bool m_bOutOfStep = false;    // a wait gave up on its reply: the next reply may be that one
    bool m_bVersionGivenUp = false; // ... and a version query's is among them
    bool m_bPollGivenUp = false;    // ... and a poll's is among them
    bool m_bResyncing = false;    // the transaction running is the resync's own query
    bool m_bResyncVersion = false; // ... the version query (else the poll)
    bool m_bLateSTXHeld = false;  // out of step: an STX whose frame may be a late reply
    bool m_bDroppingLate = false; // out of step: the frame being received is a late reply
    bool m_unproven = false;     // the port opened and no query has been answered on it yet
    bool m_registerGivenUp = false; // since the port opened, a reply not told by its content was given up on
    bool m_bScanning = false;     // a scan's polls: a time-out there is no late reply to remember
    QString m_pendingCommand;       // the command whose reply is waited for
    QString m_readerPattern;    // the product's name, upper case: tells a poll reply from a version reply
    QDeadlineTimer m_LateWindow;  // until an earlier run's late reply can no longer come; expired: none
    bool m_discarding = false;   // waiting out that window: every byte is dropped
    bool m_dumpTail = false;     // a reading is complete: any byte now lies beyond it
    bool m_dumpOverrun = false;  // ... and one came
    quint32 m_lastRx = 0;       // tick of the last byte received
    QString m_szVersionReply;     // the last version and poll replies on this port
    QString m_szPollReply;
    QString m_szAutoScanReceive;
};
