// SPDX-License-Identifier: Apache-2.0
#pragma once
// The serial-port component: one operating-system serial device, reached by
// its port number ("COM" + number, see SerialPortNames), with the members of
// a classic serial-port control. Received bytes are announced by OnComm on
// the thread that owns the object.
#include <QByteArray>
#include <QObject>
#include <QString>

#include "transport/SerialDriverFlags.h"
#include "transport/SerialLineDecoder.h"
#include "transport/SerialPortNames.h"

class QSerialPort;

class ZelnetPlusX : public QObject
{
    Q_OBJECT
public:
    /// Values of HandShaking().
    enum Handshake : qint32 { HandshakeNone = 0, HandshakeXonXoff = 1, HandshakeRTS = 2, HandshakeRTSXonXoff = 3 };

    explicit ZelnetPlusX(QObject *parent = nullptr);
    ~ZelnetPlusX() override;

    /// Port number; a change is refused while the port is open.
    qint16 CommPort() const { return m_iCommPort; }
    void setCommPort(qint16 iPort);

    /// "19200,N,8,1"; a text holding only a rate changes the rate alone.
    /// Text or framing the device refuses is refused (LastError says why)
    /// and the settings in force stay.
    QString Settings() const;
    void setSettings(const QString &szSettings);

    bool PortOpen() const;
    /// Opening failure leaves PortOpen() false; LastError() holds the reason.
    void setPortOpen(bool bOpen);

    /// The DTR/RTS properties; applied to the line whenever the port is open.
    bool DTREnable() const { return m_bDTREnable; }
    void setDTREnable(bool bValue);
    bool RTSEnable() const { return m_bRTSEnable; }
    void setRTSEnable(bool bValue);

    /// Input lines; false when the port is closed or the device has no such line.
    bool CDHolding() const;
    bool CTSHolding() const;
    bool DSRHolding() const;
    /// Input lines cannot be driven from here; the writers exist for the
    /// control's shape and change nothing.
    void setCDHolding(bool) {}
    void setCTSHolding(bool) {}
    void setDSRHolding(bool) {}

    qint32 HandShaking() const { return m_iHandShaking; }
    void setHandShaking(qint32 iMode);

    qint32 InBufferSize() const { return m_lInBufferSize; }
    void setInBufferSize(qint32 lSize);
    qint32 OutBufferSize() const { return m_lOutBufferSize; }
    void setOutBufferSize(qint32 lSize);

    /// Received bytes not yet taken by Input(); writing 0 discards them.
    qint32 InBufferCount() const;
    void setInBufferCount(qint32 lCount);
    /// Bytes not yet handed to the device; writing 0 discards them.
    qint32 OutBufferCount() const;
    void setOutBufferCount(qint32 lCount);

    /// 0 text, 1 binary; both hand over the received bytes unchanged.
    qint32 InputMode() const { return m_iInputMode; }
    void setInputMode(qint32 iMode) { m_iInputMode = iMode; }
    /// Limit of one Input() read; 0 = everything waiting.
    qint32 InputLen() const { return m_lInputLen; }
    void setInputLen(qint32 lLen) { m_lInputLen = lLen < 0 ? 0 : lLen; }

    /// Takes waiting bytes, at most InputLen().
    QByteArray Input();
    void Output(const QByteArray &bData);

    /// File descriptor of the open port, -1 when closed.
    qint32 CommID() const;
    /// Code of the last reported event: 2 data, 1004 line error.
    qint32 CommEvent() const { return m_lCommEvent; }

    /// Rescans the system's serial devices and returns their count.
    qint32 PortCount();
    /// "COM3 (ttyUSB0)" for the device at iIndex of the last scan; empty past the end.
    QString PortName(qint16 iIndex);

    /// Why the last failed open, selection or settings change failed, for
    /// the log; cleared when a port opens.
    QString LastError() const { return m_szLastError; }
    /// The device watcher saw the device of szPortName ("COM3") go: when it
    /// is this open port, LastError() says why the port is closed next,
    /// whether its own hang-up or the watcher's announcement comes first.
    void NoteDeviceGone(const QString &szPortName);

    /// The driver flags the component asks low latency of; the kernel's
    /// unless a test stands in for them. Set while the port is closed; it
    /// must outlive the component.
    void setDriverFlags(SerialDriverFlags &driver) { m_pDriverFlags = &driver; }

Q_SIGNALS:
    /// Received data (CommEvent 2) or a framing error (CommEvent 1004).
    void OnComm();
    /// The open port's device went away (its reads hang up). Raised from the
    /// event loop while the port still reads open; the port is closed after
    /// the handlers ran, unless one of them closed it already.
    void OnDeviceLost();
    /// Something the user should know that did not stop the port (a lock
    /// file left by a killed program, taken over), in one line.
    void OnWarning(const QString &szMessage);

private:
    void port_readyRead();
    void port_errorOccurred();
    QString LossReason() const;
    bool openDevice();
    QString openFailure(const QString &szPath) const;
    void closeDevice();
    bool applySettings(qint32 lBaud, char cParity, int iDataBits, int iStopBits10);
    bool applyBaudRate(qint32 lBaud);
    bool frameInForce(char cParity, int iDataBits, int iStopBits10) const;
    void applyLineDiscipline();
    void applyLines();
    void applyHandShaking();
    bool lineIsUp(int iSignal) const;
    void discardInput();
    void compactInput();
    void pumpInput();
    void scheduleDelivery();
    void deliverEvents();
    void raise(qint32 lEvent);

    QSerialPort *m_port = nullptr; // QObject child
    SerialDriverFlags *m_pDriverFlags = &SerialDriverFlags::kernel();
    LowLatencyRequest m_lowLatency;
    SerialLineDecoder m_decoder;
    bool m_bMarked = false;        // the line discipline escapes errors (PARMRK)
    quint32 m_dwGeneration = 0;    // counts opens and closes
    bool m_bDataPending = false;   // OnComm owed for received data
    bool m_bErrorPending = false;  // OnComm owed for a line error
    bool m_bDeliveryScheduled = false;
    bool m_bLossPending = false;   // a close for a vanished device is queued
    QList<SerialPortNames::Port> m_ports; // the last port scan

    QByteArray m_bInput;           // decoded bytes not yet taken
    qsizetype m_lInputPos = 0;     // start of the untaken part of m_bInput
    QByteArray m_bRaw;             // reused read buffer

    qint16 m_iCommPort = 1;
    qint32 m_lBaudRate = 19200;
    char m_cParity = 'N';
    int m_iDataBits = 8;
    int m_iStopBits10 = 10;        // stop bits times ten: 10, 15, 20
    bool m_bDTREnable = false;
    bool m_bRTSEnable = false;
    qint32 m_iHandShaking = HandshakeNone;
    qint32 m_lInBufferSize = 1024;
    qint32 m_lOutBufferSize = 512;
    qint32 m_iInputMode = 0;
    qint32 m_lInputLen = 0;
    qint32 m_lCommEvent = 0;
    QString m_szLastError;
};
