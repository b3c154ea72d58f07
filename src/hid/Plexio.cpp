// SPDX-License-Identifier: Apache-2.0
#include "hid/Plexio.h"
#include "hid/modPlex.h"
#include "textenc/Latin1.h"
#include "textenc/modByte.h"

#include <QtDebug>

namespace {
const QString kVendorKey = QStringLiteral("DefaultVendorID");
const QString kProductKey = QStringLiteral("DefaultProductID");
const QString kAnyPID = QStringLiteral("(Any PID)");
// Highest device number IsMyCommPort accepts after the prefix.
constexpr qint32 kMaxDeviceNumber = 256;

// Returns a temporary array. Callers take constData() inside the library call itself, because the
// pointer dies at the end of that full expression.
QByteArray deviceArg(const QString &szDevice) { return textenc::toBytes(szDevice); }
} // namespace

// The inbox is a child object, so QObject's destructor deletes it.
Plexio::Plexio(QObject *parent) : QObject(parent), m_inbox(new ThreadInbox(this)) {}

// --- Lifecycle ---------------------------------------------------------------

void Plexio::ReadProperties(bool bUserMode, const QVariantMap &stored)
{
    // The order matters: plexCreate receives the two IDs, so they must be stored before
    // CreateHandle runs, and CreateHandle does nothing until the library is loaded. Outside user
    // mode neither step happens and the object only carries its properties.
    m_s.m_bUserMode = bUserMode;
    m_s.m_lDefaultVendorID = stored.value(kVendorKey, PlexioState::DefaultVendorID).toInt();
    m_s.m_lDefaultProductID = stored.value(kProductKey, PlexioState::DefaultProductID).toInt();
    if (m_s.m_bUserMode) {
        LoadLibrary();
        CreateHandle();
    }
}

QVariantMap Plexio::WriteProperties() const
{
    QVariantMap stored;
    // Leaving out a default loses nothing, since ReadProperties falls back to the same constant
    // for a missing key.
    if (m_s.m_lDefaultVendorID != PlexioState::DefaultVendorID)
        stored.insert(kVendorKey, m_s.m_lDefaultVendorID);
    if (m_s.m_lDefaultProductID != PlexioState::DefaultProductID)
        stored.insert(kProductKey, m_s.m_lDefaultProductID);
    return stored;
}

void Plexio::LoadLibrary()
{
    // Cleared first, so that a failed load leaves every optional group switched off.
    m_s.m_bHasUSBIDFuncs = m_s.m_bHasDeviceStringFuncs = false;
    m_s.m_bHasReportFuncs = m_s.m_bHasDeviceChangeFuncs = false;
    m_s.m_bLibraryLoaded = m_lib.Load(PlexioLibrary::CandidateFiles(m_szLibraryDir));
    if (!m_s.m_bLibraryLoaded)
        return;
    // One export stands for each group. plexGetDeviceUSBID also answers for the manufacturer,
    // product and serial number calls, and plexFlushQueue for reports, features, input buffers and
    // indexed strings. The methods of a group test the flag, not their own pointer.
    m_s.m_bHasUSBIDFuncs = m_lib.plexAddNewUSBID != nullptr;
    m_s.m_bHasDeviceStringFuncs = m_lib.plexGetDeviceUSBID != nullptr;
    m_s.m_bHasReportFuncs = m_lib.plexFlushQueue != nullptr;
    m_s.m_bHasDeviceChangeFuncs = m_lib.plexCheckDevicesIsChanged != nullptr;
}

void Plexio::CreateHandle()
{
    // Repeated calls are harmless: an existing handle is kept, and a handle that is still 0 is
    // tried again. The enumeration methods rely on this and call it every time.
    if (HasHandle() || !m_s.m_bLibraryLoaded)
        return;
    m_s.m_hPlex = m_lib.plexCreate(m_s.m_lDefaultVendorID, m_s.m_lDefaultProductID);
    if (HasHandle())
        RegisterCallback();
}

void Plexio::RegisterCallback()
{
    // Passes this as the context, the argument that ties the static callback to one object.
    m_lib.plexSetCallBackProc(m_s.m_hPlex, &modPlex::PlexioCallback, this);
}

bool Plexio::IsFunctionSupported(const QString &szFunctionName)
{
    if (!m_s.m_bUserMode)
        return false;
    // A loaded library is asked directly; before that the candidate files in the library folder
    // are searched for the name.
    if (m_lib.IsLoaded())
        return m_lib.HasExport(szFunctionName);
    return PlexioLibrary::FileHasExport(PlexioLibrary::CandidateFiles(m_szLibraryDir),
                                        szFunctionName);
}

QString Plexio::LibText(const char *text) const
{
    // QByteArray(text) copies up to the terminating zero, so the result does not depend on how
    // long the library keeps its buffer. A null pointer becomes a null string.
    return text ? textenc::fromBytes(QByteArray(text)) : QString();
}

// --- Library events ----------------------------------------------------------

bool Plexio::IsDeviceEvent(qint32 wParam)
{
    // Decides two things for an event: whether its device text is fetched through ParamString, and
    // whether lParam is read as a device index.
    return wParam == EvDeviceClosed8 || wParam == EvDeviceClosed9 || wParam == EvOpenDeviceGone
           || wParam == EvDevicePlugin || wParam == EvDeviceRemoved;
}

QString Plexio::ParamString(qint32 hPlex) const
{
    return m_s.m_bLibraryLoaded ? LibText(m_lib.plexGetParamString(hPlex)) : QString();
}

qint32 Plexio::PlexioProc(qint32 hPlex, qint32 wParam, qint32 lParam)
{
    // The direct route: the event is handled at once, so the current command flag is the right one
    // and bQueued is false. The text is fetched for device events only; other events carry an
    // empty one.
    DeliverPlexioProc(hPlex, wParam, lParam,
                      IsDeviceEvent(wParam) ? ParamString(hPlex) : QString(), m_s.m_bCmdRunning,
                      false);
    return 0;
}

void Plexio::DeliverPlexioProc(qint32 hPlex, qint32 wParam, qint32 lParam, const QString &szText,
                               bool bDuringCmd, bool bQueued)
{
    Q_UNUSED(hPlex);
    // Once destruction has begun no signal may go out, and the members below are left alone.
    if (m_bDestroying)
        return;
    // Noted before any filtering, so that events withheld from listeners still count as activity
    // on their channel.
    if (wParam == EvDataArrived)
        m_StaleData.NoteArrival();
    else if (wParam == EvCtrlArrived)
        m_StaleControl.NoteArrival();
    // Channel events of a transaction are its own, also those still queued
    // when it ends: they tell of bytes it has already taken. The library
    // may raise one only after the transaction has read the bytes and
    // ended, so a queued control notification with nothing left to read is
    // one too.
    const bool bChannelEvent = wParam >= EvCtrlArrived && wParam <= 7;
    // Only codes 4 to 7 qualify. EvDataArrived is 0, so it still reaches OnPlexProc while a
    // transaction runs.
    const bool bTaken = (m_s.m_bCmdRunning || bDuringCmd) && bChannelEvent;
    const bool bNothingLeft = bQueued && wParam == EvCtrlArrived && !m_s.m_bCmdRunning
                              && PendingBytes(Channel::Control) == 0;
    // This withholds the raw signal only. The switch below still runs, because a control arrival
    // during a transaction has to extend its timeout.
    if (!bTaken && !bNothingLeft) {
        Q_EMIT OnPlexProc(wParam, lParam);
    }

    auto raiseComm = [this](qint32 lEvent) {
        // Stored before the signal, since a directly connected handler reads the code through
        // CommEvent().
        m_s.m_lCommEvent = lEvent;
        Q_EMIT OnComm();
    };
    const QString szName =
        IsDeviceEvent(wParam) ? DevicePrefix() + QString::number(qint64(lParam) + 1) : QString();
    switch (wParam) {
    case EvDataArrived:
        // The notification reaches us through the event queue: a transaction
        // may have read those bytes itself meanwhile, and then it is stale.
        if (!m_s.m_bDataChannelBusy && InBufferCount() > 0)
            raiseComm(2);
        break;
    case EvRxOverflow: raiseComm(1008); break;
    case EvDataSent: raiseComm(1); break;
    case EvTxFull: raiseComm(1010); break;
    case EvCtrlArrived:
        // Control replies may come in several reports: each one extends the wait.
        if (m_s.m_oTimeout)
            m_s.m_oTimeout->Reset();
        // While a transaction runs the bytes belong to it, so no OnComm is raised for them.
        if (!m_s.m_bCmdRunning && PendingBytes(Channel::Control) > 0)
            raiseComm(2);
        break;
    // Three library codes share one meaning for listeners: the device went away and its port is
    // closed.
    case EvDeviceClosed8:
    case EvDeviceClosed9:
    case EvOpenDeviceGone: Q_EMIT OnDevice(DeviceRemovedClosed, szName, szText); break;
    case EvDevicePlugin:
        // Set before the signal, so a directly connected handler that calls IsNewDevicePlugin()
        // already gets true.
        m_s.m_bNewDevicePlugin = true;
        Q_EMIT OnDevice(DevicePlugin, szName, szText);
        break;
    case EvDeviceRemoved: Q_EMIT OnDevice(DeviceRemoved, szName, szText); break;
    case EvLineEvent: raiseComm(3); break;
    default: break;
    }
}

bool Plexio::CheckDevicesIsChanged(bool bRaiseDeviceEvent)
{
    // False means either no change or that the question could not be asked, for want of the
    // exports or of a handle.
    if (!m_s.m_bHasDeviceChangeFuncs || !HasHandle())
        return false;
    return m_lib.plexCheckDevicesIsChanged(m_s.m_hPlex, bRaiseDeviceEvent ? 1 : 0) != 0;
}

bool Plexio::IsNewDevicePlugin()
{
    // Reading clears the flag, so several plug-in events between two calls yield a single true.
    const bool b = m_s.m_bNewDevicePlugin;
    m_s.m_bNewDevicePlugin = false;
    return b;
}

bool Plexio::IsHIDIOReady() const
{
    // Without the device-change exports or a handle, an open port is taken as the sign of
    // readiness.
    if (m_s.m_bHasDeviceChangeFuncs && HasHandle())
        return m_lib.plexIsHIDIOReady(m_s.m_hPlex) != 0;
    return PortOpen();
}

// --- Identification ----------------------------------------------------------

void Plexio::ShowIDMessage(const QString &szMessage)
{
    // Logged as well as signalled, so the message is not lost when nothing is connected to
    // OnMessageBox.
    qWarning().noquote() << szMessage;
    Q_EMIT OnMessageBox(szMessage);
}

void Plexio::setDefaultVendorID(qint32 value)
{
    // The IDs go into plexCreate once, so a later change would not reach the handle. User mode
    // refuses even if no handle came about, because the stored values are then already in use.
    if (HasHandle() || m_s.m_bUserMode) {
        ShowIDMessage(QStringLiteral("The DefaultVederID property can't chagne at runtime!"));
        return;
    }
    m_s.m_lDefaultVendorID = value;
}

void Plexio::setDefaultProductID(qint32 value)
{
    if (HasHandle() || m_s.m_bUserMode) {
        ShowIDMessage(QStringLiteral("The ProductID property can't chagne at runtime!"));
        return;
    }
    m_s.m_lDefaultProductID = value;
}

static QString hexID(qint32 lID)
{
    // The added 0x10000 supplies the leading zeros: 5 becomes 10005, whose last four digits are
    // 0005. Higher digits are cut off, so -1 would read FFFF.
    return QString::number(quint32(lID) + 0x10000u, 16).toUpper().right(4);
}

static qint32 parseHexID(const QString &value)
{
    // Brings the accepted spellings to one form: "0x1a2b", "&H1A2B" and "1a2b" all become
    // "&H1A2B", and the parser then gets "1A2B" without the two prefix characters.
    QString text = value.toUpper();
    if (text.startsWith(QLatin1String("0X")))
        text = QStringLiteral("&H") + text.mid(2);
    if (!text.startsWith(QLatin1String("&H")))
        text.prepend(QStringLiteral("&H"));
    return qint32(modByte::LeadingHexValue(QStringView(text).mid(2)));
}

QString Plexio::DefaultHexVendorID() const { return hexID(m_s.m_lDefaultVendorID); }

void Plexio::setDefaultHexVendorID(const QString &value) { setDefaultVendorID(parseHexID(value)); }

QString Plexio::DefaultHexProductID() const
{
    // -1 needs its own text, as hexID would show it as FFFF, like a real ID.
    return m_s.m_lDefaultProductID == -1 ? kAnyPID : hexID(m_s.m_lDefaultProductID);
}

void Plexio::setDefaultHexProductID(const QString &value)
{
    // Compared without regard to case and before the hex parser, so the text DefaultHexProductID
    // returns can be written back.
    if (value.toUpper() == kAnyPID.toUpper())
        setDefaultProductID(-1);
    else
        setDefaultProductID(parseHexID(value));
}

bool Plexio::AddNewUSBID(qint32 dwVendorID, qint32 dwProductID)
{
    // The flag comes from the export's pointer, so testing it is what keeps the call below from
    // going through a null pointer.
    if (!m_s.m_bHasUSBIDFuncs || !HasHandle())
        return false;
    return m_lib.plexAddNewUSBID(m_s.m_hPlex, dwVendorID, dwProductID) != 0;
}

bool Plexio::DeviceIsUSBID(const QString &szDevice, qint32 dwVendorID, qint32 dwProductID) const
{
    if (!m_s.m_bHasUSBIDFuncs || !HasHandle())
        return false;
    return m_lib.plexDeviceIsUSBID(m_s.m_hPlex, deviceArg(szDevice).constData(), dwVendorID,
                                   dwProductID)
           != 0;
}

bool Plexio::GetDeviceUSBID(const QString &szDevice, qint32 &pdwVendorID,
                            qint32 &pdwProductID) const
{
    if (!m_s.m_bHasDeviceStringFuncs || !HasHandle())
        return false;
    // Zeroed locals give the arguments a defined value even if the library fails without writing.
    // The early return above leaves the caller's variables as they were.
    int vid = 0, pid = 0;
    const bool ok = m_lib.plexGetDeviceUSBID(m_s.m_hPlex, deviceArg(szDevice).constData(), &vid,
                                             &pid)
                    != 0;
    pdwVendorID = vid;
    pdwProductID = pid;
    return ok;
}

QString Plexio::GetDeviceManufacturer(const QString &szDevice) const
{
    if (!m_s.m_bHasDeviceStringFuncs || !HasHandle())
        return QString();
    return LibText(m_lib.plexGetDeviceManufacturer(m_s.m_hPlex, deviceArg(szDevice).constData()));
}

QString Plexio::GetDeviceProduct(const QString &szDevice) const
{
    if (!m_s.m_bHasDeviceStringFuncs || !HasHandle())
        return QString();
    return LibText(m_lib.plexGetDeviceProduct(m_s.m_hPlex, deviceArg(szDevice).constData()));
}

QString Plexio::GetDeviceSerialNumber(const QString &szDevice) const
{
    if (!m_s.m_bHasDeviceStringFuncs || !HasHandle())
        return QString();
    return LibText(m_lib.plexGetDeviceSerialNumber(m_s.m_hPlex, deviceArg(szDevice).constData()));
}

// --- Enumeration and names ---------------------------------------------------

qint32 Plexio::NumberOfCommPorts()
{
    // The handle is made on demand, so enumerating works without an open port. With no library
    // loaded it stays 0 and the count is 0.
    CreateHandle();
    return HasHandle() ? m_lib.plexNumberOfDevice(m_s.m_hPlex) : 0;
}

QString Plexio::EnumCommPort(qint32 Index)
{
    CreateHandle();
    return HasHandle() ? LibText(m_lib.plexEnumDeviceName(m_s.m_hPlex, Index)) : QString();
}

QString Plexio::EnumCommPortEx(qint32 Index)
{
    CreateHandle();
    return HasHandle() ? LibText(m_lib.plexEnumDevice(m_s.m_hPlex, Index)) : QString();
}

QString Plexio::DevicePrefix() const
{
    return HasHandle() ? LibText(m_lib.plexGetDevicePrefix(m_s.m_hPlex)) : QString();
}

void Plexio::setDevicePrefix(const QString &value)
{
    // Without a handle the new prefix is dropped, not remembered for later.
    if (HasHandle())
        m_lib.plexSetDevicePrefix(m_s.m_hPlex, textenc::toBytes(value).constData());
}

bool Plexio::IsPlexDevicePath(const QString &szPath)
{
    static const char *const parts[] = {"\\HID", "VID", "2B17", "PID", "0005"};
    const QString upper = szPath.toUpper();
    // Each part must start after the end of the one before, so order counts while the text between
    // is free: "\\?\HID#VID_2B17&PID_0005" matches, but the same path with PID ahead of VID does
    // not.
    qsizetype from = 0;
    for (const char *part : parts) {
        const qsizetype at = upper.indexOf(QLatin1String(part), from);
        if (at < 0)
            return false;
        from = at + qsizetype(qstrlen(part));
    }
    return true;
}

bool Plexio::IsMyCommPort(const QString &szPortName) const
{
    if (!HasHandle())
        return false;
    const QString prefix = DevicePrefix().toUpper();
    // Every string starts with an empty prefix, so without the isEmpty test a bare "12" would pass
    // as a port name.
    if (!prefix.isEmpty() && szPortName.toUpper().startsWith(prefix)) {
        const QString rest = szPortName.mid(prefix.size());
        bool digits = !rest.isEmpty();
        // Checked by hand because toInt also takes signs and surrounding blanks; "+5" must not
        // pass as a device number.
        for (const QChar c : rest)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        bool ok = false;
        const qint32 number = digits ? rest.toInt(&ok) : 0;
        // A name with the prefix is settled here and never tried as a path. 1 and 256 pass, 0 and
        // 257 do not, and a number too large for toInt leaves ok false.
        return ok && number >= 1 && number <= kMaxDeviceNumber;
    }
    if (IsPlexDevicePath(szPortName))
        return true;
    // Here the library's device text is the hidraw path, which carries no
    // IDs: it is ours when the library lists it with the fixed IDs.
    const qint32 n = m_lib.plexNumberOfDevice(m_s.m_hPlex);
    // The first entry with exactly this text decides; its IDs then settle the answer and later
    // entries are not looked at.
    for (qint32 i = 0; i < n; ++i) {
        if (LibText(m_lib.plexEnumDevice(m_s.m_hPlex, i)) == szPortName)
            return m_lib.plexDeviceIsUSBID(m_s.m_hPlex, deviceArg(szPortName).constData(),
                                           PlexioState::DefaultVendorID,
                                           PlexioState::DefaultProductID)
                   != 0;
    }
    return false;
}

// --- Line state --------------------------------------------------------------

qint32 Plexio::InBufferSize() const
{
    // An open device reports the library's actual size, which may differ from the one asked for;
    // otherwise the stored value answers.
    return PortOpen() ? m_lib.plexGetReadBufferSize(m_s.m_hPlex) : m_s.m_lInBufferSize;
}

void Plexio::setInBufferSize(qint32 value)
{
    if (PortOpen())
        m_lib.plexSetReadBufferSize(m_s.m_hPlex, value);
    // Stored in both cases, so the getter still returns this value after the device is closed.
    m_s.m_lInBufferSize = value;
}

qint32 Plexio::OutBufferSize() const
{
    return PortOpen() ? m_lib.plexGetWriteBufferSize(m_s.m_hPlex) : m_s.m_lOutBufferSize;
}

void Plexio::setOutBufferSize(qint32 value)
{
    // Works like setInBufferSize: the library is told only while the port is open, the stored copy
    // is always updated.
    if (PortOpen())
        m_lib.plexSetWriteBufferSize(m_s.m_hPlex, value);
    m_s.m_lOutBufferSize = value;
}

// Without a handle the line reads as not set; the other line getters likewise answer false or 0
// instead of calling the library.
bool Plexio::Break() const { return HasHandle() && m_lib.plexGetBreak(m_s.m_hPlex) != 0; }

void Plexio::setBreak(bool value)
{
    if (HasHandle())
        m_lib.plexSetBreak(m_s.m_hPlex, value ? 1 : 0);
}

bool Plexio::CTSHolding() const { return HasHandle() && m_lib.plexGetCTSHolding(m_s.m_hPlex) != 0; }

qint32 Plexio::ScanTiming() const { return HasHandle() ? m_lib.plexGetScanTiming(m_s.m_hPlex) : 0; }

void Plexio::setScanTiming(qint32 value)
{
    if (HasHandle())
        m_lib.plexSetScanTiming(m_s.m_hPlex, value);
}

bool Plexio::AsyncIO() const { return HasHandle() && m_lib.plexGetAsyncIO(m_s.m_hPlex) != 0; }

void Plexio::setAsyncIO(bool value)
{
    if (HasHandle())
        m_lib.plexSetAsyncIO(m_s.m_hPlex, value ? 1 : 0);
}

// --- Reports and features ----------------------------------------------------

bool Plexio::GetInputReport(QByteArray &bBuffer, quint32 dwStart, quint32 dwSize)
{
    if (!m_s.m_bHasReportFuncs || !HasHandle())
        return false;
    // The library fills the caller's array in place, so the caller must size it beforehand; it is
    // not resized here. data() detaches a shared array first, so other copies keep their contents.
    return m_lib.plexGetInputReport(m_s.m_hPlex, reinterpret_cast<unsigned char *>(bBuffer.data()),
                                    int(bBuffer.size()), int(dwStart), int(dwSize))
           != 0;
}

bool Plexio::SetOutputReport(const QByteArray &bBuffer, quint32 dwStart, quint32 dwSize)
{
    if (!m_s.m_bHasReportFuncs || !HasHandle())
        return false;
    // constData() avoids the detaching copy that data() could make, as the library only reads
    // here.
    return m_lib.plexSetOutputReport(m_s.m_hPlex,
                                     reinterpret_cast<const unsigned char *>(bBuffer.constData()),
                                     int(bBuffer.size()), int(dwStart), int(dwSize))
           != 0;
}

bool Plexio::GetFeature(QByteArray &bBuffer, quint32 dwStart, quint32 dwSize)
{
    if (!m_s.m_bHasReportFuncs || !HasHandle())
        return false;
    // Filled in place like GetInputReport: the array's present size is the limit passed to the
    // library.
    return m_lib.plexGetFeature(m_s.m_hPlex, reinterpret_cast<unsigned char *>(bBuffer.data()),
                                int(bBuffer.size()), int(dwStart), int(dwSize))
           != 0;
}

bool Plexio::SetFeature(const QByteArray &bBuffer, quint32 dwStart, quint32 dwSize)
{
    if (!m_s.m_bHasReportFuncs || !HasHandle())
        return false;
    return m_lib.plexSetFeature(m_s.m_hPlex,
                                reinterpret_cast<const unsigned char *>(bBuffer.constData()),
                                int(bBuffer.size()), int(dwStart), int(dwSize))
           != 0;
}

bool Plexio::GetNumberInputBuffers(quint32 &pdwNumberOfBuffer)
{
    if (!m_s.m_bHasReportFuncs || !HasHandle())
        return false;
    // The library writes an int, so a local takes it. The argument is set even when the call
    // fails, to 0 if nothing was written, so the return value must be checked.
    int count = 0;
    const bool ok = m_lib.plexGetNumberInputBuffers(m_s.m_hPlex, &count) != 0;
    pdwNumberOfBuffer = quint32(count);
    return ok;
}

bool Plexio::SetNumberInputBuffers(quint32 dwNumberOfBuffer)
{
    if (!m_s.m_bHasReportFuncs || !HasHandle())
        return false;
    return m_lib.plexSetNumberInputBuffers(m_s.m_hPlex, int(dwNumberOfBuffer)) != 0;
}

QString Plexio::GetIndexedString(quint32 dwStringIndex)
{
    if (!m_s.m_bHasReportFuncs || !HasHandle())
        return QString();
    // An empty result can mean missing exports, no handle or a null answer from the library; the
    // caller cannot tell these apart.
    return LibText(m_lib.plexGetIndexedString(m_s.m_hPlex, int(dwStringIndex)));
}

bool Plexio::FlushQueue()
{
    if (!m_s.m_bHasReportFuncs || !HasHandle())
        return false;
    // Acts on the library's queue alone; the stale-reply records of the two channels are not
    // touched.
    return m_lib.plexFlushQueue(m_s.m_hPlex) != 0;
}
