// SPDX-License-Identifier: Apache-2.0
#include "base/EventWait.h"

#include <QCoreApplication>
#include <QTimer>

#include "base/Tick.h"

EventWait::EventWait(qint32 lDeadlineMs, QEventLoop::ProcessEventsFlags flags)
    : m_flags(flags)
{
    setDeadline(lDeadlineMs);
}

void EventWait::setDeadline(qint32 lMs)
{
    m_dwDeadline = brixtick::now() + static_cast<quint32>(qMax(0, lMs));
}

qint32 EventWait::Remaining() const
{
    // The deadline lies at most 2^31 ms ahead, so the signed difference
    // tells "before" from "after" across a wrap of the counter.
    const auto left = static_cast<qint32>(m_dwDeadline - brixtick::now());
    return qMax(0, left);
}

EventWait::End EventWait::Run(const std::function<bool()> &done)
{
    // The timer only makes sure the loop wakes at the deadline (or the next
    // tick); any other event wakes it as well, and then the condition is
    // checked again.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    for (;;) {
        if (done && done())
            return End::Condition;
        const qint32 lLeft = Remaining();
        if (lLeft < 1)
            return End::Deadline;
        wake.start(m_lTickMs > 0 ? qMin(lLeft, m_lTickMs) : lLeft);
        QCoreApplication::processEvents(m_flags | QEventLoop::WaitForMoreEvents);
    }
}

void EventWait::Sleep(qint32 lMs, QEventLoop::ProcessEventsFlags flags)
{
    EventWait wait(lMs, flags);
    wait.Run({});
}
