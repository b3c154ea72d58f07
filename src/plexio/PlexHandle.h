// SPDX-License-Identifier: Apache-2.0
#pragma once
// One library handle: its scan filter and device list, at most one open
// device with its two receive buffers, and two threads of its own (one
// scans for devices, one reads the open device). Every member may be
// called from any thread. The threads block every signal, so a handler the
// program installs never interrupts a read.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Backend.h"
#include "RingBuffer.h"
#include "plexio.h"

namespace plexio {

class PlexHandle
{
public:
    enum class Channel { Data, Control };
    enum class RawReport { GetInput, SetOutput, GetFeature, SetFeature };

    static constexpr int kDefaultBufferSize = 4096;
    static constexpr int kDefaultScanMs = 500;

    /// Scans once (without events) and starts the threads.
    PlexHandle(int id, UsbId firstId, std::unique_ptr<Backend> backend);
    ~PlexHandle();
    PlexHandle(const PlexHandle &) = delete;
    PlexHandle &operator=(const PlexHandle &) = delete;

    /// Stops both threads and closes the device; waits for a running callback.
    void shutdown();

    /// The handle whose callback runs on this thread now, 0 when none.
    static int callbackHandleOnThisThread();
    /// The device text of the event that callback reports (null outside one).
    static const std::string *eventTextOnThisThread();

    void setCallback(plexCallBack_t callback, void *context);
    /// Text of the latest device event.
    std::string lastEventText() const;

    int deviceCount() const;
    std::string deviceName(int index) const;
    std::string deviceText(int index) const;
    std::string prefix() const;
    bool setPrefix(const std::string &prefix);
    /// A listed device by name or device text.
    std::optional<DeviceInfo> findDevice(const std::string &nameOrText) const;
    bool addUsbId(const UsbId &id);

    bool open(const std::string &nameOrText);
    bool isOpen() const;
    bool close();

    bool write(Channel channel, const std::uint8_t *data, std::size_t length);
    std::size_t read(Channel channel, std::uint8_t *out, std::size_t length);
    std::size_t pending(Channel channel) const;
    void discard(Channel channel);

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

    void scanLoop();
    void readLoop();
    /// One scan; applies the result and answers the events it caused.
    std::vector<Event> scan();
    /// Caller holds m_mutex: takes off the list what the scan proves gone;
    /// answers the open device when it is among them.
    std::shared_ptr<BackendDevice> dropMissing(const ScanResult &found, const std::vector<UsbId> &filter,
                                               std::vector<Event> &events);
    /// Caller holds m_mutex: lists the new devices under the lowest free numbers.
    void listArrivals(const ScanResult &found, const std::vector<UsbId> &filter, std::vector<Event> &events);
    /// False when the read failed and the device may still be there.
    bool readBatch(const std::shared_ptr<BackendDevice> &device, std::vector<Event> &events);
    /// Caller holds m_mutex: closes the open device as gone and lists the event.
    void dropOpenDevice(std::vector<Event> &events);
    void acceptReport(const std::uint8_t *report, int length, std::size_t counts[2], bool overflow[2]);
    void deliver(const std::vector<Event> &events);
    /// Waits until the reader holds no reference to the device any more.
    void waitForReader();
    /// Caller holds m_mutex.
    int findListed(const std::string &nameOrText) const;
    RingBuffer &ring(Channel channel) { return channel == Channel::Data ? m_dataIn : m_controlIn; }
    const RingBuffer &ring(Channel channel) const { return channel == Channel::Data ? m_dataIn : m_controlIn; }

    const int m_id;
    const std::unique_ptr<Backend> m_backend;

    mutable std::mutex m_mutex; ///< everything below unless said otherwise
    std::condition_variable m_scanWake;
    std::condition_variable m_readWake;
    bool m_stop = false;
    bool m_scanRequested = false; ///< scan at once (the filter grew)
    int m_scanTimingChanges = 0;
    std::vector<UsbId> m_filter;
    std::vector<Listed> m_listed; ///< ordered by number
    std::string m_prefix = "HID";
    std::string m_lastEventText;
    plexCallBack_t m_callback = nullptr;
    void *m_context = nullptr;
    std::shared_ptr<BackendDevice> m_device;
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

    std::mutex m_ioMutex;       ///< held by the reader while it uses the device
    std::mutex m_writeMutex;    ///< keeps the reports of one write together
    std::mutex m_scanMutex;     ///< one scan at a time
    std::recursive_mutex m_callbackMutex; ///< one callback at a time; a callback may scan again
    std::thread m_scanThread;
    std::thread m_readThread;
};

} // namespace plexio
