// Frames, the command transaction, the waits and the receive handler.
#include "protocol/ucCOMM.h"

#include <algorithm>
#include <utility>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include "textenc/Latin1.h"
#include "textenc/modByte.h"
#include "transport/Tick.h"
#include "transport/clsCommPorts.h"

namespace {

constexpr char kSTX = 0x02;
constexpr char kTAB = 0x09;
constexpr char kLF = 0x0A;
constexpr char kCR = 0x0D;

/// Once bytes flow, a wait lasts until this long passes without a new one.
constexpr qint32 kByteGapMs = 500;
/// Pacing shorter than this is slept; a longer rest is not worth a stall.
constexpr qint32 kMaxPacingSleepMs = 10;

QString hex2(quint8 value)
{
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

clsIMScomm *ucCOMM::transport() const { return m_CommPorts.get(); }

quint8 ucCOMM::CalcChkSum(const QString &szData, qint32 lngLen)
{
    const QByteArray bytes = textenc::toBytes(szData);
    const qsizetype n = lngLen < 1 ? bytes.size() : qMin<qsizetype>(lngLen, bytes.size());
    quint8 sum = 0;
    for (qsizetype i = 0; i < n; ++i)
        sum = static_cast<quint8>(sum + static_cast<quint8>(bytes[i]));
    return sum;
}

void ucCOMM::setZelnetTimeout(qint32 value)
{
    if (value > 150)
        m_lZelnetTimeout = value;
}

qint32 ucCOMM::RxCount() const
{
    if (m_lRxCount == 0 && m_bMSCommMode)
        return transport()->InBufferCount();
    return m_lRxCount;
}

// --- Transaction --------------------------------------------------------------

QString ucCOMM::SendZelnetCMD(const QString &szCMD, bool bTxChkSum, bool bRxChkSum,
                              qint32 lngCMDTimeout)
{
    const bool bMSCommMode = m_bMSCommMode;
    m_bMSCommMode = false;
    m_bInFrame = m_bFrameEnded = m_bTimedOut = false;
    Cancel = false;

    QString result;
    if (m_bUserMode) {
        result = RunTransaction(szCMD, bTxChkSum, bRxChkSum, lngCMDTimeout);
        m_lLastCommandTick = brixtick::now();
    }

    m_bInFrame = m_bFrameEnded = false;
    m_bMSCommMode = bMSCommMode;
    if (!m_bCarry.isEmpty()) {
        // What came after the response (a card line, say) is input of its own.
        const QByteArray bCarry = std::exchange(m_bCarry, QByteArray());
        ProcessReceived(bCarry, 0);
    }
    return result;
}

QString ucCOMM::RunTransaction(const QString &szCMD, bool bTxChkSum, bool bRxChkSum,
                               qint32 lngCMDTimeout)
{
    PaceCommands();
    ClearRxBuffer();
    // A partial packet from before the command must not fire into the response.
    TimerOnPacket->stop();
    if (!PortOpen()) {
        Q_EMIT OnError(QStringLiteral("SendZelnetCMD - Port is Close!"));
        return QString();
    }

    QString szFrame = QLatin1Char(kSTX) + szCMD;
    if (bTxChkSum)
        szFrame += hex2(CalcChkSum(szCMD, 0));
    szFrame += QLatin1Char(kCR);
    const QByteArray bFrame = textenc::toBytes(szFrame);

    m_bDataArrived = false;
    m_bCommandPending = true;
    Q_EMIT OnMonitorData(false, bFrame);
    WriteFrame(bFrame);

    const qint32 t = lngCMDTimeout == -1 ? m_lZelnetTimeout : lngCMDTimeout;
    if (t == 0) {
        m_bCommandPending = false; // the response comes later, as events
        return QString();
    }
    const QString response = WaitResponse(t);
    m_bCommandPending = false;
    if (!bRxChkSum)
        return response;
    if (response.size() < 3)
        return QString();
    const QStringView body = QStringView(response).left(response.size() - 2);
    const quint32 received = modByte::LeadingHexValue(QStringView(response).right(2));
    if (received != CalcChkSum(body.toString(), 0))
        return QString();
    return body.toString();
}

void ucCOMM::PaceCommands() const
{
    if (CommandInterval <= 0)
        return;
    const quint32 since = brixtick::since(m_lLastCommandTick, brixtick::now());
    if (since >= static_cast<quint32>(CommandInterval))
        return;
    const quint32 rest = static_cast<quint32>(CommandInterval) - since;
    if (rest < kMaxPacingSleepMs)
        QThread::msleep(rest);
}

void ucCOMM::WriteFrame(const QByteArray &bFrame)
{
    clsIMScomm *port = transport();
    if (ByteInterval <= 0) {
        port->CommOutput(bFrame);
        return;
    }
    for (qsizetype i = 0; i < bFrame.size(); ++i) {
        port->CommOutput(bFrame.mid(i, 1));
        if (i + 1 < bFrame.size())
            QThread::msleep(static_cast<unsigned long>(ByteInterval));
    }
}

// The waits block in the event loop until something happens: a notification
// from the port, a user action, or the deadline timer. A silent reader costs
// one wake-up per deadline, not a busy loop.
QString ucCOMM::WaitResponse(qint32 t)
{
    quint32 dwStart = brixtick::now();
    Cancel = false;
    if (t < 1)
        t = m_lZelnetTimeout;
    ++m_iBusy;

    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QString response;
    QCoreApplication::processEvents();
    for (;;) {
        if (m_bInFrame && m_bFrameEnded) {
            response = TakeRxText();
            break;
        }
        const quint32 dwNow = brixtick::now();
        t -= static_cast<qint32>(brixtick::since(dwStart, dwNow));
        if (m_bDataArrived) {
            m_bDataArrived = false;
            t = kByteGapMs;
        }
        dwStart = dwNow;
        if (t < 1 || Cancel)
            break;
        deadline.start(t);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    --m_iBusy;
    m_bTimedOut = !m_bFrameEnded;
    return response;
}

bool ucCOMM::WaitDump(qint32 t)
{
    quint32 dwStart = brixtick::now();
    Cancel = false;
    if (t < 1)
        t = m_lZelnetTimeout;
    ++m_iBusy;

    QCoreApplication::processEvents();
    bool bDone = m_bDumpDone;
    if (!bDone) {
        QTimer deadline;
        deadline.setSingleShot(true);
        deadline.setTimerType(Qt::PreciseTimer);
        qint32 lLastReport = 0;
        for (;;) {
            const quint32 dwNow = brixtick::now();
            const qint32 elapsed = static_cast<qint32>(brixtick::since(dwStart, dwNow));
            t -= elapsed;
            m_lDumpElapsed += elapsed;
            if (m_lDumpElapsed - lLastReport > 127) {
                lLastReport = m_lDumpElapsed;
                Q_EMIT OnDumpWait(m_lDumpElapsed);
            }
            if (m_bDataArrived) {
                m_bDataArrived = false;
                t = kByteGapMs;
            }
            dwStart = dwNow;
            if (t < 1 || Cancel)
                break;
            // Wake at the deadline or when the next progress report is due.
            deadline.start(qMin(t, 128 - (m_lDumpElapsed - lLastReport)));
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (m_bDumpDone) {
                bDone = true;
                break;
            }
        }
    }

    --m_iBusy;
    m_bTimedOut = !m_bFrameEnded;
    return bDone;
}

// --- Receive path -------------------------------------------------------------

void ucCOMM::CommPorts_OnComm()
{
    clsIMScomm *port = transport();
    if (port->CommEvent() != CommEvents::DataReceived) {
        if (m_bMSCommMode)
            Q_EMIT OnComm();
        return;
    }
    if (port->RThreshold() != 1 || port->InBufferCount() < 1)
        return;
    // Input that arrived while the events below ran raised no event of its
    // own (RThreshold was 0); take it now rather than at the next arrival.
    do {
        DrainInput(port);
    } while (port->PortOpen() && port->RThreshold() == 1 && port->InBufferCount() > 0);
}

void ucCOMM::DrainInput(clsIMScomm *port)
{
    m_bDataArrived = true;
    port->setRThreshold(0);
    const QByteArray bData = port->CommInput();
    Q_EMIT OnMonitorData(true, bData);

    ProcessReceived(bData, TakeDumpBytes(bData));
    port->setRThreshold(1);
}

void ucCOMM::ProcessReceived(const QByteArray &bData, qsizetype lFrom)
{
    if (m_bMSCommMode) {
        AppendRx(bData.constData() + lFrom, bData.size() - lFrom);
        Q_EMIT OnComm();
    } else {
        ParseFrames(bData, lFrom);
    }
}

qsizetype ucCOMM::TakeDumpBytes(const QByteArray &bData)
{
    if (!m_bDumpReceiving)
        return 0;
    const qsizetype k =
        std::clamp<qsizetype>(qsizetype(m_lDumpExpected) - m_lDumpPos, 0, bData.size());
    if (k > 0 && m_lDumpPos + k <= m_bDumpBuffer.size())
        std::copy_n(bData.constData(), k, m_bDumpBuffer.data() + m_lDumpPos);
    m_lDumpPos += static_cast<qint32>(k);
    if (m_lDumpPos >= m_lDumpExpected) {
        m_bDumpReceiving = false;
        m_bDumpDone = true;
    }
    return k;
}

void ucCOMM::ParseFrames(const QByteArray &bData, qsizetype lFrom)
{
    // All bytes of one block arrive at the same moment, so restarting the
    // packet timer once after the block is the same as once per byte.
    bool bRestartTimer = false;
    for (qsizetype i = lFrom; i < bData.size(); ++i) {
        if (m_bCommandPending && m_bInFrame && m_bFrameEnded) {
            // The response is complete but not yet taken: parsing on would
            // hand it out as a packet or clear it.
            m_bCarry.append(bData.constData() + i, bData.size() - i);
            break;
        }
        const char b = bData[i];
        switch (b) {
        case kSTX:
            if (m_lRxCount > 0) {
                TimerOnPacket_Timer();
                bRestartTimer = false;
            }
            m_bInFrame = true;
            m_bFrameEnded = false;
            ClearRxBuffer();
            if (!m_bCommandPending)
                Q_EMIT OnChar(0x02);
            break;
        case kCR:
            m_bFrameEnded = true;
            if (m_bCommandPending && m_bInFrame)
                break; // the buffer holds the response
            Q_EMIT OnPacket(TakeRxText(), 13);
            break;
        case kTAB:
        case kLF:
            if (m_bInFrame)
                Q_EMIT OnPacket(TakeRxText(), static_cast<qint16>(b));
            else
                Q_EMIT OnChar(static_cast<quint8>(b));
            break;
        default:
            if (m_bInFrame && !m_bFrameEnded) {
                AppendRx(&b, 1);
                if (!m_bCommandPending)
                    bRestartTimer = true;
            } else {
                Q_EMIT OnChar(static_cast<quint8>(b));
            }
            break;
        }
    }
    if (bRestartTimer)
        TimerOnPacket->start();
}

void ucCOMM::AppendRx(const char *pBytes, qsizetype lCount)
{
    if (lCount <= 0)
        return;
    if (m_lRxCount + lCount > m_bRxBuffer.size())
        m_bRxBuffer.resize(m_lRxCount + lCount + 100);
    std::copy_n(pBytes, lCount, m_bRxBuffer.data() + m_lRxCount);
    m_lRxCount += static_cast<qint32>(lCount);
}

QString ucCOMM::TakeRxText()
{
    if (m_lRxCount <= 0)
        return QString();
    const QString text =
        textenc::fromBytes(QByteArray::fromRawData(m_bRxBuffer.constData(), m_lRxCount));
    m_lRxCount = 0;
    return text;
}

void ucCOMM::TimerOnPacket_Timer()
{
    TimerOnPacket->stop();
    const QString text = TakeRxText();
    if (!text.isEmpty())
        Q_EMIT OnPacket(text, -1);
}

// --- Text -----------------------------------------------------------------------

QString ucCOMM::Text()
{
    if (m_lRxCount > 0)
        return TakeRxText();
    clsIMScomm *port = transport();
    if (!m_bMSCommMode || !port->PortOpen())
        return QString();
    port->setInputMode(0);
    const QString text = port->CommInputText();
    port->setInputMode(1);
    return text;
}

void ucCOMM::setText(const QString &value)
{
    clsIMScomm *port = transport();
    if (!port->PortOpen())
        return;
    const QByteArray bytes = textenc::toBytes(value);
    Q_EMIT OnMonitorData(false, bytes);
    port->CommOutput(bytes);
}
