// Creation of the engine's transports, the port properties and the port state.
#include "protocol/ucCOMM.h"

#include <QThread>
#include <QTimer>

#include "transport/ZelnetPlusX.h"
#include "transport/clsCommPorts.h"
#include "transport/clsMSComm.h"

namespace {
/// The packet timer delivers a frame whose terminator never came.
constexpr int kPacketTimeoutMs = 100;
/// A closed port needs a moment before it is opened again.
constexpr unsigned long kReopenPauseMs = 50;
} // namespace

ucCOMM::ucCOMM(QObject *parent)
    : QObject(parent),
      m_CommPorts(std::make_unique<clsCommPorts>()),
      m_SerialComm(std::make_unique<clsMSComm>()),
      ZelnetPlusX1(new ZelnetPlusX(this)),
      TimerOnPacket(new QTimer(this))
{
    TimerOnPacket->setSingleShot(true);
    TimerOnPacket->setTimerType(Qt::PreciseTimer);
    TimerOnPacket->setInterval(kPacketTimeoutMs);
    connect(TimerOnPacket, &QTimer::timeout, this, &ucCOMM::TimerOnPacket_Timer);
    connect(m_CommPorts.get(), &clsCommPorts::OnComm, this, &ucCOMM::CommPorts_OnComm);

    AttachCommObject(m_SerialComm.get(), ZelnetPlusX1, false);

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
    // A wait still running further up the stack ends at its next check.
    Cancel = true;
}

void ucCOMM::AttachCommObject(clsIMScomm *oIMSComm, QObject *oCommObj, bool bIsAttachToHead)
{
    if (!oIMSComm || !oCommObj)
        return;
    oIMSComm->Attach(oCommObj, m_CommPorts->CommPortEvent());
    m_CommPorts->Attach(oIMSComm, bIsAttachToHead);
    // The HID component's AddNewUSBID registration lands with the HID transport.
}

bool ucCOMM::CommPort_IsBaudrateSupported(const QString &szPort)
{
    Q_UNUSED(szPort)
    // Only HID devices can refuse a rate; every port accepts one until the HID
    // transport is attached.
    return true;
}

bool ucCOMM::AutoScan(const QString &szChkValue, bool bNoID, const QString &szBaudRateList)
{
    Q_UNUSED(szChkValue)
    Q_UNUSED(bNoID)
    Q_UNUSED(szBaudRateList)
    // The scan over ports and rates lands with port management.
    return false;
}

// --- Port properties ----------------------------------------------------------

QString ucCOMM::CommPort() const { return transport()->CommPort(); }
void ucCOMM::setCommPort(const QString &value) { transport()->setCommPort(value); }
bool ucCOMM::PortOpen() const { return transport()->PortOpen(); }

void ucCOMM::setPortOpen(bool value)
{
    if (!m_bUserMode)
        return;
    clsIMScomm *port = transport();
    if (port->PortOpen() == value)
        return;
    if (port->PortOpen()) {
        port->setPortOpen(false);
        QThread::msleep(kReopenPauseMs);
    }
    // Every port opens in binary mode with receive events on and both lines up.
    port->setInputMode(1);
    port->setRThreshold(1);
    port->setDTREnable(true);
    port->setRTSEnable(true);
    if (port->PortOpen() != value)
        port->setPortOpen(value);
}

QString ucCOMM::Settings() const { return transport()->Settings(); }
void ucCOMM::setSettings(const QString &value) { transport()->setSettings(value); }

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

QString ucCOMM::LastPortError() const
{
    return ZelnetPlusX1 ? ZelnetPlusX1->LastError() : QString();
}
