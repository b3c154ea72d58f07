// SPDX-License-Identifier: Apache-2.0
#pragma once
// Calls handed to the thread this object lives in. post() may be called from
// any thread; the calls run on this object's thread, one at a time, in the
// order they were posted.
//
// The hand-off is a std::mutex of our own, not Qt's event queue: Qt is not
// built with ThreadSanitizer, so data handed over inside a queued event looks
// unsynchronised to it, while a standard mutex it sees. Qt only wakes the
// thread: the wake-up is a queued call of take() by name, which Qt builds
// and reads itself. A functor or member pointer would be a slot object of
// ours, written by the posting thread and read by the receiving one before
// either has taken the mutex.
//
// A call that runs a nested event loop may see later calls run inside that
// loop; they still run in the order posted, because each is taken from the
// queue only when it is its turn.
#include <deque>
#include <functional>
#include <mutex>

#include <QObject>

class ThreadInbox : public QObject
{
    Q_OBJECT
public:
    explicit ThreadInbox(QObject *parent = nullptr);
    /// Calls still queued are dropped, never run.
    ~ThreadInbox() override;

    /// Queues fn to run on this object's thread.
    void post(std::function<void()> fn);

    /// To call once the threads that posted here have ended, before what
    /// they wrote is destroyed: ordering through the mutex makes everything
    /// they did before their last post visible to the sanitizer as having
    /// happened before the caller's next step.
    void settle();

private:
    Q_INVOKABLE void take();

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_calls; ///< guarded by m_mutex
    bool m_bWakePending = false;               ///< guarded by m_mutex
};
