// SPDX-License-Identifier: Apache-2.0
#include "base/StaleReply.h"

#include "base/EventWait.h"
#include "base/Tick.h"

// Tracks one abandoned reply so that the next command does not take it for its own. Mark() starts
// the tracking, Feed() looks for the reply's end in the arriving bytes, and WaitOut() lets events
// run until its caller sees that end or the line has been quiet long enough.
void StaleReply::Mark(Kind kind)
{
    m_kind = kind;
    m_dwSince = m_dwLastArrival = brixtick::now();
    m_bPassed = m_bInFrame = false;
    m_bHeader.clear();
}

void StaleReply::NoteArrival() { m_dwLastArrival = brixtick::now(); }

bool StaleReply::Feed(const QByteArray &bytes)
{
    if (bytes.isEmpty() || m_bPassed)
        return m_bPassed;
    NoteArrival();
    switch (m_kind) {
    case Kind::Zelnet:
        for (const char c : bytes) {
            // A CR counts only after an STX, which may have come in an earlier call.
            if (c == 0x02)
                m_bInFrame = true;
            else if (c == 0x0D && m_bInFrame)
                m_bPassed = true;
        }
        break;
    case Kind::Control:
        m_bHeader += bytes;
        // The second byte counts what follows: 00 03 is complete at 2 + 3 = 5 bytes.
        m_bPassed = m_bHeader.size() >= 2 && m_bHeader.size() >= 2 + quint8(m_bHeader.at(1));
        break;
    case Kind::Raw:
    case Kind::None: break;
    }
    return m_bPassed;
}

qint32 StaleReply::QuietLeft(qint32 lGapMs) const
{
    const quint32 dwNow = brixtick::now();
    // Both ticks lie behind now; the nearer one counts.
    const quint32 dwQuiet = qMin(brixtick::since(m_dwSince, dwNow),
                                 brixtick::since(m_dwLastArrival, dwNow));
    return dwQuiet >= static_cast<quint32>(lGapMs) ? 0 : lGapMs - static_cast<qint32>(dwQuiet);
}

void StaleReply::WaitOut(qint32 lGapMs, const std::function<bool()> &passed)
{
    EventWait wait(lGapMs);
    wait.Run([&] {
        if (passed())
            return true;
        const qint32 lLeft = QuietLeft(lGapMs);
        if (lLeft == 0)
            return true;
        // Arrivals during the wait restart the gap, so the deadline follows: with a 50 ms gap and
        // 10 ms of quiet, 40 ms remain.
        wait.setDeadline(lLeft);
        return false;
    });
}
