// SPDX-License-Identifier: Apache-2.0
#pragma once
// The one way the core waits: the thread sits in the event loop until a
// condition holds, a deadline passes or the object that waits is destroyed.
// Notifications (a port's data, a library callback, a user's click, a timer)
// run inside the wait and wake it; nothing polls.
//
// A wait may be the last frame that knows its owner is gone: whoever deletes
// the owner from inside the wait (a window that closes, a device that
// vanishes) frees the memory that every frame above the wait belongs to.
// EventWait reports OwnerGone, and each of those frames returns without
// touching a member again (they hold a QPointer to check).
#include <functional>

#include <QEventLoop>
#include <QPointer>
#include <QtGlobal>

class QObject;

class EventWait
{
public:
    /// Why a wait ended.
    enum class End {
        Condition, ///< the condition held
        Deadline,  ///< the deadline passed first
        OwnerGone, ///< the owner was destroyed while waiting
    };

    /// owner may be null: the wait then cannot end as OwnerGone.
    explicit EventWait(const QObject *owner, qint32 lDeadlineMs = 0,
                       QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);

    /// Moves the deadline to ms from now (the condition may call it).
    void setDeadline(qint32 lMs);
    /// Milliseconds left before the deadline, 0 once it has passed.
    qint32 Remaining() const;
    /// The condition is also checked at least this often (0 = only on events).
    void setTick(qint32 lMs) { m_lTickMs = lMs; }

    /// Runs the event loop until done() holds, the deadline passes or the
    /// owner is destroyed. done() is checked first, and after every batch of
    /// events; it is never called once the owner is gone.
    End Run(const std::function<bool()> &done);

    /// Lets events run for ms milliseconds; false when the owner went away.
    static bool Sleep(const QObject *owner, qint32 lMs,
                      QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);

private:
    bool OwnerGone() const { return m_bHasOwner && m_owner.isNull(); }

    QPointer<const QObject> m_owner;
    bool m_bHasOwner;
    QEventLoop::ProcessEventsFlags m_flags;
    quint32 m_dwDeadline = 0;
    qint32 m_lTickMs = 0;
};
