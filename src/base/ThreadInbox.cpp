// SPDX-License-Identifier: Apache-2.0
#include "base/ThreadInbox.h"

// Calls wait in a queue under the mutex, and one queued take() drains them on this object's
// thread.
ThreadInbox::ThreadInbox(QObject *parent) : QObject(parent) {}

ThreadInbox::~ThreadInbox()
{
    settle();
}

void ThreadInbox::post(std::function<void()> fn)
{
    bool bWake = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(std::move(fn));
        bWake = !m_bWakePending;
        m_bWakePending = true;
    }
    if (bWake)
        QMetaObject::invokeMethod(this, "take", Qt::QueuedConnection);
}

void ThreadInbox::settle()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
}

void ThreadInbox::take()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Cleared before draining: cleared afterwards, a call posted just after the queue was
        // found empty would get no wake-up.
        m_bWakePending = false; // what is posted from here on wakes again
    }
    for (;;) {
        std::function<void()> fn;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_calls.empty())
                return;
            // Moved out so that it runs unlocked and may itself call post() without deadlock.
            fn = std::move(m_calls.front());
            m_calls.pop_front();
        }
        if (fn)
            fn();
    }
}
