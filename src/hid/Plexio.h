// SPDX-License-Identifier: Apache-2.0
#pragma once
// One USB HID device in the shape of a serial port, driven through the HID
// I/O library. Besides the serial-port members it has the device's two
// channels (data and control), the command transactions on them, and the
// command set of a USB interface module.
//
// Implementation files: Plexio.cpp (binding, identification, enumeration,
// line state, library events), Plexio_Stream.cpp (stream members and the four
// transactions), Plexio_Commands.cpp (interface-module commands),
// Plexio_Open.cpp (opening, closing, Settings, destruction).
#include <atomic>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "base/StaleReply.h"
#include "base/ThreadInbox.h"
#include "hid/PlexioLibrary.h"
#include "hid/PlexioOpenError.h"
#include "hid/PlexioState.h"

namespace modPlex {
int PlexioCallback(int hPlex, void *context, int code, int param);
}

class Plexio : public QObject
{
    Q_OBJECT
public:
    /// Library event codes handled by PlexioProc.
    enum Event : qint32 {
        EvDataArrived = 0,
        EvRxOverflow = 1,
        EvDataSent = 2,
        EvTxFull = 3,
        EvCtrlArrived = 4,
        EvDeviceClosed8 = 8,
        EvDeviceClosed9 = 9,
        EvDevicePlugin = 16,
        EvDeviceRemoved = 17,
        EvOpenDeviceGone = 18,
        EvLineEvent = 35,
    };
    /// States of OnDevice.
    enum DeviceState : qint32 { DeviceRemoved = 0, DevicePlugin = 1, DeviceRemovedClosed = 2 };

    explicit Plexio(QObject *parent = nullptr);
    ~Plexio() override;

    // --- Lifecycle ------------------------------------------------------------
    /// Reads the stored properties ("DefaultVendorID", "DefaultProductID");
    /// in user mode it then loads the library and creates the handle. The
    /// owner calls it once, right after creating the component.
    void ReadProperties(bool bUserMode, const QVariantMap &stored = {});
    /// The stored properties; a key holding its default is left out.
    QVariantMap WriteProperties() const;
    /// Test hook: look for the library in this folder alone. Call before
    /// ReadProperties.
    void setLibraryDirectory(const QString &szDir) { m_szLibraryDir = szDir; }
    bool IsLibraryLoaded() const { return m_s.m_bLibraryLoaded; }
    /// Why a library file was refused (it lacks a required export, named in
    /// the text); empty when none was.
    QString LibraryError() const { return m_lib.LoadError(); }
    /// Why the latest PortOpen = true failed; empty after a success.
    const PlexioOpenError &LastOpenError() const { return m_openError; }
    bool IsUserMode() const { return m_s.m_bUserMode; }

    // --- Members in slot order -------------------------------------------------
    /// In user mode: whether the library exports szFunctionName.
    bool IsFunctionSupported(const QString &szFunctionName);
    /// The library's callback, run on this object's thread; returns 0.
    qint32 PlexioProc(qint32 hPlex, qint32 wParam, qint32 lParam);
    qint32 ScanTiming() const;
    void setScanTiming(qint32 value);
    bool Break() const;
    void setBreak(bool value);
    bool CDHolding() const { return false; }
    qint32 CommID() const { return m_s.m_hPlex; }
    QString CommPort() const { return m_s.m_szCommPort; }
    /// Closes an open device first; the name is kept once the device is closed.
    void setCommPort(const QString &value);
    bool CTSHolding() const;
    bool DSRHolding() const { return false; }
    bool DTREnable() const { return false; }
    void setDTREnable(bool) {}
    bool EOFEnable() const { return false; }
    void setEOFEnable(bool) {}
    qint32 HandShaking() const { return 0; }
    void setHandShaking(qint32) {}
    qint32 InBufferCount() const;
    /// Writing 0 discards the waiting input; other values do nothing.
    void setInBufferCount(qint32 value);
    qint32 InBufferSize() const;
    void setInBufferSize(qint32 value);
    /// Pending input of the selected channel: QByteArray when InputMode is 1,
    /// else QString; at most InputLen bytes (all when 0).
    QVariant CommInput();
    qint32 InputLen() const { return m_s.m_lInputLen; }
    void setInputLen(qint32 value) { m_s.m_lInputLen = value; }
    qint32 InputMode() const { return m_s.m_lInputMode; }
    void setInputMode(qint32 value) { m_s.m_lInputMode = value; }
    bool NullDiscard() const { return false; }
    void setNullDiscard(bool) {}
    qint32 OutBufferCount() const;
    void setOutBufferCount(qint32 value);
    qint32 OutBufferSize() const;
    void setOutBufferSize(qint32 value);
    /// Sends a value on the selected channel: quint8 1 byte, qint16/quint16
    /// 2 bytes and qint32/quint32 4 bytes least significant first, QByteArray
    /// unchanged, QString as 8-bit text; anything else sends nothing.
    void CommOutput(const QVariant &value);
    QString ParityReplace() const { return QString(); }
    void setParityReplace(const QString &) {}
    bool PortOpen() const;
    void setPortOpen(bool bPortOpen);
    qint32 KavoDefaultSerialTo() const { return m_s.m_lKavoSerialTo; }
    qint32 KavoDefaultPS2To() const { return m_s.m_lKavoPS2To; }
    qint32 KavoDefaultHIDExTo() const { return m_s.m_lKavoHIDExTo; }
    qint32 RThreshold() const { return m_s.m_lRThreshold; }
    void setRThreshold(qint32 value) { m_s.m_lRThreshold = value; }
    bool RTSEnable() const { return m_s.m_bRTSEnable; }
    void setRTSEnable(bool value) { m_s.m_bRTSEnable = value; }
    /// The module's baud rate followed by ",N,8,1".
    QString Settings() const;
    /// Takes the baud field of the text; on an open module it is sent there.
    void setSettings(const QString &szSettings);
    qint32 SThreshold() const { return m_s.m_lSThreshold; }
    void setSThreshold(qint32 value) { m_s.m_lSThreshold = value; }
    qint32 CommEvent() const { return m_s.m_lCommEvent; }
    /// The prefix and 1..256, or a device path of a vendor 2B17 product 0005
    /// device; also the library's own device text of such a device (on this
    /// platform the hidraw path, which names no IDs).
    bool IsMyCommPort(const QString &szPortName) const;
    qint32 NumberOfCommPorts();
    QString EnumCommPort(qint32 Index);
    QString EnumCommPortEx(qint32 Index);
    QString DevicePrefix() const;
    void setDevicePrefix(const QString &value);
    bool AsyncIO() const;
    void setAsyncIO(bool value);
    /// bRawCmds is a complete control packet built by the caller.
    bool SendHIDRawCmd(const QByteArray &bRawCmds, QByteArray &bResults);
    /// One Zelnet command on the selected channel; szResult gets the reply text.
    bool SendHIDZelnetCmd(const QString &szCommand, bool bIsTxCheckSum, QString &szResult,
                          bool bIsRxCheckSum);
    /// The raw dump into bDumpBuffer, whose length is the expected size (>= 128).
    bool SendHIDZelnetDumpCmd(QByteArray &bDumpBuffer);
    bool IsCommandNotSupported() const { return m_s.m_bCmdNotSupported; }
    /// One control command; true on ACK, bResults gets the reply payload.
    bool SendHIDCMD(quint8 bCMD, const QByteArray &bParams, QByteArray &bResults);
    /// The running transaction ends at its next poll.
    void CancelHIDCommand() { m_s.m_bCancelCmd = true; }
    bool IsBusy() const { return m_s.m_iBusyCount != 0; }
    QString GetHIDVersion();
    bool SetHIDBaudrate(qint32 lBaudrate);
    bool SetKavoKeyCode(quint8 bASCII, quint8 bKeyCode, quint8 bShift);
    bool SetKavoIODirect(qint32 bSerial, qint32 bPS2, qint32 bHIDEx);
    /// Writes the module's default directions (each 0 or 1) into the arguments.
    bool GetKavoDefaultIODirect(qint32 &bSerial, qint32 &bPS2, qint32 &bHIDEx);
    bool KavoDiscardBuffer();
    /// At most 8 registers from iRegister into bBuffer[iStart..]; the count is
    /// clipped to the buffer. A start outside the buffer or a negative count
    /// is refused with false before anything is sent.
    bool KavoGetRegister(qint16 iRegister, QByteArray &bBuffer, qint16 iStart, qint16 iSize);
    bool KavoSetRegister(qint16 iRegister, const QByteArray &bBuffer, qint16 iStart, qint16 iSize);
    bool KavoEraseFlash(qint16 iFlashPage);
    bool KavoIsKeyboardExist() const { return m_s.m_bKeyboardExist; }
    /// Whether the device answers the interface-module commands; opening decides.
    bool KavoCmdSetEnabled() const { return m_s.m_bKavoCmdSetEnabled; }
    void setKavoCmdSetEnabled(bool value) { m_s.m_bKavoCmdSetEnabled = value; }
    /// productId -1 = any product.
    bool AddNewUSBID(qint32 dwVendorID, qint32 dwProductID);
    bool DeviceIsUSBID(const QString &szDevice, qint32 dwVendorID, qint32 dwProductID) const;
    bool IsSendHIDCmdNAK() const { return m_s.m_bSendHIDCmdNAK; }
    bool GetDeviceUSBID(const QString &szDevice, qint32 &pdwVendorID, qint32 &pdwProductID) const;
    QString GetDeviceManufacturer(const QString &szDevice) const;
    QString GetDeviceProduct(const QString &szDevice) const;
    QString GetDeviceSerialNumber(const QString &szDevice) const;
    bool GetInputReport(QByteArray &bBuffer, quint32 dwStart, quint32 dwSize);
    bool SetOutputReport(const QByteArray &bBuffer, quint32 dwStart, quint32 dwSize);
    bool GetFeature(QByteArray &bBuffer, quint32 dwStart, quint32 dwSize);
    bool SetFeature(const QByteArray &bBuffer, quint32 dwStart, quint32 dwSize);
    bool GetNumberInputBuffers(quint32 &pdwNumberOfBuffer);
    bool SetNumberInputBuffers(quint32 dwNumberOfBuffer);
    QString GetIndexedString(quint32 dwStringIndex);
    bool FlushQueue();
    qint32 DefaultVendorID() const { return m_s.m_lDefaultVendorID; }
    /// Refused with OnMessageBox at run time or once a handle exists.
    void setDefaultVendorID(qint32 value);
    qint32 DefaultProductID() const { return m_s.m_lDefaultProductID; }
    /// -1 = any product. Refused with OnMessageBox at run time or once a handle exists.
    void setDefaultProductID(qint32 value);
    /// Four upper-case hex digits.
    QString DefaultHexVendorID() const;
    /// "0x1A2B", "&H1A2B" or "1a2b".
    void setDefaultHexVendorID(const QString &value);
    /// Four upper-case hex digits, or "(Any PID)".
    QString DefaultHexProductID() const;
    void setDefaultHexProductID(const QString &value);
    bool CheckDevicesIsChanged(bool bRaiseDeviceEvent);
    /// true once after each plug-in event.
    bool IsNewDevicePlugin();
    bool IsHIDIOReady() const;
    bool IsHIDControlMode() const { return m_s.m_bHIDControlMode; }
    /// Moves the stream members and the Zelnet transactions to the control
    /// channel; announces input already waiting there with OnComm.
    void setIsHIDControlMode(bool value);
    bool IsHIDControlModeWorking() const { return m_s.m_bHIDControlMode && !m_s.m_bCmdRunning; }
    qint32 BytesToRead() const;
    qint32 BytesToWrite() const;
    qint32 BytesToReadCtrl() const;
    qint32 BytesToWriteCtrl() const;
    /// As CommInput / CommOutput, on the data channel.
    QVariant DataInput();
    /// As CommInput / CommOutput, on the control channel.
    QVariant ControlInput();
    void DataOutput(const QVariant &value);
    void ControlOutput(const QVariant &value);

    /// Bytes a value sends (see CommOutput).
    static QByteArray ValueToBytes(const QVariant &value);
    /// The baud rate a settings text gives (0 when it has none).
    static qint32 ParseSettingsBaudRate(const QString &szSettings);
    /// The device path test of IsMyCommPort, without the library.
    static bool IsPlexDevicePath(const QString &szPath);

Q_SIGNALS:
    /// CommEvent() holds the code.
    void OnComm();
    /// lState: DeviceState; szPort the device name; szDevice the device text.
    void OnDevice(qint32 lState, const QString &szPort, const QString &szDevice);
    /// Every library event, before it is handled.
    void OnPlexProc(qint32 wParam, qint32 lParam);
    /// An error the user should see in a message box.
    void OnMessageBox(const QString &szMessage);
    /// Bytes written to (bIsInputData false) or read from the control
    /// channel, as they pass; the data channel's pass through the engine.
    void OnControlData(bool bIsInputData, const QByteArray &bBuffer);

private:
    friend int modPlex::PlexioCallback(int hPlex, void *context, int code, int param);

    enum class Channel { Data, Control };

    // Plexio.cpp
    bool HasHandle() const { return m_s.m_hPlex != 0; }
    void LoadLibrary();
    void CreateHandle();
    void RegisterCallback();
    QString ParamString(qint32 hPlex) const;
    /// bDuringCmd: the library raised the event while a transaction ran;
    /// bQueued: it reaches this thread later than it was raised.
    void DeliverPlexioProc(qint32 hPlex, qint32 wParam, qint32 lParam, const QString &szText,
                           bool bDuringCmd, bool bQueued);
    static bool IsDeviceEvent(qint32 wParam);
    void ShowIDMessage(const QString &szMessage);
    QString LibText(const char *text) const;

    // Plexio_Stream.cpp
    Channel SelectedChannel() const;
    qint32 PendingBytes(Channel channel) const;
    QByteArray ReadChannel(Channel channel, qint32 lMax);
    bool WriteChannel(Channel channel, const QByteArray &bytes);
    void DiscardInput(Channel channel);
    QVariant InputValue(const QByteArray &bytes) const;
    QVariant ReadStream(Channel channel);
    clsTimeout &Timeout();
    template <typename Body>
    bool RunTransaction(bool bGuard, bool bZelnet, Body body);
    /// Polls the channel until consume(lConsumed) reports the reply complete,
    /// the time limits run out or the command is cancelled.
    template <typename Consume>
    bool WaitFor(Channel channel, qint32 lGapMs, Consume consume);
    bool SendControl(const QByteArray &packet, QByteArray &bResults, bool bTestNotSupported);
    StaleReply &Stale(Channel channel);
    /// Waits out and discards a reply an earlier transaction gave up on.
    void DrainStale(Channel channel);

    // Plexio_Open.cpp
    /// Restores the module's directions and closes, waiting for the module.
    void CloseDevice();
    /// The destructor's close: nothing awaited, no event loop.
    void CloseWithoutWaiting();
    PlexioOpenError QueryOpenError();
    bool DecideKavoCmdSet() const;
    /// Learns the module's directions, or takes the defaults.
    void SetUpInterfaceModule();

    PlexioState m_s;
    PlexioLibrary m_lib;
    PlexioOpenError m_openError;
    QString m_szLibraryDir;
    bool m_bDestroying = false;
    /// The module's set-up runs: its directions are not known yet.
    bool m_bSettingUp = false;
    StaleReply m_StaleData;
    StaleReply m_StaleControl;
    /// m_bCmdRunning as the library's thread sees it when it raises an event.
    std::atomic<bool> m_bCmdRunningShared{false};
    /// Child: how the library's events cross from its thread to this one.
    ThreadInbox *m_inbox;
};
