/*
 * Tells when a late reply has passed on its channel. Mark starts the watch, and Feed then follows
 * the drained bytes, keeping its progress between calls because a reply may arrive in pieces.
 * QuietLeft measures the silence instead, the one criterion left for Raw, whose end Feed cannot
 * recognise.
 */
#include "hid/HIDStaleReply.h"

#include "base/Tick.h"

void HIDStaleReply::Mark(Kind kind)
{
    m_kind = kind;
    m_dwSince = brixtick::now();
    m_bInFrame = false;
    m_bHeader.clear();
}

void HIDStaleReply::NoteArrival() { m_dwLastArrival = brixtick::now(); }

bool HIDStaleReply::Feed(const QByteArray &bytes)
{
    switch (m_kind) {
    case Kind::Zelnet:
        for (const char c : bytes) {
            // A CR counts only after an STX, so the tail of an earlier frame does not end the
            // wait.
            if (c == 0x02)
                m_bInFrame = true;
            else if (c == 0x0D && m_bInFrame)
                return true;
        }
        return false;
    case Kind::Control:
        m_bHeader += bytes;
        // Both header bytes must be there before the count is read: 06 02 41 is still incomplete,
        // and one more byte completes it.
        return m_bHeader.size() >= 2 && m_bHeader.size() >= 2 + quint8(m_bHeader.at(1));
    case Kind::Raw:
    case Kind::None: return false;
    }
    return false;
}

qint32 HIDStaleReply::QuietLeft(qint32 lGapMs) const
{
    const quint32 dwNow = brixtick::now();
    // Both ticks lie behind now; the nearer one counts.
    const quint32 dwQuiet = qMin(brixtick::since(m_dwSince, dwNow),
                                 brixtick::since(m_dwLastArrival, dwNow));
    return dwQuiet >= static_cast<quint32>(lGapMs) ? 0 : lGapMs - static_cast<qint32>(dwQuiet);
}
