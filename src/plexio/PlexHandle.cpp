// SPDX-License-Identifier: Apache-2.0
#include "PlexHandle.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <pthread.h>

#include "LastError.h"
#include "Latin1Text.h"
#include "ReportCodec.h"

namespace plexio {
namespace {

// The reader gives up the device this often so that closing never waits long.
constexpr int kReadSliceMs = 20;
// After a read failed on a device that is still there, the reader waits this
// long before the next one; each failure asks for a scan, so this also bounds
// the scans a device that keeps failing causes.
constexpr int kFailedReadPauseMs = 100;
// A device found missing by this many scans in a row is gone: hidapi's
// enumeration answers "none" when it fails, so one empty scan proves nothing.
constexpr int kMissedScansForRemoval = 2;
// Reports taken in one go before the arrivals are announced.
constexpr int kReportsPerBatch = 64;
constexpr int kMinBufferSize = 16;
constexpr int kMaxBufferSize = 1 << 20;

thread_local int t_callbackHandle = 0;
thread_local const std::string *t_eventText = nullptr;

bool hasDigitsOnly(const std::string &text)
{
    return !text.empty() && text.size() <= 9
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool wantedBy(const std::vector<UsbId> &filter, const DeviceInfo &device)
{
    return std::any_of(filter.begin(), filter.end(),
                       [&](const UsbId &id) { return id.matches(device.vendorId, device.productId); });
}

// Starts a thread with every signal blocked (the program's handlers run on
// its own threads; a signal landing here would cut a device read short).
// Faults that the kernel raises on the thread itself stay deliverable.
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

} // namespace

PlexHandle::PlexHandle(int id, UsbId firstId, std::unique_ptr<Backend> backend)
    : m_id(id), m_backend(std::move(backend)), m_filter{firstId}
{
    scan();
    m_scanThread = startQuietThread("plexio-scan", [this] { scanLoop(); });
    m_readThread = startQuietThread("plexio-read", [this] { readLoop(); });
}

PlexHandle::~PlexHandle()
{
    shutdown();
}

void PlexHandle::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_scanWake.notify_all();
    m_readWake.notify_all();
    for (std::thread *thread : {&m_scanThread, &m_readThread}) {
        if (!thread->joinable())
            continue;
        if (thread->get_id() == std::this_thread::get_id())
            thread->detach();
        else
            thread->join();
    }
    close();
}

int PlexHandle::callbackHandleOnThisThread()
{
    return t_callbackHandle;
}

const std::string *PlexHandle::eventTextOnThisThread()
{
    return t_eventText;
}

void PlexHandle::setCallback(plexCallBack_t callback, void *context)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callback = callback;
    m_context = context;
}

std::string PlexHandle::lastEventText() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastEventText;
}

// ---- device list ----

int PlexHandle::deviceCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_listed.size());
}

std::string PlexHandle::deviceName(int index) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index < 0 || index >= static_cast<int>(m_listed.size()))
        return {};
    return m_prefix + std::to_string(m_listed[index].number + 1);
}

std::string PlexHandle::deviceText(int index) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index < 0 || index >= static_cast<int>(m_listed.size()))
        return {};
    return m_listed[index].info.path;
}

std::string PlexHandle::prefix() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_prefix;
}

bool PlexHandle::setPrefix(const std::string &prefix)
{
    if (prefix.empty())
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_prefix = prefix;
    return true;
}

int PlexHandle::findListed(const std::string &nameOrText) const
{
    const std::string upper = upperAscii(nameOrText);
    const std::string prefix = upperAscii(m_prefix);
    if (upper.compare(0, prefix.size(), prefix) == 0 && hasDigitsOnly(upper.substr(prefix.size()))) {
        const int number = std::atoi(upper.c_str() + prefix.size()) - 1;
        for (std::size_t i = 0; i < m_listed.size(); ++i) {
            if (m_listed[i].number == number)
                return static_cast<int>(i);
        }
        return -1;
    }
    for (std::size_t i = 0; i < m_listed.size(); ++i) {
        if (upperAscii(m_listed[i].info.path) == upper)
            return static_cast<int>(i);
    }
    return -1;
}

std::optional<DeviceInfo> PlexHandle::findDevice(const std::string &nameOrText) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int index = findListed(nameOrText);
    if (index < 0)
        return std::nullopt;
    return m_listed[index].info;
}

bool PlexHandle::addUsbId(const UsbId &id)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool known = std::any_of(m_filter.begin(), m_filter.end(), [&](const UsbId &have) {
            return have.vendorId == id.vendorId && have.productId == id.productId;
        });
        if (!known)
            m_filter.push_back(id);
        m_scanRequested = true;
    }
    m_scanWake.notify_all();
    return true;
}

// ---- scanning ----

void PlexHandle::scanLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        const int timingSeen = m_scanTimingChanges;
        const auto woken = [&] { return m_stop || m_scanRequested || m_scanTimingChanges != timingSeen; };
        bool timedOut = false;
        if (m_scanMs > 0)
            timedOut = !m_scanWake.wait_for(lock, std::chrono::milliseconds(m_scanMs), woken);
        else
            m_scanWake.wait(lock, woken);
        if (m_stop)
            break;
        if (!timedOut && !m_scanRequested)
            continue; // a new interval: start waiting again
        m_scanRequested = false;
        lock.unlock();
        deliver(scan());
        lock.lock();
    }
}

std::vector<PlexHandle::Event> PlexHandle::scan()
{
    std::lock_guard<std::mutex> scanLock(m_scanMutex);
    std::vector<UsbId> filter;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        filter = m_filter;
    }
    std::vector<Event> events;
    std::shared_ptr<BackendDevice> lost;
    for (bool applied = false; !applied;) {
        int dropsBefore = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            dropsBefore = m_readerDrops;
        }
        const ScanResult found = m_backend->enumerate(filter);
        std::lock_guard<std::mutex> lock(m_mutex);
        // A device the reader dropped meanwhile may still be in this result;
        // listing it again would bring back what is gone.
        if (m_readerDrops != dropsBefore)
            continue;
        lost = dropMissing(found, filter, events);
        listArrivals(found, filter, events);
        applied = true;
    }
    if (lost) {
        waitForReader();
        lost.reset();
    }
    return events;
}

std::shared_ptr<BackendDevice> PlexHandle::dropMissing(const ScanResult &found, const std::vector<UsbId> &filter,
                                                       std::vector<Event> &events)
{
    std::shared_ptr<BackendDevice> lost;
    for (auto it = m_listed.begin(); it != m_listed.end();) {
        const bool isOpen = it->number == m_openNumber;
        const auto now = std::find_if(found.devices.begin(), found.devices.end(), [&](const DeviceInfo &device) {
            return device.identity() == it->info.identity() && wantedBy(filter, device);
        });
        if (now != found.devices.end()) {
            it->info = *now;
            it->missedScans = 0;
            if (isOpen)
                m_readFailed = false; // still there: the failed read was passing
            ++it;
            continue;
        }
        const bool unanswered = std::find(found.unanswered.begin(), found.unanswered.end(), it->info.path)
            != found.unanswered.end();
        // A failed read of the open device and one scan without it are
        // proof enough; otherwise the device must be missed twice in a row.
        const bool provenByRead = isOpen && m_readFailed;
        if (unanswered || (++it->missedScans < kMissedScansForRemoval && !provenByRead)) {
            ++it;
            continue;
        }
        if (isOpen) {
            lost = std::move(m_device);
            m_openNumber = -1;
            m_readFailed = false;
            m_dataIn.clear();
            m_controlIn.clear();
        }
        events.push_back({isOpen ? PLEX_EV_OPEN_DEVICE_GONE : PLEX_EV_DEVICE_REMOVED, it->number, it->info.path,
                          true});
        it = m_listed.erase(it);
    }
    return lost;
}

void PlexHandle::listArrivals(const ScanResult &found, const std::vector<UsbId> &filter, std::vector<Event> &events)
{
    for (const DeviceInfo &device : found.devices) {
        const bool listed = std::any_of(m_listed.begin(), m_listed.end(),
                                        [&](const Listed &have) { return have.info.identity() == device.identity(); });
        if (listed || !wantedBy(filter, device))
            continue;
        int number = 0;
        for (const Listed &have : m_listed) { // ordered, so the first gap is the lowest free number
            if (have.number != number)
                break;
            ++number;
        }
        m_listed.push_back({number, device});
        std::sort(m_listed.begin(), m_listed.end(), [](const Listed &a, const Listed &b) { return a.number < b.number; });
        events.push_back({PLEX_EV_DEVICE_PLUGIN, number, device.path, true});
    }
}

bool PlexHandle::checkDevicesChanged(bool raiseEvents)
{
    const std::vector<Event> events = scan();
    if (raiseEvents)
        deliver(events);
    return !events.empty();
}

// ---- events ----

void PlexHandle::deliver(const std::vector<Event> &events)
{
    for (const Event &event : events) {
        plexCallBack_t callback;
        void *context;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (event.isDevice)
                m_lastEventText = event.text;
            callback = m_callback;
            context = m_context;
        }
        if (callback == nullptr)
            continue;
        std::lock_guard<std::recursive_mutex> once(m_callbackMutex);
        const int outerHandle = t_callbackHandle;
        const std::string *outerText = t_eventText;
        t_callbackHandle = m_id;
        if (event.isDevice)
            t_eventText = &event.text;
        callback(m_id, context, event.code, event.param);
        t_callbackHandle = outerHandle;
        t_eventText = outerText;
    }
}

// ---- open and close ----

bool PlexHandle::open(const std::string &nameOrText)
{
    int number = -1;
    DeviceInfo info;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int index = findListed(nameOrText);
        if (index < 0) {
            failCall(ENODEV, nameOrText + ": no such device among those found; plug it in and scan again");
            return false;
        }
        number = m_listed[index].number;
        info = m_listed[index].info;
    }
    close();
    std::shared_ptr<BackendDevice> device = m_backend->open(info);
    if (!device)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop)
            return false;
        m_device = std::move(device);
        m_openNumber = number;
        m_openInfo = info;
        m_readFailed = false;
        m_dataIn.clear();
        m_controlIn.clear();
    }
    m_readWake.notify_all();
    return true;
}

bool PlexHandle::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_device != nullptr;
}

bool PlexHandle::close()
{
    std::shared_ptr<BackendDevice> device;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        device = std::move(m_device);
        m_openNumber = -1;
        m_readFailed = false;
        m_dataIn.clear();
        m_controlIn.clear();
    }
    if (!device)
        return false;
    waitForReader();
    return true;
}

void PlexHandle::waitForReader()
{
    // The reader copies the device pointer and drops it again inside this
    // lock; once we hold it with the pointer cleared, it has let go.
    std::lock_guard<std::mutex> io(m_ioMutex);
}

// ---- reading ----

void PlexHandle::readLoop()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_readWake.wait(lock, [this] { return m_stop || m_device != nullptr; });
            if (m_stop)
                return;
        }
        std::vector<Event> events;
        bool readOk = true;
        {
            std::lock_guard<std::mutex> io(m_ioMutex);
            std::shared_ptr<BackendDevice> device;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                device = m_device;
            }
            if (device)
                readOk = readBatch(device, events);
        }
        deliver(events);
        if (!readOk) {
            // Until the scan has decided, a failing device is not read in a tight loop.
            std::unique_lock<std::mutex> lock(m_mutex);
            m_readWake.wait_for(lock, std::chrono::milliseconds(kFailedReadPauseMs), [this] { return m_stop; });
        }
    }
}

bool PlexHandle::readBatch(const std::shared_ptr<BackendDevice> &device, std::vector<Event> &events)
{
    ReportCodec::Report report{};
    std::size_t counts[2] = {0, 0};
    bool overflow[2] = {false, false};
    int length = device->readReport(report.data(), report.size(), kReadSliceMs);
    for (int taken = 0; length > 0;) {
        acceptReport(report.data(), length, counts, overflow);
        if (++taken == kReportsPerBatch)
            break;
        length = device->readReport(report.data(), report.size(), 0);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (counts[0] > 0)
        events.push_back({PLEX_EV_DATA_ARRIVED, static_cast<int>(counts[0]), {}, false});
    if (counts[1] > 0)
        events.push_back({PLEX_EV_CTRL_ARRIVED, static_cast<int>(counts[1]), {}, false});
    for (int channel = 0; channel < 2; ++channel) {
        if (overflow[channel])
            events.push_back({PLEX_EV_RX_OVERFLOW, channel, {}, false});
    }
    if (length >= 0 || m_device != device)
        return true;
    if (device->isGone()) {
        dropOpenDevice(events);
        return true;
    }
    // Perhaps only interrupted: let a scan look for the device now.
    m_readFailed = true;
    m_scanRequested = true;
    m_scanWake.notify_all();
    return false;
}

void PlexHandle::dropOpenDevice(std::vector<Event> &events)
{
    const auto it = std::find_if(m_listed.begin(), m_listed.end(),
                                 [&](const Listed &have) { return have.number == m_openNumber; });
    std::string path;
    if (it != m_listed.end()) {
        path = it->info.path;
        m_listed.erase(it);
    }
    events.push_back({PLEX_EV_OPEN_DEVICE_GONE, m_openNumber, path, true});
    ++m_readerDrops;
    m_device.reset();
    m_openNumber = -1;
    m_readFailed = false;
    m_dataIn.clear();
    m_controlIn.clear();
}

void PlexHandle::acceptReport(const std::uint8_t *report, int length, std::size_t counts[2], bool overflow[2])
{
    const auto unpacked = ReportCodec::unpack(report, static_cast<std::size_t>(length));
    if (!unpacked.valid || unpacked.payload.empty())
        return;
    int channel;
    if (unpacked.reportId == ReportCodec::kDataReport)
        channel = 0;
    else if (unpacked.reportId == ReportCodec::kControlReport)
        channel = 1;
    else
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    RingBuffer &target = channel == 0 ? m_dataIn : m_controlIn;
    const std::size_t taken = target.push(unpacked.payload.data(), unpacked.payload.size());
    counts[channel] += taken;
    if (taken < unpacked.payload.size())
        overflow[channel] = true;
}

// ---- channel I/O ----

bool PlexHandle::write(Channel channel, const std::uint8_t *data, std::size_t length)
{
    std::shared_ptr<BackendDevice> device;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        device = m_device;
        if (!device || length > static_cast<std::size_t>(m_writeBufferSize))
            return false;
    }
    const std::uint8_t id = channel == Channel::Data ? ReportCodec::kDataReport : ReportCodec::kControlReport;
    std::lock_guard<std::mutex> together(m_writeMutex);
    for (const ReportCodec::Report &report : ReportCodec::pack(id, data, length)) {
        if (!device->writeReport(report.data(), report.size()))
            return false;
    }
    return true;
}

std::size_t PlexHandle::read(Channel channel, std::uint8_t *out, std::size_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return ring(channel).pop(out, length);
}

std::size_t PlexHandle::pending(Channel channel) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return ring(channel).size();
}

void PlexHandle::discard(Channel channel)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ring(channel).clear();
}

// ---- settings kept per handle ----

int PlexHandle::readBufferSize() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_dataIn.capacity());
}

bool PlexHandle::setReadBufferSize(int size)
{
    if (size < kMinBufferSize || size > kMaxBufferSize)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dataIn.setCapacity(static_cast<std::size_t>(size));
    m_controlIn.setCapacity(static_cast<std::size_t>(size));
    return true;
}

int PlexHandle::writeBufferSize() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_writeBufferSize;
}

bool PlexHandle::setWriteBufferSize(int size)
{
    if (size < kMinBufferSize || size > kMaxBufferSize)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writeBufferSize = size;
    return true;
}

int PlexHandle::scanTiming() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_scanMs;
}

bool PlexHandle::setScanTiming(int milliseconds)
{
    if (milliseconds < 0)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_scanMs = milliseconds;
        ++m_scanTimingChanges;
    }
    m_scanWake.notify_all();
    return true;
}

int PlexHandle::asyncIO() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_asyncIO;
}

void PlexHandle::setAsyncIO(int value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_asyncIO = value != 0;
}

int PlexHandle::breakState() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_break;
}

void PlexHandle::setBreakState(int value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_break = value != 0;
}

int PlexHandle::numberInputBuffers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inputBuffers;
}

bool PlexHandle::setNumberInputBuffers(int count)
{
    if (count < 2 || count > 512)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inputBuffers = count;
    return true;
}

// ---- raw reports ----

std::string PlexHandle::indexedString(int index)
{
    // hidraw cannot fetch string descriptors by index; the enumeration's
    // strings are the usual indexes 1 to 3, on every backend alike.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_device)
        return {};
    switch (index) {
    case 1: return m_openInfo.manufacturer;
    case 2: return m_openInfo.product;
    case 3: return m_openInfo.serialNumber;
    default: return {};
    }
}

bool PlexHandle::rawReport(RawReport kind, std::uint8_t *report, std::size_t length)
{
    std::shared_ptr<BackendDevice> device;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        device = m_device;
    }
    if (!device || length == 0)
        return false;
    switch (kind) {
    case RawReport::GetInput: return device->getInputReport(report, length) >= 0;
    case RawReport::SetOutput: return device->setOutputReport(report, length) >= 0;
    case RawReport::GetFeature: return device->getFeature(report, length) >= 0;
    case RawReport::SetFeature: return device->setFeature(report, length) >= 0;
    }
    return false;
}

bool PlexHandle::flushQueue()
{
    // Taking the reader's lock keeps it from delivering what we drop here.
    std::lock_guard<std::mutex> io(m_ioMutex);
    std::shared_ptr<BackendDevice> device;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        device = m_device;
    }
    if (!device)
        return false;
    ReportCodec::Report report{};
    for (int i = 0; i < 1024 && device->readReport(report.data(), report.size(), 0) > 0; ++i) {
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_dataIn.clear();
    m_controlIn.clear();
    return true;
}

} // namespace plexio
