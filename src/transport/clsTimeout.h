#pragma once
// A millisecond count-down for waiting loops that services the user interface
// every 200 ms of accumulated waiting.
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
    /// One step of a waiting loop: sleep 1 ms, count off, and every 200 ms of
    /// waiting let pending events run (not counted when bIsNonDoEvents).
    bool WaitTimeout(bool bIsNonDoEvents);

    qint32 Remaining() const { return m_lRemaining; }

private:
    TickSource m_tick;
    quint32 m_dwLastTick;
    qint32 m_lRemaining = 0;
    qint32 m_lTimeout = 1000;
    qint32 m_lSinceYield = 0;
};
