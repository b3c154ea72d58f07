// SPDX-License-Identifier: Apache-2.0
#pragma once
// One library handle: its scan filter and device list, at most one open
// device with its two receive buffers, and threads of its own that run only
// while they have work: one watches for devices from the first time the
// device list is asked for (udev's events, or a slow periodic scan where no
// udevd runs), and the open device has a reader and a writer (DeviceIo).
// A handle nobody asks about devices starts none. Every member may be called
// from any thread. The threads block every signal, so a handler the program
// installs never interrupts a wait.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Backend.h"
#include "DeviceIo.h"
#include "RingBuffer.h"
#include "plexio.h"

namespace plexio {

class PlexHandle : private DeviceIo::Sink
{
public:
    enum class Channel { Data, Control };
    enum class RawReport { GetInput, SetOutput, GetFeature, SetFeature };

    static constexpr int kDefaultBufferSize = 4096;
    /// The periodic scan where no udev monitor serves: slow, since it wakes
    /// the process even while nothing happens.
    static constexpr int kDefaultScanMs = 2000;

    /// Starts no thread and does not scan yet.
    PlexHandle(int id, UsbId firstId, std::unique_ptr<Backend> backend);
    ~PlexHandle() override;
    PlexHandle(const PlexHandle &) = delete;
    PlexHandle &operator=(const PlexHandle &) = delete;

    /// Stops every thread and closes the device; waits for a running callback.
    void shutdown();

    /// The handle whose callback runs on this thread now, 0 when none.
    static int callbackHandleOnThisThread();
    /// The device text of the event that callback reports (null outside one).
    static const std::string *eventTextOnThisThread();

    void setCallback(plexCallBack_t callback, void *context);
    /// Text of the latest device event.
    std::string lastEventText() const;

    // Asking for the device list starts the watch for devices.
    int deviceCount();
    std::string deviceName(int index);
    std::string deviceText(int index);
    std::string prefix() const;
    bool setPrefix(const std::string &prefix);
    /// A listed device by name or device text.
    std::optional<DeviceInfo> findDevice(const std::string &nameOrText);
    bool addUsbId(const UsbId &id);

    bool open(const std::string &nameOrText);
    bool isOpen() const;
    bool close();

    /// Queues the bytes for the writer thread; false when no device is open
    /// or the channel's bytes still to write would pass the write buffer.
    bool write(Channel channel, const std::uint8_t *data, std::size_t length);
    std::size_t read(Channel channel, std::uint8_t *out, std::size_t length);
    std::size_t pending(Channel channel) const;
    /// Bytes written but not yet taken by the device.
    std::size_t toWrite(Channel channel) const;
    void discard(Channel channel);
    void discardToWrite(Channel channel);

    int readBufferSize() const;
    bool setReadBufferSize(int size);
    int writeBufferSize() const;
    bool setWriteBufferSize(int size);
    int scanTiming() const;
    bool setScanTiming(int milliseconds);
    int asyncIO() const;
    void setAsyncIO(int value);
    int breakState() const;
    void setBreakState(int value);
    int numberInputBuffers() const;
    bool setNumberInputBuffers(int count);

    std::string indexedString(int index);
    bool rawReport(RawReport kind, std::uint8_t *report, std::size_t length);
    bool flushQueue();
    /// Scans now; true when the device set changed.
    bool checkDevicesChanged(bool raiseEvents);

private:
    struct Listed {
        int number = 0; ///< zero-based; the name carries number + 1
        DeviceInfo info;
        int missedScans = 0; ///< scans in a row that did not find it
    };
    struct Event {
        int code = 0;
        int param = 0;
        std::string text;
        bool isDevice = false;
    };

    /// Scans once and starts the watch thread, unless it runs already.
    void ensureWatching();
    void watchLoop();
    /// Wakes the watch thread (to scan, to stop, or to take a new interval).
    void wakeWatcher();
    /// One scan; applies the result and answers the events it caused.
    std::vector<Event> scan();
    /// Caller holds m_mutex: takes off the list what the scan proves gone;
    /// answers the open device's threads when it is among them.
    std::unique_ptr<DeviceIo> dropMissing(const ScanResult &found, const std::vector<UsbId> &filter,
                                          std::vector<Event> &events);
    /// Caller holds m_mutex: lists the new devices under the lowest free numbers.
    void listArrivals(const ScanResult &found, const std::vector<UsbId> &filter, std::vector<Event> &events);
    /// Caller holds m_mutex: closes the open device as gone and lists the
    /// event; answers its threads.
    std::unique_ptr<DeviceIo> dropOpenDevice(std::vector<Event> &events);
    /// Caller holds m_mutex: forgets the open device; answers its threads.
    std::unique_ptr<DeviceIo> takeOpenDevice();
    /// Stops a device's threads; one that cannot end now (inside a write
    /// the device has not taken, or the calling thread itself) ends later.
    void release(std::unique_ptr<DeviceIo> io);
    /// Ends the released threads that have finished.
    void reapReleased(bool all);
    void acceptReport(const std::uint8_t *report, std::size_t length, std::size_t counts[2], bool overflow[2]);
    void deliver(const std::vector<Event> &events);

    // DeviceIo::Sink, on the reader thread of the open device.
    void onReports(const BackendDevice &device, const std::vector<DeviceIo::Report> &reports) override;
    void onGone(const BackendDevice &device) override;
    void onReadFailed(const BackendDevice &device) override;

    /// Caller holds m_mutex.
    int findListed(const std::string &nameOrText) const;
    RingBuffer &ring(Channel channel) { return channel == Channel::Data ? m_dataIn : m_controlIn; }
    const RingBuffer &ring(Channel channel) const { return channel == Channel::Data ? m_dataIn : m_controlIn; }

    const int m_id;
    const std::unique_ptr<Backend> m_backend;

    mutable std::mutex m_mutex; ///< guards the members below up to m_inputBuffers
    bool m_stop = false;
    bool m_scanRequested = false; ///< scan at once (the filter grew, a read failed)
    std::vector<UsbId> m_filter;
    std::vector<Listed> m_listed; ///< ordered by number
    std::string m_prefix = "HID";
    std::string m_lastEventText;
    plexCallBack_t m_callback = nullptr;
    void *m_context = nullptr;
    std::shared_ptr<BackendDevice> m_device;
    std::unique_ptr<DeviceIo> m_io; ///< the open device's reader and writer
    int m_openNumber = -1;
    DeviceInfo m_openInfo;
    bool m_readFailed = false; ///< the open device's last read failed; the next scan decides
    int m_readerDrops = 0;     ///< devices the reader found gone; a scan begun before one is stale
    RingBuffer m_dataIn{kDefaultBufferSize};
    RingBuffer m_controlIn{kDefaultBufferSize};
    int m_writeBufferSize = kDefaultBufferSize;
    int m_scanMs = kDefaultScanMs;
    int m_asyncIO = 0;
    int m_break = 0;
    int m_inputBuffers = 64;

    std::mutex m_releasedMutex; ///< guards m_released
    std::vector<std::unique_ptr<DeviceIo>> m_released;
    std::mutex m_watchStart;    ///< one first scan and one watch thread
    bool m_watching = false;    ///< guarded by m_watchStart
    std::unique_ptr<HotplugMonitor> m_monitor; ///< set once, before the watch thread starts; null: periodic scans
    const int m_watchWake;      ///< eventfd: the watch thread has something to look at
    std::mutex m_scanMutex;     ///< one scan at a time
    std::recursive_mutex m_callbackMutex; ///< one callback at a time; a callback may scan again
    std::thread m_watchThread;
};

} // namespace plexio
