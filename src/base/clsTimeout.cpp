// SPDX-License-Identifier: Apache-2.0
#include "base/clsTimeout.h"
#include "base/Tick.h"

#include "base/EventWait.h"


// Counts down by subtracting the ticks that passed between calls, so time is only counted off when
// IsTimeout() or WaitTimeout() runs. The tick source is set before its first reading is taken,
// which relies on the member order in the class.
clsTimeout::clsTimeout(TickSource tick)
    : m_tick(tick ? std::move(tick) : TickSource(&brixtick::now)), m_dwLastTick(m_tick())
{
}

void clsTimeout::setTimeout(qint32 value)
{
    m_dwLastTick = m_tick();
    m_lTimeout = m_lRemaining = value;
    m_lSinceYield = 0;
}

void clsTimeout::Reset()
{
    m_dwLastTick = m_tick();
    m_lRemaining = m_lTimeout;
    m_lSinceYield = 0;
}

bool clsTimeout::IsTimeout()
{
    const quint32 raw = m_tick() - m_dwLastTick; // modulo 2^32: the counter wraps
    // Capped so that the cast cannot turn a huge gap negative and lengthen the count-down.
    const qint32 elapsed = raw > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<qint32>(raw);
    m_lRemaining = elapsed < m_lRemaining ? m_lRemaining - elapsed : 0;
    if (elapsed < 200 && m_lSinceYield < 200)
        m_lSinceYield += elapsed;
    else
        m_lSinceYield = 200;
    m_dwLastTick = m_tick();
    return m_lRemaining < 1;
}

bool clsTimeout::WaitTimeout(bool bIsNonDoEvents)
{
    if (IsTimeout())
        return true;
    // One batch of events at most: the caller checks what it waits for after
    // every step.
    EventWait wait(m_lRemaining);
    // Run() checks the condition before any events, so the first check must fail and the second,
    // after one batch, ends the wait.
    bool bWoken = false;
    wait.Run([&] {
        if (bWoken)
            return true;
        bWoken = true;
        return false;
    });
    Q_UNUSED(bIsNonDoEvents)
    const bool r = IsTimeout();
    m_lSinceYield = 0;
    return r;
}
