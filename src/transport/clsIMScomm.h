// SPDX-License-Identifier: Apache-2.0
#pragma once
// The one shape every path to a reader has: a serial-port-like transport.
// Implemented by the serial transport (clsMSComm), the HID adapter
// (clsPlexComm) and the port registry (clsCommPorts); the engine sees only this.
// The 48 slots are declared in slot order (a property's reader precedes its
// writer); the operations after them are this system's own.
#include <QByteArray>
#include <QString>

#include "textenc/Latin1.h"

class QObject;
class clsMSCommEvent;

/// Event codes read from CommEvent().
namespace CommEvents {
constexpr int DataReceived = 2;
constexpr int FramingError = 1004;
} // namespace CommEvents

/// States of a device event (clsMSCommEvent::OnDevice).
namespace DeviceStates {
constexpr int Removed = 0;
constexpr int Plugin = 1;
/// Removed while it was open: the transport has closed it.
constexpr int RemovedClosed = 2;
} // namespace DeviceStates

class clsIMScomm
{
public:
    virtual ~clsIMScomm() = default;

    virtual bool Break() const = 0;                        // 0
    virtual void setBreak(bool value) = 0;                 // 1
    virtual bool CDHolding() const = 0;                    // 2
    virtual qint32 CommID() const = 0;                     // 3
    /// Name of the selected port ("COM1", or a HID device's display name).
    virtual QString CommPort() const = 0;                  // 4
    /// Selects a port; in the registry it may switch to another transport.
    virtual void setCommPort(const QString &name) = 0;     // 5
    virtual bool CTSHolding() const = 0;                   // 6
    virtual bool DSRHolding() const = 0;                   // 7
    virtual bool DTREnable() const = 0;                    // 8
    virtual void setDTREnable(bool value) = 0;             // 9
    virtual bool EOFEnable() const = 0;                    // 10
    virtual void setEOFEnable(bool value) = 0;             // 11
    virtual qint32 HandShaking() const = 0;                // 12
    virtual void setHandShaking(qint32 value) = 0;         // 13
    virtual qint32 InBufferCount() const = 0;              // 14
    /// Writing 0 discards waiting input.
    virtual void setInBufferCount(qint32 value) = 0;       // 15
    virtual qint32 InBufferSize() const = 0;               // 16
    virtual void setInBufferSize(qint32 value) = 0;        // 17
    /// Takes waiting input out of the port, at most InputLen bytes (all when 0).
    /// The bytes come unchanged; CommInputText() is the text-mode form.
    virtual QByteArray CommInput() = 0;                    // 18
    virtual qint32 InputLen() const = 0;                   // 19
    virtual void setInputLen(qint32 value) = 0;            // 20
    /// 0 = text, 1 = binary.
    virtual qint32 InputMode() const = 0;                  // 21
    virtual void setInputMode(qint32 value) = 0;           // 22
    virtual bool NullDiscard() const = 0;                  // 23
    virtual void setNullDiscard(bool value) = 0;           // 24
    virtual qint32 OutBufferCount() const = 0;             // 25
    /// Writing 0 discards output not yet sent.
    virtual void setOutBufferCount(qint32 value) = 0;      // 26
    virtual qint32 OutBufferSize() const = 0;              // 27
    virtual void setOutBufferSize(qint32 value) = 0;       // 28
    /// Sends the bytes unchanged.
    virtual void CommOutput(const QByteArray &data) = 0;   // 29
    virtual QString ParityReplace() const = 0;             // 30
    virtual void setParityReplace(const QString &value) = 0; // 31
    virtual bool PortOpen() const = 0;                     // 32
    /// true opens the selected port, false closes it; read PortOpen() back.
    virtual void setPortOpen(bool value) = 0;              // 33
    virtual qint32 RThreshold() const = 0;                 // 34
    virtual void setRThreshold(qint32 value) = 0;          // 35
    virtual bool RTSEnable() const = 0;                    // 36
    virtual void setRTSEnable(bool value) = 0;             // 37
    /// "19200,N,8,1"; a text holding only a rate changes the rate alone.
    virtual QString Settings() const = 0;                  // 38
    virtual void setSettings(const QString &value) = 0;    // 39
    virtual qint32 SThreshold() const = 0;                 // 40
    virtual void setSThreshold(qint32 value) = 0;          // 41
    /// Code of the event just reported (CommEvents).
    virtual qint32 CommEvent() const = 0;                  // 42
    virtual bool IsMyCommPort(const QString &szPortName) = 0; // 43
    virtual qint32 NumberOfCommPorts() = 0;                // 44
    /// Name of port Index (from 0); empty text past the end.
    virtual QString EnumCommPort(qint32 Index) = 0;        // 45
    /// A second, longer name of the same port (the HID device path).
    virtual QString EnumCommPortEx(qint32 Index) = 0;      // 46
    virtual bool IsPS2Port() const = 0;                    // 47

    // --- Beyond the 48 slots ------------------------------------------------
    // What the engine asks of a transport that a serial-port control has no
    // slot for. Each is asked of every transport alike, so the engine never
    // needs to know which kind it holds; the default is the answer of a
    // transport that has nothing to add.

    /// Binds the transport to its platform object and to the relay it
    /// reports its port's events through (OnComm, and OnDevice for a
    /// transport whose devices come and go by themselves).
    virtual void Attach(QObject *oCommObj, clsMSCommEvent *oMSCommEvent) = 0;
    /// Why the last PortOpen = true failed and what the user can do about
    /// it, for the log; empty when it opened. A scan and a named open say it.
    virtual QString LastOpenError() const { return QString(); }
    /// Why the transport cannot reach any device at all (a library it needs
    /// is missing or refused) and what to do; empty when nothing is missing.
    /// The engine says it once, before the first scan.
    virtual QString LibraryProblem() const { return QString(); }
    /// false only for a port of this transport whose device does not take
    /// set-up commands, so its rate cannot be changed: a scan polls it once.
    virtual bool IsBaudrateSupported(const QString & /*szPortName*/) { return true; }
    /// Also lists the USB devices of this vendor and product (-1 any
    /// product), for a transport that lists USB devices; others ignore it.
    virtual void AddNewUSBID(qint32 /*lVendorID*/, qint32 /*lProductID*/) {}
    /// Whether a reply arrives in one piece (a HID module passes it on
    /// whole), so that a short quiet already means nothing more is coming;
    /// a serial line's bytes may pause inside a reply.
    virtual bool DeliversWholeReplies() const { return false; }
    /// Starts hearing of devices that come and go by themselves (OnDevice)
    /// before anything lists or opens one; a transport that hears of them
    /// from the start, or has none, ignores it.
    virtual void WatchDevices() {}

    /// Text forms of CommInput / CommOutput, through the single-byte code page.
    QString CommInputText() { return textenc::fromBytes(CommInput()); }
    void CommOutput(const QString &text) { CommOutput(textenc::toBytes(text)); }
};
