// SPDX-License-Identifier: Apache-2.0
#include "base/PacingClock.h"

#include <cerrno>
#include <ctime>

#include <sys/prctl.h>

namespace pacingclock {
namespace {

constexpr qint64 kNsPerSecond = 1000000000;

/// Once per thread: the engine may run on another thread than the one that made it.
void minimiseTimerSlack()
{
    thread_local bool bDone = false;
    if (bDone)
        return;
    bDone = true;
    // 1 ns is the least the kernel accepts (0 would restore the default).
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

} // namespace

qint64 nowNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

void sleepUntilNs(qint64 deadlineNs)
{
    minimiseTimerSlack();
    timespec until{};
    until.tv_sec = time_t(deadlineNs / kNsPerSecond);
    until.tv_nsec = long(deadlineNs % kNsPerSecond);
    // A signal handled meanwhile interrupts the sleep, not the deadline.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

} // namespace pacingclock
