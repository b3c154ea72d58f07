// SPDX-License-Identifier: Apache-2.0
#include "transport/ZelnetPlusX.h"

#include <QFile>
#include <QMetaObject>
#include <QSerialPort>
#include <QStringList>

#include <utility>


// termios2 carries any line speed (BOTHER); <termios.h> must stay out of this
// file because it declares a struct termios of its own.
#include <asm/termbits.h>
#include <sys/file.h>
#include <sys/ioctl.h>

#include "transport/PortAccess.h"
#include "transport/SerialPortNames.h"
#include "transport/clsIMScomm.h"

namespace {

constexpr qint32 kMaxBaud = 4000000;

QString portLabel(qint16 iPort, const QString &szPath)
{
    return szPath.isEmpty() ? QStringLiteral("COM%1").arg(iPort)
                            : QStringLiteral("COM%1 (%2)").arg(iPort).arg(szPath);
}

QSerialPort::Parity toQtParity(char cParity)
{
    switch (cParity) {
    case 'E': return QSerialPort::EvenParity;
    case 'O': return QSerialPort::OddParity;
    case 'M': return QSerialPort::MarkParity;
    case 'S': return QSerialPort::SpaceParity;
    default: return QSerialPort::NoParity;
    }
}

QSerialPort::StopBits toQtStopBits(int iStopBits10)
{
    switch (iStopBits10) {
    case 15: return QSerialPort::OneAndHalfStop;
    case 20: return QSerialPort::TwoStop;
    default: return QSerialPort::OneStop;
    }
}

} // namespace

ZelnetPlusX::ZelnetPlusX(QObject *parent)
    : QObject(parent), m_port(new QSerialPort(this))
{
    connect(m_port, &QSerialPort::readyRead, this, &ZelnetPlusX::port_readyRead);
    connect(m_port, &QSerialPort::errorOccurred, this, &ZelnetPlusX::port_errorOccurred);
}

ZelnetPlusX::~ZelnetPlusX()
{
    // The driver's flags go back as they were even when nobody closed the port.
    if (m_port->isOpen())
        m_lowLatency.restore(*m_pDriverFlags, int(m_port->handle()));
}

// --- Port number and settings -------------------------------------------

void ZelnetPlusX::setCommPort(qint16 iPort)
{
    if (iPort < 1) {
        m_szLastError = QStringLiteral("COM%1 is not a valid port number; use COM1 or higher.").arg(iPort);
        return;
    }
    if (PortOpen()) {
        m_szLastError = QStringLiteral("COM%1 is open; close it before selecting COM%2.")
                            .arg(m_iCommPort).arg(iPort);
        return;
    }
    m_iCommPort = iPort;
}

QString ZelnetPlusX::Settings() const
{
    const QString szStop = m_iStopBits10 == 15 ? QStringLiteral("1.5")
                                               : QString::number(m_iStopBits10 / 10);
    return QStringLiteral("%1,%2,%3,%4")
        .arg(m_lBaudRate).arg(QLatin1Char(m_cParity)).arg(m_iDataBits).arg(szStop);
}

void ZelnetPlusX::setSettings(const QString &szSettings)
{
    const QStringList parts = szSettings.split(QLatin1Char(','));
    qint32 lBaud = m_lBaudRate;
    char cParity = m_cParity;
    int iDataBits = m_iDataBits;
    int iStopBits10 = m_iStopBits10;
    bool bOk = parts.size() <= 4;
    if (bOk) {
        lBaud = parts.at(0).trimmed().toInt(&bOk);
        bOk = bOk && lBaud > 0 && lBaud <= kMaxBaud;
    }
    if (bOk && parts.size() > 1) {
        const QString szParity = parts.at(1).trimmed().toUpper();
        bOk = szParity.size() == 1 && QStringLiteral("NEOMS").contains(szParity);
        if (bOk)
            cParity = szParity.at(0).toLatin1();
    }
    if (bOk && parts.size() > 2) {
        iDataBits = parts.at(2).trimmed().toInt(&bOk);
        bOk = bOk && iDataBits >= 5 && iDataBits <= 8;
    }
    if (bOk && parts.size() > 3) {
        const QString szStop = parts.at(3).trimmed();
        iStopBits10 = szStop == QLatin1String("1")     ? 10
                      : szStop == QLatin1String("1.5") ? 15
                      : szStop == QLatin1String("2")   ? 20
                                                       : 0;
        bOk = iStopBits10 != 0;
    }
    if (!bOk) {
        m_szLastError = QStringLiteral("\"%1\" is not a valid line setting; use a form such as \"19200,N,8,1\".")
                            .arg(szSettings);
        return;
    }
    if (PortOpen() && !applySettings(lBaud, cParity, iDataBits, iStopBits10)) {
        // Put the line back as it was; the settings in force stay readable.
        const QString szReason = m_szLastError;
        applySettings(m_lBaudRate, m_cParity, m_iDataBits, m_iStopBits10);
        m_szLastError = szReason;
        return;
    }
    m_lBaudRate = lBaud;
    m_cParity = cParity;
    m_iDataBits = iDataBits;
    m_iStopBits10 = iStopBits10;
}

bool ZelnetPlusX::applySettings(qint32 lBaud, char cParity, int iDataBits, int iStopBits10)
{
    bool bOk = m_port->setDataBits(QSerialPort::DataBits(iDataBits))
               && m_port->setParity(toQtParity(cParity))
               && m_port->setStopBits(toQtStopBits(iStopBits10));
    QString szWhy = bOk ? QString() : m_port->errorString();
    m_port->clearError();
    if (bOk && !applyBaudRate(lBaud)) {
        bOk = false;
        szWhy = QStringLiteral("rate not accepted");
    }
    // Some devices take the request and keep their own framing (a
    // pseudo-terminal is always 8 bits without parity): believe the kernel.
    if (bOk && !frameInForce(cParity, iDataBits, iStopBits10)) {
        bOk = false;
        szWhy = QStringLiteral("the device keeps its own framing");
    }
    // The port rewrites the input flags whenever the parity changes.
    applyLineDiscipline();
    if (!bOk) {
        const QString szStop = iStopBits10 == 15 ? QStringLiteral("1.5") : QString::number(iStopBits10 / 10);
        m_szLastError = QStringLiteral("COM%1 does not accept the settings %2,%3,%4,%5 (%6); use 8 data bits, "
                                       "no parity and 1 stop bit, or another port.")
                            .arg(m_iCommPort).arg(lBaud).arg(QLatin1Char(cParity)).arg(iDataBits)
                            .arg(szStop, szWhy);
    }
    return bOk;
}

bool ZelnetPlusX::frameInForce(char cParity, int iDataBits, int iStopBits10) const
{
    struct termios2 tio {};
    if (::ioctl(int(m_port->handle()), TCGETS2, &tio) != 0)
        return false;
    static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    tcflag_t wanted = kSizes[iDataBits - 5];
    if (cParity != 'N')
        wanted |= PARENB;
    if (cParity == 'O' || cParity == 'M')
        wanted |= PARODD;
    if (cParity == 'M' || cParity == 'S')
        wanted |= CMSPAR;
    if (iStopBits10 != 10)
        wanted |= CSTOPB;
    tcflag_t mask = CSIZE | PARENB | CSTOPB;
    if (cParity != 'N') // without parity the kind of parity means nothing
        mask |= PARODD | CMSPAR;
    return (tio.c_cflag & mask) == wanted;
}

bool ZelnetPlusX::applyBaudRate(qint32 lBaud)
{
    // The port object refuses rates outside its table on some devices (a
    // pseudo-terminal at 14400); the kernel's own word is what counts.
    m_port->setBaudRate(lBaud);
    m_port->clearError();
    const int fd = int(m_port->handle());
    struct termios2 tio {};
    if (fd < 0 || ::ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    if (tio.c_ospeed == speed_t(lBaud) && tio.c_ispeed == speed_t(lBaud))
        return true;
    // Ask for the exact rate; a UART's driver takes its nearest divisor.
    tio.c_cflag &= ~tcflag_t(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = speed_t(lBaud);
    tio.c_ospeed = speed_t(lBaud);
    return ::ioctl(fd, TCSETS2, &tio) == 0;
}

void ZelnetPlusX::applyLineDiscipline()
{
    // Report damaged bytes and breaks in the data (PARMRK) instead of
    // dropping or hiding them; a framing error must reach the transport.
    const int fd = int(m_port->handle());
    struct termios2 tio {};
    m_bMarked = false;
    if (fd < 0 || ::ioctl(fd, TCGETS2, &tio) != 0)
        return;
    tio.c_iflag |= INPCK | PARMRK;
    tio.c_iflag &= ~tcflag_t(IGNPAR | ISTRIP | IGNBRK | BRKINT);
    if (m_iHandShaking == HandshakeRTSXonXoff)
        tio.c_iflag |= IXON | IXOFF;
    ::ioctl(fd, TCSETS2, &tio);
    struct termios2 check {};
    if (::ioctl(fd, TCGETS2, &check) == 0)
        m_bMarked = (check.c_iflag & PARMRK) != 0 && (check.c_iflag & ISTRIP) == 0;
}

// --- Open and close ------------------------------------------------------

bool ZelnetPlusX::PortOpen() const
{
    return m_port->isOpen();
}

void ZelnetPlusX::setPortOpen(bool bOpen)
{
    if (bOpen == PortOpen())
        return;
    if (bOpen)
        openDevice();
    else
        closeDevice();
}

bool ZelnetPlusX::openDevice()
{
    const QString szPath = SerialPortNames::pathForNumber(m_iCommPort);
    if (szPath.isEmpty()) {
        m_szLastError = QStringLiteral("COM%1: no such serial port; plug the device in or list it in BRIX_SERIAL_PORTS.")
                            .arg(m_iCommPort);
        return false;
    }
    m_port->setPortName(szPath);
    const QString szOwnerless = PortAccess::ClearOwnerlessLock(szPath);
    if (!szOwnerless.isEmpty())
        Q_EMIT OnWarning(QStringLiteral("%1: took over the lock file %2; it named no program (one was stopped "
                                        "while it took the port)")
                             .arg(portLabel(m_iCommPort, szPath), szOwnerless));
    if (!m_port->open(QIODevice::ReadWrite)) {
        m_szLastError = openFailure(szPath);
        m_port->clearError();
        return false;
    }
    // TIOCEXCL and the lock file keep out programs that honour them (and
    // root ignores TIOCEXCL); a terminal or script holding flock on the
    // device would otherwise share the reader's replies with us.
    if (::flock(int(m_port->handle()), LOCK_EX | LOCK_NB) != 0) {
        m_port->close();
        m_szLastError = PortAccess::OpenFailure(portLabel(m_iCommPort, szPath), szPath, PortAccess::Failure::InUse);
        return false;
    }
    m_szLastError.clear();
    ++m_dwGeneration;
    m_decoder.reset();
    discardInput();
    if (!applySettings(m_lBaudRate, m_cParity, m_iDataBits, m_iStopBits10)) {
        const QString szReason = m_szLastError;
        closeDevice();
        m_szLastError = szReason;
        return false;
    }
    applyHandShaking();
    applyLines();
    m_lowLatency.request(*m_pDriverFlags, int(m_port->handle()));
    // Anything the device held before we owned it is not ours to report.
    m_port->clear(QSerialPort::Input);
    return true;
}

QString ZelnetPlusX::openFailure(const QString &szPath) const
{
    PortAccess::Failure failure = PortAccess::Failure::Other;
    if (m_port->error() == QSerialPort::DeviceNotFoundError)
        failure = PortAccess::Failure::NotFound;
    else if (m_port->error() == QSerialPort::PermissionError)
        // With access to the node, this is another program's lock on it.
        failure = PortAccess::Failure::InUse;
    return PortAccess::OpenFailure(portLabel(m_iCommPort, szPath), szPath, failure,
                                   m_port->errorString());
}

void ZelnetPlusX::closeDevice()
{
    if (m_port->isOpen()) {
        m_lowLatency.restore(*m_pDriverFlags, int(m_port->handle()));
        m_port->close();
    }
    m_port->clearError();
    ++m_dwGeneration;
    m_decoder.reset();
    m_bMarked = false;
    m_bDataPending = false;
    m_bErrorPending = false;
    discardInput();
}

// --- Lines and flow control ----------------------------------------------

void ZelnetPlusX::setDTREnable(bool bValue)
{
    m_bDTREnable = bValue;
    if (PortOpen())
        applyLines();
}

void ZelnetPlusX::setRTSEnable(bool bValue)
{
    m_bRTSEnable = bValue;
    if (PortOpen())
        applyLines();
}

void ZelnetPlusX::applyLines()
{
    // A pseudo-terminal has no modem lines: the calls fail and the port
    // carries on (port_errorOccurred lets that error pass).
    m_port->setDataTerminalReady(m_bDTREnable);
    const bool bHardware = m_iHandShaking == HandshakeRTS || m_iHandShaking == HandshakeRTSXonXoff;
    if (!bHardware) // under hardware flow control the driver owns RTS
        m_port->setRequestToSend(m_bRTSEnable);
    m_port->clearError();
}

bool ZelnetPlusX::lineIsUp(int iSignal) const
{
    if (!PortOpen())
        return false;
    const QSerialPort::PinoutSignals lines = m_port->pinoutSignals();
    const bool bAvailable = m_port->error() == QSerialPort::NoError;
    m_port->clearError();
    return bAvailable && (lines & QSerialPort::PinoutSignals(iSignal));
}

bool ZelnetPlusX::CDHolding() const { return lineIsUp(QSerialPort::DataCarrierDetectSignal); }
bool ZelnetPlusX::CTSHolding() const { return lineIsUp(QSerialPort::ClearToSendSignal); }
bool ZelnetPlusX::DSRHolding() const { return lineIsUp(QSerialPort::DataSetReadySignal); }

void ZelnetPlusX::setHandShaking(qint32 iMode)
{
    if (iMode < HandshakeNone || iMode > HandshakeRTSXonXoff)
        return;
    m_iHandShaking = iMode;
    if (PortOpen()) {
        applyHandShaking();
        applyLines();
    }
}

void ZelnetPlusX::applyHandShaking()
{
    switch (m_iHandShaking) {
    case HandshakeXonXoff:
        m_port->setFlowControl(QSerialPort::SoftwareControl);
        break;
    case HandshakeRTS:
    case HandshakeRTSXonXoff: // the software half is added with the line discipline
        m_port->setFlowControl(QSerialPort::HardwareControl);
        break;
    default:
        m_port->setFlowControl(QSerialPort::NoFlowControl);
        break;
    }
    m_port->clearError();
    applyLineDiscipline();
}

// --- Buffers --------------------------------------------------------------

void ZelnetPlusX::setInBufferSize(qint32 lSize)
{
    if (lSize > 0)
        m_lInBufferSize = lSize;
}

void ZelnetPlusX::setOutBufferSize(qint32 lSize)
{
    if (lSize > 0)
        m_lOutBufferSize = lSize;
}

qint32 ZelnetPlusX::InBufferCount() const
{
    return qint32(m_bInput.size() - m_lInputPos);
}

void ZelnetPlusX::setInBufferCount(qint32 lCount)
{
    if (lCount != 0)
        return;
    discardInput();
    if (PortOpen())
        m_port->clear(QSerialPort::Input);
}

qint32 ZelnetPlusX::OutBufferCount() const
{
    return PortOpen() ? qint32(m_port->bytesToWrite()) : 0;
}

void ZelnetPlusX::setOutBufferCount(qint32 lCount)
{
    if (lCount == 0 && PortOpen())
        m_port->clear(QSerialPort::Output);
}

void ZelnetPlusX::discardInput()
{
    m_bInput.resize(0);
    m_lInputPos = 0;
}

// --- Input and output -----------------------------------------------------

QByteArray ZelnetPlusX::Input()
{
    pumpInput();
    const qsizetype lWaiting = m_bInput.size() - m_lInputPos;
    const qsizetype lTake = m_lInputLen > 0 ? qMin<qsizetype>(m_lInputLen, lWaiting) : lWaiting;
    if (lTake == 0)
        return QByteArray();
    QByteArray bTaken = m_bInput.mid(m_lInputPos, lTake);
    m_lInputPos += lTake;
    if (m_lInputPos == m_bInput.size())
        discardInput();
    else if (m_lInputPos > 4096 && m_lInputPos * 2 > m_bInput.size())
        compactInput();
    return bTaken;
}

void ZelnetPlusX::compactInput()
{
    m_bInput.remove(0, m_lInputPos);
    m_lInputPos = 0;
}

void ZelnetPlusX::Output(const QByteArray &bData)
{
    if (!PortOpen() || bData.isEmpty())
        return;
    m_port->write(bData);
    // Hand the bytes to the driver now rather than at the next event-loop turn.
    m_port->flush();
}

qint32 ZelnetPlusX::CommID() const
{
    return PortOpen() ? qint32(m_port->handle()) : -1;
}

// --- Events -----------------------------------------------------------------

void ZelnetPlusX::port_readyRead()
{
    pumpInput();
}

void ZelnetPlusX::pumpInput()
{
    if (!PortOpen())
        return;
    const qint64 lAvailable = m_port->bytesAvailable();
    if (lAvailable <= 0)
        return;
    m_bRaw.resize(qsizetype(lAvailable));
    const qint64 lRead = m_port->read(m_bRaw.data(), lAvailable);
    if (lRead <= 0)
        return;
    const qsizetype lBefore = m_bInput.size();
    if (m_bMarked) {
        const SerialLineDecoder::Result result = m_decoder.decode(m_bRaw.constData(), qsizetype(lRead), m_bInput);
        if (result.iErrors + result.iBreaks > 0)
            m_bErrorPending = true;
    } else {
        m_bInput.append(m_bRaw.constData(), qsizetype(lRead));
    }
    if (m_bInput.size() > lBefore)
        m_bDataPending = true;
    scheduleDelivery();
}

void ZelnetPlusX::scheduleDelivery()
{
    // OnComm is raised from the event loop, never from inside readyRead: a
    // handler that waits for the reader (and so runs the event loop) would
    // otherwise stop the port from announcing the answer it waits for.
    if (m_bDeliveryScheduled || !(m_bDataPending || m_bErrorPending))
        return;
    m_bDeliveryScheduled = true;
    QMetaObject::invokeMethod(this, &ZelnetPlusX::deliverEvents, Qt::QueuedConnection);
}

void ZelnetPlusX::deliverEvents()
{
    m_bDeliveryScheduled = false;
    const quint32 dwGeneration = m_dwGeneration;
    const bool bError = std::exchange(m_bErrorPending, false);
    if (std::exchange(m_bDataPending, false) && InBufferCount() > 0)
        raise(CommEvents::DataReceived);
    // An error seen before the port was closed or reopened is history.
    if (bError && dwGeneration == m_dwGeneration && PortOpen())
        raise(CommEvents::FramingError);
}

void ZelnetPlusX::raise(qint32 lEvent)
{
    m_lCommEvent = lEvent;
    Q_EMIT OnComm();
}

void ZelnetPlusX::port_errorOccurred()
{
    const QSerialPort::SerialPortError error = m_port->error();
    switch (error) {
    case QSerialPort::NoError:
    case QSerialPort::UnsupportedOperationError: // no modem lines (pseudo-terminal)
    case QSerialPort::TimeoutError:
        return;
    case QSerialPort::ReadError:
    case QSerialPort::ResourceError: {
        // The device went away (unplugged, or the far end of a pty closed);
        // a tty that fails a read keeps failing, and would keep the event
        // loop busy until closed.
        if (m_bLossPending)
            return;
        m_bLossPending = true;
        const QString szReason = LossReason();
        // Closed from the event loop: the port is still inside its own read.
        const quint32 dwGeneration = m_dwGeneration;
        QMetaObject::invokeMethod(this, [this, szReason, dwGeneration] {
            m_bLossPending = false;
            if (m_dwGeneration != dwGeneration || !m_port->isOpen())
                return;
            // The owner learns of the loss while the port is still its open one.
            Q_EMIT OnDeviceLost();
            if (m_dwGeneration == dwGeneration && m_port->isOpen())
                closeDevice();
            if (!m_port->isOpen())
                m_szLastError = szReason;
        }, Qt::QueuedConnection);
        return;
    }
    default:
        m_szLastError = QStringLiteral("%1: %2").arg(portLabel(m_iCommPort, m_port->portName()), m_port->errorString());
        return;
    }
}

QString ZelnetPlusX::LossReason() const
{
    return QStringLiteral("%1: the device stopped answering (unplugged, or the program at its far end ended) and "
                          "the port was closed; reconnect it and open the port again.")
        .arg(portLabel(m_iCommPort, m_port->portName()));
}

void ZelnetPlusX::NoteDeviceGone(const QString &szPortName)
{
    if (m_port->isOpen() && szPortName == QStringLiteral("COM%1").arg(m_iCommPort))
        m_szLastError = LossReason();
}

// --- Port list --------------------------------------------------------------

qint32 ZelnetPlusX::PortCount()
{
    m_ports = SerialPortNames::ports();
    return qint32(m_ports.size());
}

QString ZelnetPlusX::PortName(qint16 iIndex)
{
    if (m_ports.isEmpty())
        m_ports = SerialPortNames::ports();
    if (iIndex < 0 || iIndex >= m_ports.size())
        return QString();
    return SerialPortNames::displayName(m_ports.at(iIndex));
}
