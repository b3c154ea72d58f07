// SPDX-License-Identifier: Apache-2.0
#pragma once
// A millisecond count-down for waiting loops. Its WaitTimeout step lets the
// event loop run until something happens or the count-down ends, so a loop
// built on it never holds the thread.
#include <functional>

#include <QtGlobal>

class clsTimeout
{
public:
    using TickSource = std::function<quint32()>;

    /// The tick source is injectable so the counter's wrap can be tested.
    explicit clsTimeout(TickSource tick = {});

    qint32 Timeout() const { return m_lTimeout; }
    /// Starts a count-down of `value` ms.
    void setTimeout(qint32 value);
    /// Counts the elapsed time off; true when nothing remains.
    bool IsTimeout();
    void Reset();
    /// One step of a waiting loop: let events run until one comes or the
    /// count-down ends, then count off; true when the time is up. The thread
    /// waits in the event loop, never in a sleep, so there is no time spent
    /// "doing events" to leave out: bIsNonDoEvents is kept for its callers.
    bool WaitTimeout(bool bIsNonDoEvents);

    qint32 Remaining() const { return m_lRemaining; }

private:
    TickSource m_tick;
    quint32 m_dwLastTick;
    qint32 m_lRemaining = 0;
    qint32 m_lTimeout = 1000;
    qint32 m_lSinceYield = 0;
};
