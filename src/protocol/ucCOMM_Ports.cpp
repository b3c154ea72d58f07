// SPDX-License-Identifier: Apache-2.0
// Creation of the engine on its transports, the port properties and the port
// state, the scan for a reader, and plug and removal notifications.
#include "protocol/ucCOMM.h"

#include <QTimer>

#include "base/EventWait.h"

#include "hid/modPlex.h"
#include "protocol/ScanPattern.h"
#include "protocol/ScanStore.h"
#include "transport/SerialDeviceWatcher.h"
#include "transport/TransportSet.h"
#include "transport/clsCommPorts.h"

namespace {
/// The packet timer delivers a frame whose terminator never came.
constexpr int kPacketTimeoutMs = 100;
/// A closed port needs a moment before it is opened again.
constexpr int kReopenPauseMs = 50;
/// How long a scan waits for each poll.
constexpr qint32 kScanTimeoutMs = 500;
/// The reader's USB vendor; its interface modules come with several product IDs.
constexpr qint32 kReaderVendorID = 0x2B17;

/// Whether two names select the same port: the list shows "COM3 (ttyUSB0)"
/// where the store may hold "COM3".
bool samePort(const QString &szA, const QString &szB)
{
    return modPlex::StripDeviceName(szA).compare(modPlex::StripDeviceName(szB),
                                                 Qt::CaseInsensitive) == 0;
}

bool isPortNotification(qint32 lDeviceType, const QString &szName)
{
    return lDeviceType == SerialDeviceWatcher::DeviceTypePort
           && szName.contains(QLatin1String("COM"), Qt::CaseInsensitive);
}
} // namespace

ucCOMM::ucCOMM(std::unique_ptr<TransportSet> transports, QObject *parent)
    : QObject(parent),
      m_CommPorts(new clsCommPorts(this)),
      TimerOnPacket(new QTimer(this))
{
    if (transports) {
        TransportSet *set = transports.release();
        set->setParent(this);
        for (const TransportSet::Link &link : set->Links())
            AttachCommObject(link.oIMSComm, link.oCommObj, false);
        WatchDevices(set->DeviceWatcher());
    }
    SetUpTransport();
}

ucCOMM::ucCOMM(const QList<Transport> &transports, QObject *parent)
    : QObject(parent),
      m_CommPorts(new clsCommPorts(this)),
      TimerOnPacket(new QTimer(this))
{
    for (const Transport &given : transports)
        AttachCommObject(given.oIMSComm, given.oCommObj, false);
    SetUpTransport();
}

void ucCOMM::WatchDevices(SerialDeviceWatcher *oWatcher)
{
    if (!oWatcher)
        return;
    connect(oWatcher, &SerialDeviceWatcher::DeviceArrival, this, &ucCOMM::DeviceWatcher_OnArrival);
    connect(oWatcher, &SerialDeviceWatcher::DeviceRemoveComplete, this,
            &ucCOMM::DeviceWatcher_OnRemoveComplete);
}

void ucCOMM::SetUpTransport()
{
    TimerOnPacket->setSingleShot(true);
    TimerOnPacket->setTimerType(Qt::PreciseTimer);
    TimerOnPacket->setInterval(kPacketTimeoutMs);
    connect(TimerOnPacket, &QTimer::timeout, this, &ucCOMM::TimerOnPacket_Timer);
    connect(m_CommPorts, &clsCommPorts::OnComm, this, &ucCOMM::CommPorts_OnComm);
    connect(m_CommPorts, &clsCommPorts::OnDevice, this, &ucCOMM::CommPorts_OnDevice);
    // A transport's word on its port (a stale lock taken over) goes where
    // the engine's own complaints go.
    connect(m_CommPorts, &clsCommPorts::OnMessage, this, &ucCOMM::OnError);
    if (!m_CommPorts->CurrentTransport())
        return; // an engine given no transport has no port to set up

    clsIMScomm *port = transport();
    port->setInputMode(1);
    port->setInputLen(0);
    port->setCommPort(QStringLiteral("COM1"));
    m_bMSCommMode = true;
    port->setSettings(port->Settings());
    setZelnetTimeout(500);
    ByteInterval = 0;
}

ucCOMM::~ucCOMM()
{
    // A wait still running further up the stack sees its owner gone and
    // ends as failed; every frame above it checks before touching a member.
    Cancel = true;
}

void ucCOMM::AttachCommObject(clsIMScomm *oIMSComm, QObject *oCommObj, bool bIsAttachToHead)
{
    if (!oIMSComm || !oCommObj)
        return;
    oIMSComm->Attach(oCommObj, m_CommPorts->CommPortEvent());
    m_CommPorts->Attach(oIMSComm, bIsAttachToHead);
    oIMSComm->AddNewUSBID(kReaderVendorID, -1);
}

void ucCOMM::ReportLibraryOnce()
{
    if (m_bLibraryReported)
        return;
    const QString szProblem = m_CommPorts->LibraryProblem();
    if (szProblem.isEmpty())
        return;
    // The library does not come back while the program runs: saying so at
    // every scan would bury the scan's own lines.
    m_bLibraryReported = true;
    Q_EMIT OnError(szProblem);
}

bool ucCOMM::CommPort_IsBaudrateSupported(const QString &szPort)
{
    return m_CommPorts->IsBaudrateSupported(szPort);
}

// --- Auto-scan ----------------------------------------------------------------

QList<qint32> ucCOMM::ScanBaudRates(const QString &szBaudRateList, qint32 lLastBaudRate)
{
    // Compared as numbers: a last rate of 2400 must not take 24000 out.
    QList<qint32> rates{lLastBaudRate};
    for (const QString &szRate : szBaudRateList.split(QLatin1Char(','))) {
        bool bOk = false;
        const qint32 lRate = szRate.trimmed().toInt(&bOk);
        if (bOk && lRate > 0 && lRate != lLastBaudRate)
            rates.append(lRate);
    }
    return rates;
}

bool ucCOMM::AutoScan(const QString &szChkValue, bool bNoID, const QString &szBaudRateList)
{
    return ScanPorts(szChkValue, bNoID,
                     ScanBaudRates(szBaudRateList, ScanStore::LastBaudRate(szChkValue)));
}

bool ucCOMM::ScanPorts(const QString &szChkValue, bool bNoID, const QList<qint32> &rates)
{
    if (!m_bUserMode)
        return false;
    ReportLibraryOnce();
    const QString szLastPort = currentName(ScanStore::LastCommPort(szChkValue));
    const QString szCheck = szChkValue.toUpper();
    const qint32 lSavedTimeout = m_lZelnetTimeout;
    setZelnetTimeout(kScanTimeoutMs);

    bool bFound = false;
    m_UnopenedPorts.clear();
    const qint32 n = transport()->NumberOfCommPorts();
    for (qint32 i = -1; i < n && !bFound && !Cancel; ++i) {
        QString szCandidate = szLastPort;
        if (i >= 0) {
            szCandidate = EnumCommPort(static_cast<qint16>(i));
            if (szCandidate.isEmpty() || samePort(szCandidate, szLastPort))
                continue;
        }
        const ScanOutcome outcome = ScanPort(szCandidate, szCheck, bNoID, rates);
        if (outcome == ScanOutcome::NotOpened) {
            NoteUnopened(szCandidate);
            continue; // never polled; Cancel counts from a poll on
        }
        bFound = outcome == ScanOutcome::Found;
        if (bFound) {
            ScanStore::Remember(szCheck, szCandidate, BaudRate());
            Q_EMIT OnScan(QStringLiteral("Found a reader"));
        } else if (Cancel) {
            break;
        }
    }
    setZelnetTimeout(lSavedTimeout);
    // Skipped in silence above; said now, so that "nothing found" has a why.
    if (!bFound) {
        for (const UnopenedPort &unopened : std::as_const(m_UnopenedPorts))
            Q_EMIT OnScan(unopened.szReason);
    }
    return bFound;
}

QString ucCOMM::currentName(const QString &szPort)
{
    // A remembered "COM7 (pts/23)" names the device COM7 had then; the log
    // names the one it has now. A bare name stays as it is.
    if (modPlex::StripDeviceName(szPort) == szPort)
        return szPort;
    const qint32 n = transport()->NumberOfCommPorts();
    for (qint32 i = 0; i < n; ++i) {
        const QString szListed = EnumCommPort(static_cast<qint16>(i));
        if (samePort(szListed, szPort))
            return szListed;
    }
    return modPlex::StripDeviceName(szPort);
}

void ucCOMM::NoteUnopened(const QString &szPort)
{
    QString szReason = LastPortError();
    if (szReason.isEmpty())
        szReason = szPort + QStringLiteral(": the port did not open.");
    m_UnopenedPorts.append({szPort, szReason});
}

ucCOMM::ScanOutcome ucCOMM::ScanPort(const QString &szPort, const QString &szChkValue, bool bNoID,
                                     const QList<qint32> &rates)
{
    setCommPort(szPort);
    setPortOpen(true);
    if (!PortOpen())
        return ScanOutcome::NotOpened;
    const QString szCheck = szChkValue.toUpper();
    setReaderPattern(szCheck);
    // A HID device without the set-up commands keeps its rate: one poll.
    const bool bSupported = CommPort_IsBaudrateSupported(szPort);
    m_bScanning = true;
    for (const qint32 lRate : rates) {
        setBaudRate(lRate);
        Q_EMIT OnScan(bSupported ? QStringLiteral("Scan %1, BaudRate=%2").arg(szPort).arg(lRate)
                                 : QStringLiteral("Scan ") + szPort);
        const QString szAnswer = Polling(0, bNoID).toUpper();
        if (ScanPattern::Accepts(szAnswer, szCheck)) {
            m_bScanning = false;
            return ScanOutcome::Found;
        }
        if (Cancel || !bSupported)
            break;
    }
    m_bScanning = false;
    setPortOpen(false);
    return ScanOutcome::NotFound;
}

// --- Plug and removal -----------------------------------------------------------

void ucCOMM::CommPorts_OnDevice(qint32 lState, const QString &szPort, const QString &szDevice)
{
    Q_UNUSED(szDevice)
    // The HID layer has closed an open device that went away by itself.
    QString szMessage = QStringLiteral(" is removed and closed");
    if (lState == DeviceStates::Plugin)
        szMessage = QStringLiteral(" is plug-in");
    else if (lState == DeviceStates::Removed)
        szMessage = QStringLiteral(" is removed");
    Q_EMIT OnPort(szPort, szPort + szMessage);
}

void ucCOMM::DeviceWatcher_OnArrival(qint32 lDeviceType, const QString &szName)
{
    if (isPortNotification(lDeviceType, szName))
        Q_EMIT OnPort(szName, szName + QStringLiteral(" is plug-in"));
}

void ucCOMM::DeviceWatcher_OnRemoveComplete(qint32 lDeviceType, const QString &szName)
{
    if (!isPortNotification(lDeviceType, szName))
        return;
    clsIMScomm *port = transport();
    QString szMessage = QStringLiteral(" is removed");
    if (port->PortOpen() && port->CommPort() == szName) {
        port->setPortOpen(false);
        szMessage = QStringLiteral(" is removed and closed");
    }
    Q_EMIT OnPort(szName, szName + szMessage);
}

// --- Port properties ----------------------------------------------------------

QString ucCOMM::CommPort() const { return transport()->CommPort(); }
void ucCOMM::setCommPort(const QString &value)
{
    ForgetStale();
    // Another port may hold another reader: its replies are learnt afresh.
    m_szVersionReply.clear();
    m_szPollReply.clear();
    transport()->setCommPort(value);
}
bool ucCOMM::PortOpen() const { return transport()->PortOpen(); }

void ucCOMM::setPortOpen(bool value)
{
    if (!m_bUserMode)
        return;
    clsIMScomm *port = transport();
    if (port->PortOpen() == value)
        return;
    ForgetStale(); // a late reply never crosses a close
    m_unproven = false;
    m_LateWindow = QDeadlineTimer();
    if (port->PortOpen()) {
        port->setPortOpen(false);
        // The pause is owed to the next open, not to the close: a program
        // that closes its port and ends need not wait for it.
        m_ClosedAt.start();
    } else {
        SettleAfterClose();
    }
    // Every port opens in binary mode with receive events on and both lines up.
    port->setInputMode(1);
    port->setRThreshold(1);
    port->setDTREnable(true);
    port->setRTSEnable(true);
    if (port->PortOpen() == value)
        return;
    port->setPortOpen(value); // a HID module's set-up waits for its replies
    if (value && port->PortOpen())
        NoteOpened();
}

void ucCOMM::SettleAfterClose()
{
    if (!m_ClosedAt.isValid())
        return;
    const qint64 rest = kReopenPauseMs - m_ClosedAt.elapsed();
    m_ClosedAt.invalidate();
    if (rest <= 0)
        return;
    // The transports' notifications run while the closed port settles; the
    // user's input waits, as it would for a sleep.
    EventWait::Sleep(qint32(rest), QEventLoop::ExcludeUserInputEvents);
}

QString ucCOMM::Settings() const { return transport()->Settings(); }
void ucCOMM::setSettings(const QString &value)
{
    ForgetStale(); // a reply at the old rate is noise at the new one
    transport()->setSettings(value);
}

qint32 ucCOMM::BaudRate() const
{
    const QString settings = Settings();
    const qsizetype comma = settings.indexOf(QLatin1Char(','));
    return comma < 0 ? 0 : settings.left(comma).trimmed().toInt();
}

void ucCOMM::setBaudRate(qint32 value) { setSettings(QString::number(value)); }

bool ucCOMM::Break() const { return transport()->Break(); }
void ucCOMM::setBreak(bool value) { transport()->setBreak(value); }
bool ucCOMM::DTREnable() const { return transport()->DTREnable(); }

void ucCOMM::setDTREnable(bool value)
{
    if (PortOpen())
        transport()->setDTREnable(value);
}

bool ucCOMM::RTSEnable() const { return transport()->RTSEnable(); }

void ucCOMM::setRTSEnable(bool value)
{
    if (PortOpen())
        transport()->setRTSEnable(value);
}

bool ucCOMM::CTSHolding() const { return transport()->CTSHolding(); }
bool ucCOMM::DSRHolding() const { return transport()->DSRHolding(); }
bool ucCOMM::CDHolding() const { return transport()->CDHolding(); }
bool ucCOMM::RLSDHolding() const { return transport()->CDHolding(); }
bool ucCOMM::RINGHolding() const { return transport()->CDHolding(); }
qint32 ucCOMM::TxCount() const { return transport()->OutBufferCount(); }
qint32 ucCOMM::CommEvent() const { return transport()->CommEvent(); }
QString ucCOMM::EnumCommPort(qint16 iInx) { return transport()->EnumCommPort(iInx); }

QString ucCOMM::LastPortError() const { return m_CommPorts->LastOpenError(); }
