// SPDX-License-Identifier: Apache-2.0
#pragma once
// The library's threads block every signal: the program's handlers run on
// its own threads, and a signal landing here would cut a device wait short.
// Faults that the kernel raises on the thread itself stay deliverable.
#include <csignal>
#include <thread>
#include <utility>

#include <pthread.h>

namespace plexio {

template <typename Body>
std::thread startQuietThread(const char *name, Body body)
{
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP})
        sigdelset(&all, fault);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    std::thread thread(std::move(body));
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    pthread_setname_np(thread.native_handle(), name);
    return thread;
}

} // namespace plexio
