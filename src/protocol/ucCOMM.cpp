// SPDX-License-Identifier: Apache-2.0
// Frames, the command transaction, the waits and the receive handler.
#include "protocol/ucCOMM.h"

#include <algorithm>
#include <utility>

#include <QThread>
#include <QTimer>

#include "base/EventWait.h"

#include "textenc/Latin1.h"
#include "textenc/modByte.h"
#include "base/PacingClock.h"
#include "base/Tick.h"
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
/// Quiet time after which a reply that never came is taken as lost: the
/// byte gap of each line (the HID module passes a reply on in one piece).
constexpr qint32 kSerialStaleGapMs = 500;
constexpr qint32 kHIDStaleGapMs = 150;

QString hex2(quint8 value)
{
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

clsIMScomm *ucCOMM::transport() const { return m_CommPorts; }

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

    QString result;
    if (Cancel) {
        // Cancel stops the whole operation it was set in, not one wait: it
        // stays set until the next user-started operation clears it.
        m_bTimedOut = true;
    } else if (m_bUserMode) {
        result = RunTransaction(szCMD, bTxChkSum, bRxChkSum, lngCMDTimeout);
        m_lLastCommandTick = pacingclock::nowNs();
    }

    m_bInFrame = m_bFrameEnded = false;
    m_bMSCommMode = bMSCommMode;
    if (!m_carry.isEmpty()) {
        // What came after the response (a card line, say) is input of its own.
        const QByteArray bCarry = std::exchange(m_carry, QByteArray());
        ProcessReceived(bCarry, 0);
    }
    return result;
}

QString ucCOMM::RunTransaction(const QString &szCMD, bool bTxChkSum, bool bRxChkSum,
                               qint32 lngCMDTimeout)
{
    PaceCommands();
    if (!m_bResyncing && !ProveInStep(szCMD)) {
        m_bTimedOut = true; // to its caller, this attempt timed out
        return QString();
    }
    // Input that came before the frame goes out is never part of its reply.
    ClearRxBuffer();
    m_bInFrame = m_bFrameEnded = false;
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
    m_pendingCommand = szCMD;
    Q_EMIT OnMonitorData(false, bFrame);
    WriteFrame(bFrame);

    const qint32 t = lngCMDTimeout == -1 ? m_lZelnetTimeout : lngCMDTimeout;
    if (t == 0) {
        m_bCommandPending = false; // the response comes later, as events
        return QString();
    }
    const QString response = WaitResponse(t);
    m_bCommandPending = false;
    if (m_bTimedOut)
        NoteGivenUp(szCMD);
    else
        NoteReply(szCMD, response);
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
    // The interval is a minimum gap: the sleep runs to an absolute deadline,
    // so neither a millisecond boundary nor a late wake-up can shorten it.
    constexpr qint64 kNsPerMs = 1000000;
    const qint64 deadline = m_lLastCommandTick + qint64(CommandInterval) * kNsPerMs;
    const qint64 rest = deadline - pacingclock::nowNs();
    if (rest > 0 && rest < qint64(kMaxPacingSleepMs) * kNsPerMs)
        pacingclock::sleepUntilNs(deadline);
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

// The waits sit in the event loop until something happens: a notification
// from the port, a user action, or the deadline. A silent reader costs one
// wake-up per deadline, not a busy loop.
void ucCOMM::WaitInput(qint32 t, qint32 lTickMs, const std::function<bool()> &done)
{
    if (t < 1)
        t = m_lZelnetTimeout;
    ++m_iBusy;

    // The time-out bounds the wait for the first bytes; once bytes flow, the
    // wait lasts until kByteGapMs pass without a new one.
    EventWait wait(t);
    wait.setTick(lTickMs);
    wait.Run([&] {
        if (done())
            return true;
        if (m_bDataArrived) {
            m_bDataArrived = false;
            wait.setDeadline(kByteGapMs);
        }
        return Cancel.load();
    });
    --m_iBusy;
    m_bTimedOut = !m_bFrameEnded;
}

QString ucCOMM::WaitResponse(qint32 t)
{
    const auto done = [this] {
        if (!(m_bInFrame && m_bFrameEnded))
            return false;
        return m_bResyncing ? TakeResyncReply(m_bResyncVersion) : TakeFittingReply();
    };
    WaitInput(t, 0, done);
    return m_bInFrame && m_bFrameEnded ? TakeRxText() : QString();
}

bool ucCOMM::WaitDump(qint32 t)
{
    // m_lDumpElapsed runs on across both readings; OnDumpWait reports each
    // time it has grown by more than 127 ms.
    quint32 dwLast = brixtick::now();
    qint32 lLastReport = m_lDumpElapsed;
    WaitInput(t, 128, [&] {
        if (m_bDumpDone)
            return true;
        const quint32 dwNow = brixtick::now();
        m_lDumpElapsed += static_cast<qint32>(brixtick::since(dwLast, dwNow));
        dwLast = dwNow;
        if (m_lDumpElapsed - lLastReport > 127) {
            lLastReport = m_lDumpElapsed;
            Q_EMIT OnDumpWait(m_lDumpElapsed);
        }
        return false;
    });
    return m_bDumpDone;
}

// --- Stale dumps ----------------------------------------------------------------
//
// A dump given up on may still be streaming: its bytes may hold any value,
// CR included, so only quiet ends it. The next command first waits until
// the line's gap limit has passed since the later of the give-up and the
// last byte, dropping what comes meanwhile. Closing the port or changing its
// rate drops the line's history, so a scan never drains. Late Zelnet replies
// are the resync's (ucCOMM_Resync.cpp).

qint32 ucCOMM::StaleGapMs() const
{
    return transport()->DeliversWholeReplies() ? kHIDStaleGapMs : kSerialStaleGapMs;
}

void ucCOMM::MarkStale()
{
    m_StaleReply.Mark(StaleReply::Kind::Raw);
}

qint32 ucCOMM::DumpQuietMs() const
{
    // The reader streams a dump back to back: a few characters' time of
    // quiet says nothing more of it is on its way. A HID module passes its
    // reports on whole, a report's time apart.
    constexpr qint32 kMinQuietMs = 5;
    constexpr qint32 kHIDQuietMs = 20;
    constexpr qint32 kQuietChars = 4;
    constexpr qint32 kBitsPerChar = 10;
    if (transport()->DeliversWholeReplies())
        return kHIDQuietMs;
    const qint32 lBaud = BaudRate();
    if (lBaud <= 0)
        return kMinQuietMs;
    return qMax(kMinQuietMs, (kQuietChars * kBitsPerChar * 1000 + lBaud - 1) / lBaud);
}

bool ucCOMM::WaitDumpQuiet()
{
    const qint32 lGapMs = DumpQuietMs();
    m_dumpTail = true;
    EventWait wait(lGapMs);
    wait.Run([&] {
        if (Cancel || m_dumpOverrun || !PortOpen())
            return true;
        const quint32 dwQuiet = brixtick::since(m_lastRx, brixtick::now());
        if (dwQuiet >= quint32(lGapMs))
            return true;
        wait.setDeadline(lGapMs - qint32(dwQuiet));
        return false;
    });
    m_dumpTail = false;
    // A line that closed (a reader unplugged) could not be watched to the end.
    return !m_dumpOverrun && PortOpen() && !Cancel;
}

void ucCOMM::ForgetStale()
{
    m_StaleReply.Forget();
    m_bOutOfStep = m_bVersionGivenUp = m_bPollGivenUp = false;
    m_bLateSTXHeld = m_bDroppingLate = false;
}

void ucCOMM::DrainStale()
{
    if (!m_StaleReply.Pending())
        return;
    m_StaleReply.WaitOut(StaleGapMs(), [this] { return m_StaleReply.Passed(); });
    m_StaleReply.Forget();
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
    if (!bData.isEmpty())
        m_lastRx = brixtick::now();
    if (m_discarding || (m_dumpTail && !bData.isEmpty())) {
        // An earlier run's late reply, or bytes beyond a dump's reading: no
        // request of ours asked for them.
        m_dumpOverrun = m_dumpOverrun || m_dumpTail;
        m_StaleReply.Feed(bData);
        port->setRThreshold(1);
        return;
    }

    // The rest of a dump nobody waits for any more is raw register bytes,
    // not characters or frames: it is dropped.
    const bool bStaleDump = m_StaleReply.kind() == StaleReply::Kind::Raw
                            && m_StaleReply.QuietLeft(StaleGapMs()) > 0;
    m_StaleReply.Feed(bData);
    if (!bStaleDump) {
        ProcessReceived(bData, TakeDumpBytes(bData));
    }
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
    qsizetype k = std::clamp<qsizetype>(qsizetype(m_lDumpExpected) - m_lDumpPos, 0, bData.size());
    if (k > 0 && m_lDumpPos + k <= m_bDumpBuffer.size())
        std::copy_n(bData.constData(), k, m_bDumpBuffer.data() + m_lDumpPos);
    m_lDumpPos += static_cast<qint32>(k);
    if (m_lDumpPos >= m_lDumpExpected) {
        m_bDumpReceiving = false;
        m_bDumpDone = true;
        // A reading is exactly its length: a byte beyond it means the line
        // was out of step, and the reading is not trusted.
        m_dumpTail = true;
        if (k < bData.size()) {
            m_dumpOverrun = true;
            k = bData.size();
        }
    }
    if (k > 0)
        Q_EMIT OnDumpProgress(m_lDumpReading * m_lDumpExpected + m_lDumpPos, 2 * m_lDumpExpected);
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
            m_carry.append(bData.constData() + i, bData.size() - i);
            break;
        }
        const char b = bData[i];
        if ((m_bDroppingLate || m_bLateSTXHeld) && FilterLateFrame(b))
            continue;
        switch (b) {
        case kSTX:
            if (m_lRxCount > 0) {
                TimerOnPacket_Timer();
                bRestartTimer = false;
            }
            m_bInFrame = true;
            m_bFrameEnded = false;
            m_bFrameStarted = m_bFrameIsReply = false;
            ClearRxBuffer();
            if (m_bCommandPending)
                break;
            if (m_bOutOfStep || m_unproven)
                m_bLateSTXHeld = true; // its first letter tells whether it is a late reply
            else
                Q_EMIT OnChar(0x02);
            break;
        case kCR:
            if (m_bCommandPending && m_bInFrame) {
                if (m_bFrameIsReply) {
                    m_bFrameEnded = true; // the buffer holds the response
                    break;
                }
                // A frame of the reader's own (a card, a key) within the
                // reply's block; the reply is still to come.
                m_bInFrame = false;
                Q_EMIT OnPacket(TakeRxText(), -1);
                break;
            }
            m_bFrameEnded = true;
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
                if (!m_bFrameStarted) {
                    // A reply starts with its status letter; anything else is
                    // the reader speaking on its own.
                    m_bFrameStarted = true;
                    m_bFrameIsReply = b == 'A' || b == 'N';
                }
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
