// SPDX-License-Identifier: Apache-2.0
#include "DeviceIo.h"

#include <cerrno>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "QuietThread.h"

namespace plexio {
namespace {

// After a read failed on a device that is still there, the reader waits this
// long before the next one, so a device that keeps failing is not read in a
// tight loop while the scan decides.
constexpr int kFailedReadPauseMs = 100;
// Reports taken in one go before their arrival is announced.
constexpr int kReportsPerBatch = 64;
// Room for the longest report a device is likely to declare; a longer one
// arrives cut and is dropped by its length byte's check.
constexpr std::size_t kReadCapacity = 4096;

} // namespace

DeviceIo::DeviceIo(std::shared_ptr<BackendDevice> device, Sink &sink)
    : m_device(std::move(device)), m_sink(sink), m_stopFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    m_reader = startQuietThread("plexio-read", [this] { readLoop(); });
    m_writer = startQuietThread("plexio-write", [this] { writeLoop(); });
}

DeviceIo::~DeviceIo()
{
    stop();
    for (std::thread *thread : {&m_reader, &m_writer}) {
        if (!thread->joinable())
            continue;
        if (thread->get_id() == std::this_thread::get_id())
            thread->detach(); // only at the end of a handle destroyed from its own callback
        else
            thread->join();
    }
    if (m_stopFd >= 0)
        ::close(m_stopFd);
}

void DeviceIo::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        m_stopping = true;
    }
    m_queueWake.notify_all();
    const std::uint64_t one = 1;
    if (m_stopFd >= 0 && ::write(m_stopFd, &one, sizeof one) < 0) {
        // Only a counter at its limit refuses, and then it is readable already.
    }
}

bool DeviceIo::sending() const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return !m_queue.empty();
}

bool DeviceIo::runsOnThisThread() const
{
    const std::thread::id self = std::this_thread::get_id();
    return m_reader.get_id() == self || m_writer.get_id() == self;
}

// ---- writing ----

bool DeviceIo::queue(std::vector<Report> reports, int channel, std::size_t limit)
{
    std::size_t payload = 0;
    for (const Report &report : reports)
        payload += channel >= 0 && report.size() > 1 ? report[1] : 0;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (m_stopping || (channel >= 0 && m_toWrite[channel] + payload > limit && !m_queue.empty()))
            return false;
        for (Report &report : reports) {
            const std::size_t carried = channel >= 0 && report.size() > 1 ? report[1] : 0;
            m_queue.push_back({std::move(report), channel, carried});
        }
        if (channel >= 0)
            m_toWrite[channel] += payload;
    }
    m_queueWake.notify_all();
    return true;
}

std::size_t DeviceIo::toWrite(int channel) const
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_toWrite[channel];
}

void DeviceIo::discardQueued(int channel)
{
    std::lock_guard<std::mutex> lock(m_queueMutex);
    // The front report may be inside write(); it stays and is counted until then.
    for (auto it = m_queue.begin() + (m_writing ? 1 : 0); it != m_queue.end();) {
        if (it->channel != channel) {
            ++it;
            continue;
        }
        m_toWrite[channel] -= it->payload;
        it = m_queue.erase(it);
    }
}

void DeviceIo::writeLoop()
{
    std::unique_lock<std::mutex> lock(m_queueMutex);
    for (;;) {
        m_queueWake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        // What was written before the close still goes out.
        if (m_queue.empty())
            return;
        const Report report = m_queue.front().report;
        m_writing = true;
        lock.unlock();
        const bool sent = m_device->writeReport(report.data(), report.size());
        lock.lock();
        m_writing = false;
        const Queued &done = m_queue.front();
        if (done.channel >= 0)
            m_toWrite[done.channel] -= done.payload;
        m_queue.pop_front();
        if (!sent) {
            // The rest of a write whose report failed would arrive cut; the
            // reader finds out whether the device went.
            m_queue.clear();
            m_toWrite[0] = m_toWrite[1] = 0;
        }
    }
}

// ---- reading ----

int DeviceIo::waitForDevice(int timeoutMs)
{
    pollfd fds[2] = {{m_device->pollFd(), POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(fds, 2, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || fds[1].revents != 0)
            return -1;
        return fds[0].revents;
    }
}

void DeviceIo::readLoop()
{
    Report buffer(kReadCapacity);
    for (;;) {
        const int events = waitForDevice(-1);
        if (events < 0)
            return;
        std::vector<Report> batch;
        int length = 0;
        while (static_cast<int>(batch.size()) < kReportsPerBatch
               && (length = m_device->readReport(buffer.data(), buffer.size(), 0)) > 0)
            batch.emplace_back(buffer.begin(), buffer.begin() + length);
        if (!batch.empty())
            m_sink.onReports(*m_device, batch);
        const bool hungUp = (events & (POLLHUP | POLLERR | POLLNVAL)) != 0 && length == 0 && batch.empty();
        if (length >= 0 && !hungUp)
            continue;
        if (hungUp || m_device->isGone()) {
            m_sink.onGone(*m_device);
            return;
        }
        m_sink.onReadFailed(*m_device);
        pollfd stopOnly{m_stopFd, POLLIN, 0};
        if (::poll(&stopOnly, 1, kFailedReadPauseMs) > 0)
            return;
    }
}

} // namespace plexio
