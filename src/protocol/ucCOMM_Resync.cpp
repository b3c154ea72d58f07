// SPDX-License-Identifier: Apache-2.0
// Back in step after a time-out. A Zelnet reply names no request, and a
// reader that stalls answers late: the request, then each retry, all at once.
// So once a wait has given up on its reply, no reply is trusted until the
// line is proven back in step: the engine sends a query whose reply none of
// the outstanding ones can be mistaken for (the version query, or the poll
// when a version query is among them) and drops every frame before that
// reply. The reader answers in order, so everything late has then passed.
// docs/engine.md gives the rule, its cost and its limit.
#include "protocol/ucCOMM.h"

#include <algorithm>
#include <utility>

#include <QTimer>

#include "base/Tick.h"
#include "textenc/Latin1.h"

namespace {

constexpr char kSTX = 0x02;
constexpr char kCR = 0x0D;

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

} // namespace

void ucCOMM::NoteGivenUp(const QString &szCMD)
{
    m_bOutOfStep = true;
    if (szCMD == QLatin1String("V"))
        m_bVersionGivenUp = true;
    else if (szCMD.startsWith(QLatin1Char('D')))
        m_bPollGivenUp = true;
}

void ucCOMM::NoteReply(const QString &szCMD, const QString &response)
{
    if (!response.startsWith(QLatin1Char('A')))
        return;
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
    return response != other && looksLikeIdentity(response);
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
    // With neither reply seen yet, a late reply to the other query looks
    // just like this one's: the first that comes is taken for it.
    const bool bOtherGivenUp = bVersion ? m_bPollGivenUp : m_bVersionGivenUp;
    m_iResyncLookalikes = bOtherGivenUp && m_szVersionReply.isEmpty() && m_szPollReply.isEmpty() ? 1 : 0;
    m_bResyncing = true;
    m_bResyncVersion = bVersion;
    const QString response =
        RunTransaction(bVersion ? QStringLiteral("V") : QStringLiteral("D"), false, false, -1);
    m_bResyncing = false;
    m_bInFrame = m_bFrameEnded = false;
    m_lLastCommandTick = brixtick::now(); // the next command is paced after it
    if (response.isEmpty())
        return false; // timed out: its own query is outstanding now too
    m_bOutOfStep = m_bVersionGivenUp = m_bPollGivenUp = false;
    m_bLateSTXHeld = m_bDroppingLate = false;
    // What came after the reply (a card line, say) is input of its own.
    if (!m_bCarry.isEmpty())
        ProcessReceived(std::exchange(m_bCarry, QByteArray()), 0);
    return true;
}

bool ucCOMM::TakeResyncReply(bool bVersion)
{
    while (m_bInFrame && m_bFrameEnded) {
        const QString text = textenc::fromBytes(QByteArray(m_bRxBuffer.constData(), m_lRxCount));
        if (IsResyncReply(bVersion, text)) {
            if (m_iResyncLookalikes == 0)
                return true;
            --m_iResyncLookalikes;
        }
        // A late reply: dropped unseen, and the next frame parsed.
        ClearRxBuffer();
        m_bInFrame = m_bFrameEnded = false;
        ParseFrames(std::exchange(m_bCarry, QByteArray()), 0);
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
