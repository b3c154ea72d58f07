// SPDX-License-Identifier: Apache-2.0
#include "transport/clsPlexComm.h"
#include "hid/Plexio.h"
#include "hid/PlexioLibrary.h"
#include "hid/modPlex.h"
#include "base/EventWait.h"
#include "transport/PortAccess.h"
#include "transport/clsMSCommEvent.h"

#include <cerrno>

namespace {
// Makes a HID component look like a serial port. Plain properties go straight through, while port
// names are converted between the component's own form and the display form. Opening, closing and
// RTS changes also steer where the device sends its data: to the serial side while in use, back to
// the device's defaults before closing. When an open fails, the component's error and the device's
// path are turned into a text that is kept for the log.
constexpr int kRestorePauseMs = 50;
}

clsPlexComm::clsPlexComm(QObject *parent) : QObject(parent) {}

clsPlexComm::~clsPlexComm() = default;

// Cuts the old component's connections before binding the new one, so a replaced component no
// longer reports through this transport. An object of another type counts as none.
void clsPlexComm::Attach(QObject *oCommObj, clsMSCommEvent *oMSCommEvent)
{
    if (m_oPlexComm)
        disconnect(m_oPlexComm, nullptr, this, nullptr);
    m_oPlexComm = qobject_cast<Plexio *>(oCommObj);
    m_oRelay = oMSCommEvent;
    if (m_oPlexComm) {
        connect(m_oPlexComm, &Plexio::OnComm, this, &clsPlexComm::m_oPlexComm_OnComm);
        connect(m_oPlexComm, &Plexio::OnDevice, this, &clsPlexComm::m_oPlexComm_OnDevice);
    }
}

void clsPlexComm::m_oPlexComm_OnComm()
{
    if (m_oRelay)
        m_oRelay->RaiseOnComm(this);
}

// The handler below passes lState on unconverted, so both sets of codes must agree; if one changes
// alone, the build stops here.
static_assert(Plexio::DeviceRemoved == DeviceStates::Removed
              && Plexio::DevicePlugin == DeviceStates::Plugin
              && Plexio::DeviceRemovedClosed == DeviceStates::RemovedClosed);

void clsPlexComm::m_oPlexComm_OnDevice(qint32 lState, const QString &szPort, const QString &szDevice)
{
    if (m_oRelay)
        m_oRelay->RaiseOnDevice(this, lState, szPort, szDevice);
}

// Without a component, or for a port this transport does not claim, the answer is true, the same
// as the interface's default.
bool clsPlexComm::IsBaudrateSupported(const QString &szPortName)
{
    // The answer is the open device's: a scan asks right after opening it.
    if (!m_oPlexComm || !IsMyCommPort(szPortName))
        return true;
    return m_oPlexComm->KavoCmdSetEnabled();
}

void clsPlexComm::WatchDevices()
{
    // The count is thrown away; the call is made only for what counting the ports sets going in
    // the component.
    if (m_oPlexComm)
        m_oPlexComm->NumberOfCommPorts();
}

void clsPlexComm::AddNewUSBID(qint32 lVendorID, qint32 lProductID)
{
    if (m_oPlexComm)
        m_oPlexComm->AddNewUSBID(lVendorID, lProductID);
}

// Members passed straight to the component; without one they answer 0, false
// or empty.
#define PLEX_GET(type, name, fallback) \
    type clsPlexComm::name() const { return m_oPlexComm ? m_oPlexComm->name() : fallback; }
// The type is the full parameter type, so text setters pass "const QString &". PLEX_SET(bool,
// setBreak) becomes clsPlexComm::setBreak(bool), which calls the component's setBreak.
#define PLEX_SET(type, setter) \
    void clsPlexComm::setter(type value) \
    { \
        if (m_oPlexComm) \
            m_oPlexComm->setter(value); \
    }

// The setters for PortOpen and RTSEnable are left out on purpose: they must also change the
// direction routing and are written out further down. CommPort is absent because its name needs
// converting.
PLEX_GET(bool, Break, false)
PLEX_SET(bool, setBreak)
PLEX_GET(bool, CDHolding, false)
PLEX_GET(qint32, CommID, 0)
PLEX_GET(bool, CTSHolding, false)
PLEX_GET(bool, DSRHolding, false)
PLEX_GET(bool, DTREnable, false)
PLEX_SET(bool, setDTREnable)
PLEX_GET(bool, EOFEnable, false)
PLEX_SET(bool, setEOFEnable)
PLEX_GET(qint32, HandShaking, 0)
PLEX_SET(qint32, setHandShaking)
PLEX_GET(qint32, InBufferCount, 0)
PLEX_SET(qint32, setInBufferCount)
PLEX_GET(qint32, InBufferSize, 0)
PLEX_SET(qint32, setInBufferSize)
PLEX_GET(qint32, InputLen, 0)
PLEX_SET(qint32, setInputLen)
PLEX_GET(qint32, InputMode, 0)
PLEX_SET(qint32, setInputMode)
PLEX_GET(bool, NullDiscard, false)
PLEX_SET(bool, setNullDiscard)
PLEX_GET(qint32, OutBufferCount, 0)
PLEX_SET(qint32, setOutBufferCount)
PLEX_GET(qint32, OutBufferSize, 0)
PLEX_SET(qint32, setOutBufferSize)
PLEX_GET(QString, ParityReplace, QString())
PLEX_SET(const QString &, setParityReplace)
PLEX_GET(bool, PortOpen, false)
PLEX_GET(qint32, RThreshold, 0)
PLEX_SET(qint32, setRThreshold)
PLEX_GET(bool, RTSEnable, false)
PLEX_GET(QString, Settings, QString())
PLEX_SET(const QString &, setSettings)
PLEX_GET(qint32, SThreshold, 0)
PLEX_SET(qint32, setSThreshold)
PLEX_GET(qint32, CommEvent, 0)

#undef PLEX_GET
#undef PLEX_SET

QByteArray clsPlexComm::CommInput()
{
    if (!m_oPlexComm)
        return {};
    // The component may answer with text or with bytes. Text has to go through the single-byte
    // code page, because QVariant's own conversion would use UTF-8 and turn one character above
    // 127 into several bytes.
    const QVariant input = m_oPlexComm->CommInput();
    if (input.typeId() == QMetaType::QString)
        return textenc::toBytes(input.toString());
    return input.toByteArray();
}

void clsPlexComm::CommOutput(const QByteArray &data)
{
    // Wrapped as a byte array, so the data reaches the component without any text conversion.
    if (m_oPlexComm)
        m_oPlexComm->CommOutput(QVariant(data));
}

// --- Names -------------------------------------------------------------------

QString clsPlexComm::CommPort() const
{
    return m_oPlexComm ? modPlex::FormatDeviceName(m_oPlexComm, m_oPlexComm->CommPort())
                       : QString();
}

void clsPlexComm::setCommPort(const QString &name)
{
    // Undoes the formatting of CommPort and EnumCommPort, so a name picked from the list can be
    // passed back as it is.
    if (m_oPlexComm)
        m_oPlexComm->setCommPort(modPlex::StripDeviceName(name));
}

bool clsPlexComm::IsMyCommPort(const QString &szPortName)
{
    // Claims nothing while no component is attached, as only the component can tell its names.
    return m_oPlexComm && m_oPlexComm->IsMyCommPort(modPlex::StripDeviceName(szPortName));
}

qint32 clsPlexComm::NumberOfCommPorts()
{
    return m_oPlexComm ? m_oPlexComm->NumberOfCommPorts() : 0;
}

QString clsPlexComm::EnumCommPort(qint32 Index)
{
    return m_oPlexComm ? modPlex::FormatDeviceName(m_oPlexComm, m_oPlexComm->EnumCommPort(Index))
                       : QString();
}

QString clsPlexComm::EnumCommPortEx(qint32 Index)
{
    return m_oPlexComm ? m_oPlexComm->EnumCommPortEx(Index) : QString();
}

// --- Direction routing -------------------------------------------------------

void clsPlexComm::RestoreDefaultDirections()
{
    // Needs an attached component; both callers have checked for one.
    Plexio &p = *m_oPlexComm;
    // A refused first write ends the attempt. An accepted one is repeated after the pause, and the
    // result of the repeat is not looked at.
    if (!p.SetKavoIODirect(p.KavoDefaultSerialTo(), p.KavoDefaultPS2To(), p.KavoDefaultHIDExTo()))
        return;
    EventWait::Sleep(kRestorePauseMs);
    p.SetKavoIODirect(p.KavoDefaultSerialTo(), p.KavoDefaultPS2To(), p.KavoDefaultHIDExTo());
}

void clsPlexComm::setPortOpen(bool value)
{
    if (!m_oPlexComm)
        return;
    Plexio &p = *m_oPlexComm;
    // Must happen while the port is still open, since setRoutingToSerial skips the directions on a
    // closed one. It restores the defaults itself and the next call does so again: with accepted
    // writes that makes four writes and two pauses of 50 ms, so closing takes at least 100 ms.
    if (!value && p.PortOpen()) {
        setRoutingToSerial(false);
        RestoreDefaultDirections();
    }
    p.setPortOpen(value);
    if (!value)
        return;
    // A successful open clears the text left by an earlier failure.
    m_szLastOpenError = p.PortOpen() ? QString() : OpenFailure();
    p.KavoDiscardBuffer();
    setRoutingToSerial(true);
    // Replaces the directions setRoutingToSerial has just chosen. With a keyboard present and both
    // defaults at 1, that call sends 1, 0, 1 and this one then sends 1, 0, 0.
    p.SetKavoIODirect(1, 0, p.KavoIsKeyboardExist() ? 0 : 1);
}

void clsPlexComm::setRTSEnable(bool value)
{
    setRoutingToSerial(value);
}

void clsPlexComm::setRoutingToSerial(bool value)
{
    if (!m_oPlexComm)
        return;
    Plexio &p = *m_oPlexComm;
    // RTS is passed on even when the port is closed; the directions are touched only on an open
    // one.
    p.setRTSEnable(value);
    if (!p.PortOpen())
        return;
    if (!value) {
        RestoreDefaultDirections();
        return;
    }
    // The third direction stays on when the device has both serial and HIDEx on by default, or
    // when no keyboard exists. Otherwise it is off: a serial default of 1, a HIDEx default of 0
    // and a keyboard give 1, 0, 0.
    const bool bBothOn = p.KavoDefaultSerialTo() == 1 && p.KavoDefaultHIDExTo() == 1;
    p.SetKavoIODirect(1, 0, bBothOn || !p.KavoIsKeyboardExist() ? 1 : 0);
}

QString clsPlexComm::LibraryProblem() const
{
    // There is nothing to report unless the component runs in user mode and its library is not
    // loaded.
    if (!m_oPlexComm || !m_oPlexComm->IsUserMode() || m_oPlexComm->IsLibraryLoaded())
        return QString();
    // The component's own reason comes first; the "not found" text is used only when it gives
    // none.
    const QString szRefused = m_oPlexComm->LibraryError();
    if (!szRefused.isEmpty())
        return szRefused;
    return QStringLiteral("The HID library %1 was not found next to the program, so HID devices "
                          "cannot be used; reinstall the tool.")
        .arg(QLatin1String(PlexioLibrary::FileName));
}

namespace {
// The library's errno says what the node's presence and mode bits cannot:
// whether another program holds the device.
PortAccess::Failure failureOf(qint32 lErrno)
{
    // Codes not listed end as Other, and so does 0, which is why OpenFailure looks at 0
    // separately.
    switch (lErrno) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return PortAccess::Failure::NotFound;
    case EBUSY: return PortAccess::Failure::InUse;
    default: return PortAccess::Failure::Other;
    }
}
} // namespace

QString clsPlexComm::OpenFailure()
{
    // Without the library no device could be tried, so its problem is reported in place of a
    // device error.
    if (!m_oPlexComm->IsLibraryLoaded())
        return CommPort() + QStringLiteral(": ") + LibraryProblem();
    const PlexioOpenError &error = m_oPlexComm->LastOpenError();
    // An older library gives no reason: the node alone has to tell.
    const QString szNode = error.szDevice.startsWith(QLatin1Char('/')) ? error.szDevice
                                                                       : SelectedDevicePath();
    PortAccess::Failure failure = failureOf(error.lErrno);
    // Applies only when there is neither a path nor an error code. With EBUSY and no path, for
    // example, the failure stays InUse.
    if (szNode.isEmpty() && error.lErrno == 0)
        failure = PortAccess::Failure::NotFound; // the device is not listed
    const QString szDetail =
        error.szReason.isEmpty() ? QStringLiteral("the HID device did not open") : error.szReason;
    return PortAccess::OpenFailure(CommPort(), szNode, failure, szDetail);
}

// Finds the selected port's path by looking its name up in the component's list, ignoring case.
// Both sides are the component's own names, not the display form. Returns empty text when the
// device is no longer listed.
QString clsPlexComm::SelectedDevicePath()
{
    const QString szDevice = m_oPlexComm->CommPort();
    const qint32 n = m_oPlexComm->NumberOfCommPorts();
    for (qint32 i = 0; i < n; ++i) {
        if (m_oPlexComm->EnumCommPort(i).compare(szDevice, Qt::CaseInsensitive) == 0)
            return m_oPlexComm->EnumCommPortEx(i);
    }
    return QString();
}
