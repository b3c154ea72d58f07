// SPDX-License-Identifier: Apache-2.0
// Linked into every test of the address-sanitizer build.
//
// The leak check runs when the process exits, and Qt starts its threads
// detached: a thread that Qt has just let go releases its per-thread data
// only in its own exit. QtTest's watchdog is let go as the last thing a
// test's main does, so the check could meet that data after the thread's
// QThread was gone and before the thread itself had ended, and report 152
// bytes with no frame of ours. The check is registered before any of our
// code runs, so this exit handler runs before it: it lets the process's
// other threads end first. The kernel offers no event for a detached
// thread's end, so it looks, every millisecond, for at most a second.
#include <chrono>
#include <cstdlib>
#include <thread>

#include <dirent.h>

namespace {

int threadCount()
{
    DIR *tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return 1;
    int count = 0;
    while (const dirent *entry = ::readdir(tasks))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(tasks);
    return count;
}

void letOtherThreadsEnd()
{
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    while (threadCount() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
}

const bool registered = std::atexit(letOtherThreadsEnd) == 0;

} // namespace
