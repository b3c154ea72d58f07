// SPDX-License-Identifier: Apache-2.0
#pragma once
// The session layer: what every front end does with a reader, on top of the
// engine (ucCOMM) and the register module (modBrix7). A session built with
// no arguments assembles its own engine and module. One built on a lent
// engine and module (the reader's thread, ReaderWorker) holds references
// only and must not outlive them. Either way the engine goes only after the
// session, never inside one of its calls, so no call checks that it is still
// there. The engine's events leave as the session's signals, worded for a
// front end, and a front end works the reader only through the session's
// operations.
//
// Cancel. The engine's Cancel stops the operation that is running and stays
// set until the next user-started operation. Every public member below is an
// entry point: when no operation is running it starts one, which clears
// Cancel; inside a running operation (see Operation) it does not clear it,
// and it fails at once when Cancel is already set. A front end that chains
// several calls for one user action (scan, identity, read) holds an
// Operation for the whole chain, so a Cancel anywhere stops all of it.
//
// Other parts of the layer, used the same way by both front ends:
// EngineSetup.h (pacing, device names, the reader pattern, the rate list),
// FirmwareGates.h (the firmware-dependent controls), ValueCheck.h (values a
// register cannot hold, values no choice offers), SettingsDiff.h,
// SettingsMerge.h (a file laid over a configuration), and in the settings
// file library ConvertRow.h (a convert-list row and its entry).
#include <functional>
#include <optional>

#include <memory>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include "reader/ReaderSettings.h"
#include "reader/modBrix7.h"
#include "session/FirmwareGates.h"
#include "session/ValueCheck.h"
#include "session/WriteAccount.h"

class ucCOMM;

/// The reader's identity as the window's device labels show it.
struct ReaderIdentity {
    bool bPolled = false;  ///< the poll answered with at least two fields
    bool bVersion = false; ///< the version reply came in time as serial "," version
    QString ProductName;   ///< first field of the poll reply
    QString ROMSN;         ///< firmware serial number
    QString ROMVersion;    ///< firmware version text

    FirmwareGates gates() const { return FirmwareGates::For(ROMSN, ROMVersion); }
};

/// How connecting to a reader ended.
struct ConnectResult {
    enum class Status {
        Connected,  ///< the port is open (a scan: a reader answered on it)
        NoSuchPort, ///< the name is claimed by no transport; nothing was opened
        NotOpened,  ///< the port exists but would not open (szMessage says why)
        NoReader,   ///< a scan found no reader
        Cancelled,  ///< Cancel stopped it
    };
    Status status = Status::NoReader;
    QString szPort;    ///< the engine's name of the port: "COM3", "HID1"
    QString szMessage; ///< for the user, when not connected
    bool ok() const { return status == Status::Connected; }
};

class ReaderSession : public QObject
{
    Q_OBJECT
public:
    /// Assembles the engine (EngineSetup::Apply) and the register module,
    /// whose lines come out as message(). Build it in the thread it runs in.
    ReaderSession();
    /// On a lent engine and module (ReaderWorker's): both must outlive the
    /// session, and no call of it may destroy them; module must
    /// have been bound to engine (modBrix7::InitBrix7) with its owner's
    /// message sink, so message() stays silent.
    ReaderSession(ucCOMM &engine, modBrix7 &module);
    ~ReaderSession() override;

    /// One user-started operation: the first one alive clears Cancel.
    class Operation
    {
    public:
        explicit Operation(ReaderSession &session);
        ~Operation();
        Operation(const Operation &) = delete;
        Operation &operator=(const Operation &) = delete;

    private:
        ReaderSession &m_session;
    };
    /// Whether an Operation is running.
    bool inOperation() const { return m_iOperations > 0; }

    /// Sets Cancel: the running operation ends at its next register, port or
    /// wait, and every call after it fails until the next operation.
    void cancel();
    /// Cancel, and the port closed as well, so that what follows fails at
    /// once: a command line's Ctrl-C.
    void abort();
    /// Asks the running EEPROM test to stop after the block it is writing.
    void stopEepromTest();
    /// A line among the module's own (the backup saved before a write), to
    /// wherever the module's lines go.
    void log(const QString &szText);

    // --- Ports and connecting --------------------------------------------
    /// "Missing Device": how a search that found no reader ends, in every
    /// front end.
    static QString missingDevice();
    /// Why each port the last scan could not open did not, one line a port.
    QStringList unopenedPorts() const;
    /// missingDevice(), then a blank line and unopenedPorts() when there are
    /// any: the text of the window's message.
    QString missingDeviceText() const;
    /// The engine's name of the selected port ("COM3", "HID1").
    QString port() const;
    /// The rate the port is set to.
    qint32 baudRate() const;
    bool portOpen() const;
    /// Why the port did not open, in the transport's words.
    QString lastPortError() const;
    void closePort();
    /// The merged port list as the engine shows it ("COM3 (ttyUSB0)", "HID1 (...)").
    QStringList portList();
    /// The engine's name for what the user typed: "COM3", "COM3 (ttyUSB0)",
    /// "HID1", a serial device path (mapped to its COM number) or a hidraw
    /// node or a link to one (mapped to the HID port listed for it). Empty
    /// when no transport claims it: "HID0", "HID300", "FOO", a HID name while
    /// the HID library is missing, a path that does not exist, a hidraw node
    /// that is no listed module.
    QString resolvePortName(const QString &szName);
    /// Whether the path is a hidraw node (/dev/hidrawN) or a link to one.
    static bool isHidrawNode(const QString &szPath);
    /// The device behind the engine's name of a port: "/dev/ttyUSB0" for
    /// "COM3", "/dev/hidraw2" for "HID1"; empty when none is known.
    QString devicePath(const QString &szPort);
    /// Turns pass-through off and scans every port for the reader pattern at
    /// EngineSetup::ScanRates(lOnlyRate); the scan remembers where it found it.
    ConnectResult scan(qint32 lOnlyRate = 0);
    /// Opens the named port at lBaud (19200 when 0) without scanning and turns
    /// pass-through off. A name no transport claims is NoSuchPort and never
    /// falls through to the port selected before; so is a typed path that is
    /// neither a terminal nor a hidraw node (a file, /dev/null), before
    /// anything is written into it.
    ConnectResult openPort(const QString &szName, qint32 lBaud = 0);
    /// The scan's work on one port: opens it and polls at each rate in turn
    /// (one poll for a HID port whose rate cannot change) until the reader
    /// pattern answers; reports "Scan ..." lines through the engine's OnScan.
    /// Found leaves the port open at that rate; it remembers nothing.
    enum class ProbeResult { Found, NotFound, NotOpened, Cancelled };
    ProbeResult probePort(const QString &szPort, const QList<qint32> &rates);

    // --- The reader ------------------------------------------------------------
    /// The reply to "V" ("ROM-K4410,V1.02R002"); empty when none came.
    QString version();
    /// The reply to the poll "D" ("Brix7,Dual Reader"); empty when none came.
    QString poll();
    /// Whether a reader answers one poll within lWithinMs: a reader at
    /// another rate fails this at once instead of keeping the next command
    /// waiting out its whole time limits.
    bool answers(qint32 lWithinMs);
    bool getRegister(qint32 lAddr, quint8 &bValue);
    bool setRegister(qint32 lAddr, quint8 bValue);
    /// All 512 registers in one dump (progress as dumpProgress lines).
    bool dump(QByteArray &image);
    /// The configuration a saved register image holds, for the reader whose
    /// configuration is current (ImageRestore::Decode); nothing is sent.
    bool decodeImage(const RegisterImage &image, const ReaderSettings &current, ReaderSettings &restored);
    /// Polls for the product name, then asks the version, as the window's
    /// device labels need them; the version is asked only after a poll that
    /// gave at least two fields.
    ReaderIdentity readIdentity();
    /// The whole configuration (modBrix7::GetBrixInfo).
    bool read(ReaderSettings &settings, bool bQuick);

    enum class WriteResult {
        Written, ///< every step OK
        Refused, ///< the value check found errors: no register was touched
        Failed,  ///< a step NG (or Cancel): the reader may be partly written
    };
    /// Checks the values (ValueCheck, with the gates of settings' ROMSN and
    /// ROMVersion when it holds them), then writes the whole configuration
    /// (modBrix7::SetBrixInfo). *pReport receives the check's findings.
    WriteResult write(ReaderSettings &settings, bool bQuick, ValueReport *pReport = nullptr);
    /// The check write() runs first, for a front end that asks about its
    /// warnings before writing.
    static ValueReport check(const ReaderSettings &settings);
    /// write() in quick mode for a front end that has just read the reader:
    /// current is what read() returned, and only what differs from it is
    /// written, without reading the reader a second time.
    WriteResult writeChanges(ReaderSettings &settings, const ReaderSettings &current,
                             ValueReport *pReport = nullptr);
    /// Loads szPath (the defaults file) into settings, checks it like write(),
    /// calls loaded with the record, then writes it with the module's defaults
    /// procedure and its lines. A file that cannot be loaded is Refused with
    /// the module's own failure line; *pszError says why.
    WriteResult writeDefaults(const QString &szPath, ReaderSettings &settings, bool bQuick,
                              ValueReport *pReport = nullptr, QString *pszError = nullptr,
                              const std::function<void(const ReaderSettings &)> &loaded = {});
    /// Reads every register back (one dump) and compares them with target,
    /// what the write just made meant (ReadBack::Compare).
    ReadBack readBack(const ReaderSettings &target);
    /// Reads back only the registers the last write sent, one command each,
    /// and compares each with what was sent: a write of a few registers is
    /// checked in far less than a dump. One that sent more is read back
    /// whole, as readBack(target).
    ReadBack readBackWritten(const ReaderSettings &target);
    /// What the last write (write, writeChanges, writeDefaults) sent.
    QList<modBrix7::RegisterWrite> writeJournal() const { return m_module.WriteJournal(); }
    /// The factory EEPROM test; stopRequested is asked between blocks.
    modBrix7::EepromResult testEeprom(const std::function<bool()> &stopRequested = {});
    /// The card on the reader (modBrix7::ReadCard).
    modBrix7::CardReading readCard(bool bShowEmpty);

    /// The line a Read, Write or Default stopped by Cancel ends with.
    static QString cancelledText(const QString &szOperation);
    /// The line it ends with when its port closed under it: "COM7 was
    /// unplugged during Read".
    static QString unpluggedText(const QString &szPort, const QString &szOperation);

Q_SIGNALS:
    /// A line of the register module: step lines, OK and NG.
    void message(const QString &szText);
    /// The engine's complaint about the port or a reply (OnError).
    void engineError(const QString &szText);
    /// A line of a scan or probe (OnScan); bPortNotOpened: it says why a
    /// port would not open, which unopenedPorts() lists again at the end.
    void scanLine(const QString &szText, bool bPortNotOpened);
    /// A port arrived or left (OnPort).
    void portEvent(const QString &szPort, const QString &szText);
    /// How far a bulk read or write, a dump or the EEPROM test is, as one
    /// status text ("Read 120/530 registers (22%)").
    void progress(const QString &szText);
    /// What the reader sent on its own: a card, a key (OnChar, OnPacket).
    void received(const QByteArray &data);

private:
    /// Turns the engine's and the module's events into the session's signals.
    void relayEvents();

    /// Logs, when an operation failed, whether Cancel or an unplug ended it:
    /// one line after the NG line of the step it stopped in.
    class Ending
    {
    public:
        Ending(ReaderSession &session, const QString &szOperation);
        /// Passes bOk through.
        bool report(bool bOk) const;

    private:
        ReaderSession &m_session;
        QString m_szOperation;
        QString m_szPort;
        bool m_bWasOpen;
    };

    /// The value check, then writeAll() when it passed.
    WriteResult checkedWrite(const ReaderSettings &settings, ValueReport *pReport,
                             const std::function<bool()> &writeAll);
    /// Whether the running operation was cancelled.
    bool stopped() const;
    /// The HID port ("HID1") listed for a hidraw node; empty when none is.
    QString hidPortForNode(const QString &szNode);

    std::unique_ptr<ucCOMM> m_ownEngine;  ///< when the session assembled it
    std::unique_ptr<modBrix7> m_ownModule;
    ucCOMM &m_engine;
    modBrix7 &m_module;
    int m_iOperations = 0;
};
