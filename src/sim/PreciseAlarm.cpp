// SPDX-License-Identifier: Apache-2.0
#include "PreciseAlarm.h"

#include <cstdint>
#include <ctime>

#include <sys/timerfd.h>
#include <unistd.h>

#include <QSocketNotifier>

// Ties a monotonic timer descriptor into the Qt event loop. startAt() arms it for an absolute time
// on the clock that now() reads; expiry makes the descriptor readable, and the notifier's handler
// then emits fired().
PreciseAlarm::PreciseAlarm(QObject *parent)
    : QObject(parent)
    , m_fd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC))
{
    if (m_fd < 0)
        qFatal("brix-sim: no timer file descriptor available");
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        std::uint64_t expirations = 0;
        // The read resets the expiry count. If the alarm was stopped or re-armed after the
        // notifier woke, this non-blocking read fails and no stale fired() goes out.
        if (::read(m_fd, &expirations, sizeof expirations) == ssize_t(sizeof expirations))
            emit fired();
    });
}

PreciseAlarm::~PreciseAlarm()
{
    // The notifier must go before the descriptor it watches is closed.
    m_notifier.reset();
    ::close(m_fd);
}

qint64 PreciseAlarm::now()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void PreciseAlarm::startAt(qint64 ns)
{
    // A zero time would disarm the timer; anything past is due at once.
    const qint64 at = std::max<qint64>(ns, 1);
    itimerspec alarm{};
    alarm.it_value.tv_sec = at / 1000000000;
    alarm.it_value.tv_nsec = at % 1000000000;
    ::timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &alarm, nullptr);
}

void PreciseAlarm::stop()
{
    const itimerspec disarm{};
    ::timerfd_settime(m_fd, TFD_TIMER_ABSTIME, &disarm, nullptr);
}
