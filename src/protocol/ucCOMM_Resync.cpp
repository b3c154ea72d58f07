// SPDX-License-Identifier: Apache-2.0
// Which reply answers which request. A Zelnet reply names no request, and a
// reader that stalls answers late: the request, then each retry, all at
// once, possibly while the next run on the port is already talking to it.
// So every reply is checked by its content (a poll reply is not a version
// reply, and neither is a register reply), and one that cannot answer the
// request is dropped unseen. Once a wait has given up on its reply, and on
// a port just opened, no reply is trusted until the line is proven in step:
// the engine sends a query whose reply none of the outstanding ones can be
// mistaken for (the version query, or the poll when a version query is
// among them) and drops every frame before that reply. The reader answers
// in order, so everything late has then passed. docs/engine.md gives the
// rule, its cost and its limit.
#include "protocol/ucCOMM.h"

#include <algorithm>
#include <utility>

#include <QDateTime>
#include <QTimer>

#include "base/EventWait.h"
#include "base/Tick.h"
#include "hid/modPlex.h"
#include "protocol/ScanPattern.h"
#include "protocol/ScanStore.h"
#include "textenc/Latin1.h"
#include "transport/SerialPortNames.h"

namespace {

constexpr char kSTX = 0x02;
constexpr char kCR = 0x0D;

/// How long after a run gave up on a reply that reply may still come. The
/// simulated reader answers within the byte time of its reply; a stalled
/// one (its stall and delay faults) as late as the fault says. docs/engine.md
/// says what this covers.
constexpr qint64 kLateReplyWindowMs = 2000;

bool isReplyLetter(char b) { return b == 'A' || b == 'N'; }

/// A register, write, card or ISP reply is "A" with hexadecimal digits and
/// commas only; an identity reply has other text.
bool looksLikeIdentity(const QString &response)
{
    return response.startsWith(QLatin1Char('A'))
           && std::any_of(response.begin() + 1, response.end(), [](QChar c) {
                  return !QStringLiteral("0123456789ABCDEFabcdef,").contains(c);
              });
}

/// The line as the next process will know it: a serial port by its device
/// (a pseudo-terminal's number is this process's own), a HID device by name.
QString lineKey(const QString &szPort)
{
    const QString szName = modPlex::StripDeviceName(szPort);
    const int iNumber = SerialPortNames::numberFromName(szName);
    const QString szPath = iNumber > 0 ? SerialPortNames::pathForNumber(iNumber) : QString();
    return szPath.isEmpty() ? szName : szPath;
}

bool isIdentityQuery(const QString &szCMD)
{
    return szCMD == QLatin1String("V") || szCMD.startsWith(QLatin1Char('D'));
}

/// The text after "A" and an optional ",".
QString afterAck(const QString &response)
{
    QString rest = response.mid(1);
    if (rest.startsWith(QLatin1Char(',')))
        rest.remove(0, 1);
    return rest;
}

} // namespace

// --- The content check -----------------------------------------------------------

bool ucCOMM::IsPollReply(const QString &response) const
{
    // "A," and the product name, then at least one more field.
    return response.startsWith(QLatin1String("A,")) && looksLikeIdentity(response)
           && response.mid(2).split(QLatin1Char(',')).size() >= 2;
}

bool ucCOMM::IsVersionReply(const QString &response) const
{
    // "A", the firmware serial number and the version text: two fields.
    if (!looksLikeIdentity(response) || afterAck(response).split(QLatin1Char(',')).size() != 2)
        return false;
    if (!response.startsWith(QLatin1String("A,")))
        return true;
    // "A," may lead a version reply too; then its first field must not be
    // the product's name, or it is the poll's.
    return response != m_szPollReply
           && (m_readerPattern.isEmpty()
               || !ScanPattern::Accepts(afterAck(response).toUpper(), m_readerPattern));
}

bool ucCOMM::ReplyFits(const QString &szCMD, const QString &szReply) const
{
    if (szReply.startsWith(QLatin1Char('N')))
        return true; // a refusal: no data to take for another request's
    if (szCMD == QLatin1String("V"))
        return IsVersionReply(szReply);
    if (szCMD.startsWith(QLatin1Char('D')))
        return IsPollReply(szReply);
    // A register, write or card reply holds digits and commas only.
    const QChar first = szCMD.isEmpty() ? QChar() : szCMD.at(0);
    if (first == QLatin1Char('B') || first == QLatin1Char('C') || first == QLatin1Char('J'))
        return !looksLikeIdentity(szReply);
    return true;
}

void ucCOMM::DropReceivedFrame()
{
    ClearRxBuffer();
    m_bInFrame = m_bFrameEnded = false;
    ParseFrames(std::exchange(m_carry, QByteArray()), 0);
}

bool ucCOMM::TakeFittingReply()
{
    while (m_bInFrame && m_bFrameEnded) {
        const QString text = textenc::fromBytes(QByteArray(m_bRxBuffer.constData(), m_lRxCount));
        if (ReplyFits(m_pendingCommand, text))
            return true;
        // Another request's reply, come late: dropped unseen; the wait goes on.
        DropReceivedFrame();
    }
    return false;
}

// --- A port just opened ------------------------------------------------------------

void ucCOMM::NoteOpened()
{
    // Nothing has been heard on the line yet: the first query answered by
    // its content proves it in step, and before any other command the
    // engine matches one.
    m_unproven = true;
    m_LateWindow = QDeadlineTimer();
    // An earlier run that gave up on a reply here: that reply may still be
    // on its way, and a register reply looks like any other.
    m_registerGivenUp = false;
    bool bRegister = true;
    const qint64 lGaveUpAt = ScanStore::GaveUpAt(lineKey(CommPort()), &bRegister);
    // A late version or poll reply is told by its content, also in a dump
    // (by its length): only a register's, a write's or a dump's is not.
    if (lGaveUpAt <= 0 || !bRegister)
        return;
    const qint64 lLeft = lGaveUpAt + kLateReplyWindowMs - QDateTime::currentMSecsSinceEpoch();
    if (lLeft > 0 && lLeft <= kLateReplyWindowMs)
        m_LateWindow.setRemainingTime(lLeft, Qt::PreciseTimer);
}

void ucCOMM::WaitOutLateWindow()
{
    const qint64 lLeft = m_LateWindow.remainingTime();
    m_LateWindow = QDeadlineTimer();
    if (lLeft <= 0)
        return;
    // Nothing of ours is outstanding: whatever comes meanwhile is late.
    m_discarding = true;
    EventWait wait{qint32(lLeft)};
    const bool bWaitedOut = wait.Run([this] { return Cancel.load() || !PortOpen(); })
                            == EventWait::End::Deadline;
    m_discarding = false;
    if (bWaitedOut)
        ScanStore::ForgetGaveUp(lineKey(CommPort())); // spent: the next run need not wait
    ClearRxBuffer();
    m_bInFrame = m_bFrameEnded = false;
    m_bLateSTXHeld = m_bDroppingLate = false;
}

void ucCOMM::NoteGivenUp(const QString &szCMD)
{
    m_bOutOfStep = true;
    if (szCMD == QLatin1String("V"))
        m_bVersionGivenUp = true;
    else if (szCMD.startsWith(QLatin1Char('D')))
        m_bPollGivenUp = true;
    // The next run on the port must know, should the reply still come. Not
    // so for a scan's polls, which time out by the dozen at wrong rates: a
    // reader there answers at once, and the next open proves the line anyway.
    if (m_bScanning)
        return;
    if (!isIdentityQuery(szCMD))
        m_registerGivenUp = true;
    ScanStore::NoteGaveUp(lineKey(CommPort()), m_registerGivenUp);
}

bool ucCOMM::ProveInStep(const QString &szCMD)
{
    DrainStale();
    // An identity reply is told by its content; any other must wait until
    // no earlier run's reply can still come.
    const bool bIdentity = isIdentityQuery(szCMD);
    if (!bIdentity)
        WaitOutLateWindow();
    if (m_bOutOfStep || (m_unproven && !bIdentity))
        return Resync();
    return true;
}

void ucCOMM::NoteReply(const QString &szCMD, const QString &response)
{
    if (!response.startsWith(QLatin1Char('A')))
        return;
    // An identity query answered by its content: the line is in step.
    if (isIdentityQuery(szCMD))
        m_unproven = false;
    if (szCMD == QLatin1String("V"))
        m_szVersionReply = response;
    else if (szCMD.startsWith(QLatin1Char('D')))
        m_szPollReply = response;
}

bool ucCOMM::ChooseResyncQuery() const
{
    if (m_bVersionGivenUp)
        return false;
    if (m_bPollGivenUp)
        return true;
    // A reply seen before is recognised by its whole text, not by its shape.
    return !m_szVersionReply.isEmpty() || m_szPollReply.isEmpty();
}

bool ucCOMM::IsResyncReply(bool bVersion, const QString &response) const
{
    const QString &known = bVersion ? m_szVersionReply : m_szPollReply;
    if (!known.isEmpty())
        return response == known;
    const QString &other = bVersion ? m_szPollReply : m_szVersionReply;
    return response != other && (bVersion ? IsVersionReply(response) : IsPollReply(response));
}

bool ucCOMM::Resync()
{
    if (m_bVersionGivenUp && m_bPollGivenUp) {
        // Late replies to both queries may be on their way: no query's reply
        // could be told from them, so the line is first let fall quiet.
        MarkStale();
        DrainStale();
        m_bVersionGivenUp = m_bPollGivenUp = false;
    }
    const bool bVersion = ChooseResyncQuery();
    m_bResyncing = true;
    m_bResyncVersion = bVersion;
    const QString response =
        RunTransaction(bVersion ? QStringLiteral("V") : QStringLiteral("D"), false, false, -1);
    m_bResyncing = false;
    m_bInFrame = m_bFrameEnded = false;
    m_lLastCommandTick = brixtick::now(); // the next command is paced after it
    if (response.isEmpty())
        return false; // timed out: its own query is outstanding now too
    m_bOutOfStep = m_bVersionGivenUp = m_bPollGivenUp = m_unproven = false;
    m_bLateSTXHeld = m_bDroppingLate = false;
    // What came after the reply (a card line, say) is input of its own.
    if (!m_carry.isEmpty())
        ProcessReceived(std::exchange(m_carry, QByteArray()), 0);
    return true;
}

bool ucCOMM::TakeResyncReply(bool bVersion)
{
    while (m_bInFrame && m_bFrameEnded) {
        const QString text = textenc::fromBytes(QByteArray(m_bRxBuffer.constData(), m_lRxCount));
        if (IsResyncReply(bVersion, text))
            return true;
        DropReceivedFrame(); // a late reply: dropped unseen, and the next frame parsed
    }
    return false;
}

bool ucCOMM::FilterLateFrame(char b)
{
    if (m_bDroppingLate) {
        if (b == kSTX) {
            m_bDroppingLate = false;
            return false; // a new frame: parsed as such
        }
        if (b == kCR)
            m_bDroppingLate = false;
        return true;
    }
    // m_bLateSTXHeld: the frame's first byte decides.
    m_bLateSTXHeld = false;
    if (isReplyLetter(b)) {
        m_bDroppingLate = true;
        m_bInFrame = false;
        TimerOnPacket->stop();
        return true;
    }
    Q_EMIT OnChar(0x02); // the reader's own frame, echoed as ever
    return false;
}
