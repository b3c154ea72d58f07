// SPDX-License-Identifier: Apache-2.0
// Opening and closing the device with the interface module's set-up, the
// serial-style Settings text, and destruction.
#include "hid/HIDControlPacket.h"
#include "hid/Plexio.h"
#include "textenc/Latin1.h"

#include "base/EventWait.h"

#include <cmath>
#include <limits>

namespace {
constexpr int kSettleMs = 150;
constexpr int kRetryMs = 50;
constexpr int kTries = 3;
// The module's variant with this product ID has no command set.
constexpr qint32 kNoCmdSetProductID = 0x0015;
} // namespace

Plexio::~Plexio()
{
    // Events still queued for this object must not run on a half-gone one.
    m_bDestroying = true;
    if (!HasHandle())
        return;
    setRTSEnable(false);
    setBreak(false);
    if (PortOpen())
        CloseWithoutWaiting();
    m_lib.plexDestroy(m_s.m_hPlex);
    m_s.m_hPlex = 0;
}

void Plexio::CloseWithoutWaiting()
{
    // A destructor must not run the event loop: whatever ran inside it
    // would meet this object half destroyed. The module gets its directions
    // back without its reply being awaited; the library writes the report
    // before it returns. Directions are only known once the set-up has
    // finished.
    if (m_s.m_bKavoCmdSetEnabled && !m_bSettingUp && !m_s.m_bCmdRunning)
        WriteChannel(Channel::Control,
                     HIDControlPacket::IODirect(m_s.m_lKavoSerialTo, m_s.m_lKavoPS2To,
                                                m_s.m_lKavoHIDExTo)
                         .ToBytes());
    m_lib.plexClose(m_s.m_hPlex);
}

bool Plexio::PortOpen() const { return HasHandle() && m_lib.plexIsOpen(m_s.m_hPlex) != 0; }

void Plexio::setPortOpen(bool bPortOpen)
{
    // Closing and the module's set-up wait for replies and let events run.
    if (PortOpen())
        CloseDevice();
    if (!HasHandle() && bPortOpen && m_s.m_bLibraryLoaded)
        CreateHandle();
    m_s.m_bKavoCmdSetEnabled = false;
    m_openError = PlexioOpenError();
    if (!HasHandle() || !bPortOpen)
        return;
    if (!m_lib.plexOpen(m_s.m_hPlex, textenc::toBytes(m_s.m_szCommPort).constData())) {
        m_openError = QueryOpenError();
        return;
    }
    m_s.m_bHIDControlMode = false;
    m_s.m_bKavoCmdSetEnabled = DecideKavoCmdSet();
    setBreak(false);
    RegisterCallback();
    setInBufferSize(m_s.m_lInBufferSize);
    setOutBufferSize(m_s.m_lOutBufferSize);
    m_bSettingUp = true;
    SetUpInterfaceModule();
    m_bSettingUp = false;
}

PlexioOpenError Plexio::QueryOpenError()
{
    // Asked at once: the library keeps the reason of the latest call only.
    PlexioOpenError error;
    if (m_lib.plexGetLastError) {
        int code = 0;
        error.szReason = LibText(m_lib.plexGetLastError(m_s.m_hPlex, &code));
        error.lErrno = code;
    }
    error.szDevice = m_s.m_szCommPort;
    const qint32 n = m_lib.plexNumberOfDevice(m_s.m_hPlex);
    for (qint32 i = 0; i < n; ++i) {
        if (LibText(m_lib.plexEnumDeviceName(m_s.m_hPlex, i)).compare(m_s.m_szCommPort, Qt::CaseInsensitive) == 0)
            error.szDevice = LibText(m_lib.plexEnumDevice(m_s.m_hPlex, i));
    }
    return error;
}

void Plexio::CloseDevice()
{
    if (m_s.m_bKavoCmdSetEnabled) {
        const bool bRestored =
            SetKavoIODirect(m_s.m_lKavoSerialTo, m_s.m_lKavoPS2To, m_s.m_lKavoHIDExTo);
        if (!bRestored && !m_s.m_bSendHIDCmdNAK) {
            EventWait::Sleep(kRetryMs);
            KavoDiscardBuffer();
            SetKavoIODirect(m_s.m_lKavoSerialTo, m_s.m_lKavoPS2To, m_s.m_lKavoHIDExTo);
        }
    }
    m_lib.plexClose(m_s.m_hPlex);
    EventWait::Sleep(kRetryMs);
}

bool Plexio::DecideKavoCmdSet() const
{
    if (DeviceIsUSBID(m_s.m_szCommPort, PlexioState::DefaultVendorID, kNoCmdSetProductID))
        return false;
    const QString szProduct = GetDeviceProduct(m_s.m_szCommPort);
    return szProduct.contains(QLatin1String("Kavo"), Qt::CaseInsensitive)
           || szProduct.contains(QLatin1String("Ostra"), Qt::CaseInsensitive);
}

void Plexio::SetUpInterfaceModule()
{
    if (m_s.m_bKavoCmdSetEnabled) {
        EventWait::Sleep(kSettleMs);
        bool bBaudSet = false;
        for (int i = 0; i < kTries && !bBaudSet; ++i) {
            EventWait::Sleep(kRetryMs);
            KavoDiscardBuffer();
            bBaudSet = SetHIDBaudrate(m_s.m_lBaudRate);
            if (m_s.m_bSendHIDCmdNAK)
                break;
        }
        for (int i = 0; bBaudSet && i < kTries; ++i) {
            if (GetKavoDefaultIODirect(m_s.m_lKavoSerialTo, m_s.m_lKavoPS2To, m_s.m_lKavoHIDExTo))
                return;
            if (m_s.m_bSendHIDCmdNAK)
                break;
            EventWait::Sleep(kRetryMs);
            KavoDiscardBuffer();
        }
    }
    // No module, or it did not answer: it routes to PS/2 and HID extension.
    m_s.m_lKavoSerialTo = 0;
    m_s.m_lKavoPS2To = 1;
    m_s.m_lKavoHIDExTo = 1;
}

void Plexio::setCommPort(const QString &value)
{
    if (PortOpen())
        setPortOpen(false);
    if (!PortOpen())
        m_s.m_szCommPort = value;
}

QString Plexio::Settings() const
{
    return QString::number(m_s.m_lBaudRate) + QStringLiteral(",N,8,1");
}

qint32 Plexio::ParseSettingsBaudRate(const QString &szSettings)
{
    qint32 lBaud = 0;
    for (const QString &field : szSettings.split(QLatin1Char(','))) {
        bool numeric = false;
        const double value = field.trimmed().toDouble(&numeric);
        if (!numeric || !std::isfinite(value))
            continue; // parity letters
        const bool bStopBits = value == 1.0 || value == 1.5 || value == 2.0;
        const bool bDataBits = value >= 4.0 && value <= 8.0;
        if (bStopBits || bDataBits)
            continue;
        const double whole = std::trunc(value);
        if (whole >= double(std::numeric_limits<qint32>::max()))
            lBaud = std::numeric_limits<qint32>::max();
        else if (whole <= double(std::numeric_limits<qint32>::min()))
            lBaud = std::numeric_limits<qint32>::min();
        else
            lBaud = qint32(whole);
    }
    return lBaud;
}

void Plexio::setSettings(const QString &szSettings)
{
    const qint32 lBaud = ParseSettingsBaudRate(szSettings);
    if (!PortOpen()) {
        m_s.m_lBaudRate = lBaud;
        return;
    }
    // A NAK does not stop these tries; only an ACK changes the rate.
    for (int i = 0; i < kTries; ++i) {
        if (SetHIDBaudrate(lBaud))
            return;
        if (i + 1 < kTries)
            EventWait::Sleep(kRetryMs);
    }
}
