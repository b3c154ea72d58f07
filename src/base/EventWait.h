// SPDX-License-Identifier: Apache-2.0
#pragma once
// The one way the core waits: the thread sits in the event loop until a
// condition holds or a deadline passes. Notifications (a port's data, a
// library callback, a cancel, a timer) run inside the wait and wake it;
// nothing polls.
//
// Nothing that waits is destroyed inside its own wait: an engine with its
// transports and components is destroyed only once no wait on it runs (on
// the reader's thread, by that thread's last job), so the frames above a
// wait need no check that their object is still there. A device that goes
// away closes itself; the condition sees the closed device.
#include <functional>

#include <QEventLoop>
#include <QtGlobal>

class EventWait
{
public:
    /// Why a wait ended.
    enum class End {
        Condition, ///< the condition held
        Deadline,  ///< the deadline passed first
    };

    explicit EventWait(qint32 lDeadlineMs = 0,
                       QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);

    /// Moves the deadline to ms from now (the condition may call it).
    void setDeadline(qint32 lMs);
    /// Milliseconds left before the deadline, 0 once it has passed.
    qint32 Remaining() const;
    /// The condition is also checked at least this often (0 = only on events).
    void setTick(qint32 lMs) { m_lTickMs = lMs; }

    /// Runs the event loop until done() holds or the deadline passes. done()
    /// is checked first, and after every batch of events.
    End Run(const std::function<bool()> &done);

    /// Lets events run for ms milliseconds.
    static void Sleep(qint32 lMs, QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);

private:
    QEventLoop::ProcessEventsFlags m_flags;
    quint32 m_dwDeadline = 0;
    qint32 m_lTickMs = 0;
};
