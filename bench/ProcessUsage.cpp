// SPDX-License-Identifier: Apache-2.0
#include "ProcessUsage.h"

#include <ctime>

#include <sys/resource.h>
#include <sys/time.h>

namespace {
double seconds(const timeval &tv)
{
    // Converting to double before dividing keeps the fraction: 2 s and 500000 us give 2.5.
    return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}
} // namespace

namespace processusage {

double selfCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Time spent in the kernel counts too, so system calls made while waiting show up.
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace processusage
