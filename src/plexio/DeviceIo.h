// SPDX-License-Identifier: Apache-2.0
#pragma once
// The two threads of one open device. The reader blocks in poll() on the
// device and an eventfd, with no time slice: it wakes for a report, for the
// device's removal (POLLHUP, POLLERR) or for stop(). The writer sends the
// queued reports: a hidraw write blocks in the kernel until the device has
// taken the report, so it never runs on the caller's thread, and a stalled
// device shows as bytes still to write, never as a caller that hangs.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "BackendDevice.h"

namespace plexio {

class DeviceIo
{
public:
    using Report = std::vector<std::uint8_t>;

    /// What the reader thread tells its owner.
    class Sink
    {
    public:
        virtual ~Sink() = default;
        /// Reports that arrived together, in order.
        virtual void onReports(const BackendDevice &device, const std::vector<Report> &reports) = 0;
        /// The device is gone for certain; its reader ends.
        virtual void onGone(const BackendDevice &device) = 0;
        /// A read failed but the device may still be there; the reader
        /// pauses, then reads again.
        virtual void onReadFailed(const BackendDevice &device) = 0;
    };

    /// Starts both threads, with every signal blocked on them.
    DeviceIo(std::shared_ptr<BackendDevice> device, Sink &sink);
    /// stop(), then waits for both threads, and so for the writer to send
    /// what is queued.
    ~DeviceIo();
    DeviceIo(const DeviceIo &) = delete;
    DeviceIo &operator=(const DeviceIo &) = delete;

    /// Queues the reports of one write, together. For channel 0 or 1 each
    /// report's length byte counts as bytes still to write until it is sent
    /// (-1: a raw report, counted nowhere). False when the channel's bytes
    /// still to write would pass limit (an empty queue takes any write).
    bool queue(std::vector<Report> reports, int channel, std::size_t limit);
    /// Payload bytes of a channel queued or being written.
    std::size_t toWrite(int channel) const;
    /// Drops what is queued and not yet being written.
    void discardQueued(int channel);
    /// Asks both threads to end, the writer once the queue is sent (or a
    /// write failed); returns at once.
    void stop();
    /// Whether the writer is inside a device write now.
    bool writing() const { return m_writing.load(); }
    /// Whether reports are queued or being written.
    bool sending() const;
    /// Whether the calling thread is one of this device's two.
    bool runsOnThisThread() const;
    const std::shared_ptr<BackendDevice> &device() const { return m_device; }

private:
    struct Queued {
        Report report;
        int channel = 0;
        std::size_t payload = 0; ///< channel bytes it carries
    };

    void readLoop();
    void writeLoop();
    /// Waits up to timeoutMs (-1: no limit) for the device or the stop
    /// signal; the device's poll flags, or -1 when stop was signalled.
    int waitForDevice(int timeoutMs);

    const std::shared_ptr<BackendDevice> m_device;
    Sink &m_sink;
    int m_stopFd = -1; ///< eventfd: readable once stop() was called

    mutable std::mutex m_queueMutex; ///< guards the three below
    std::condition_variable m_queueWake;
    std::deque<Queued> m_queue;
    std::size_t m_toWrite[2] = {0, 0};
    bool m_stopping = false;
    std::atomic<bool> m_writing{false};

    std::thread m_reader;
    std::thread m_writer;
};

} // namespace plexio
