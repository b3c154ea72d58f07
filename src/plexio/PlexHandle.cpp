// SPDX-License-Identifier: Apache-2.0
#include "PlexHandle.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "LastError.h"
#include "Latin1Text.h"
#include "QuietThread.h"
#include "ReportCodec.h"

namespace plexio {
namespace {

// A device found missing by this many scans in a row is gone, unless the list
// is exact: hidapi's enumeration answers "none" when it fails, so one empty
// scan proves nothing.
constexpr int kMissedScansForRemoval = 2;
// Both bounds are allowed sizes, for the receive rings and the write limit alike: 16 bytes up to 1
// << 20, that is 1048576.
constexpr int kMinBufferSize = 16;
constexpr int kMaxBufferSize = 1 << 20;

// Set by deliver for the length of a callback and put back afterwards; 0 means this thread is in
// no callback. The text can be null within one too, for an event about no device.
thread_local int t_callbackHandle = 0;
thread_local const std::string *t_eventText = nullptr;

// Nine digits at most keep atoi within int: 999999999 still fits, while ten digits might not.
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

} // namespace

PlexHandle::PlexHandle(int id, UsbId firstId, std::unique_ptr<Backend> backend)
    : m_id(id), m_backend(std::move(backend)), m_filter{firstId}, m_watchWake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

PlexHandle::~PlexHandle()
{
    shutdown();
    if (m_watchWake >= 0)
        ::close(m_watchWake);
}

// Sets m_stop before waking the watcher, so that the woken thread sees it and open refuses a
// device from here on. With the watcher ended, the open device is closed, and reapReleased(true)
// then waits even for writes still going out.
void PlexHandle::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    wakeWatcher();
    std::thread watcher;
    {
        std::lock_guard<std::mutex> start(m_watchStart);
        // Taken under m_watchStart because ensureWatching assigns m_watchThread under it; joined
        // after unlocking, since a callback on that thread may itself call ensureWatching.
        watcher = std::move(m_watchThread);
    }
    if (watcher.joinable()) {
        if (watcher.get_id() == std::this_thread::get_id())
            watcher.detach();
        else
            watcher.join();
    }
    close();
    reapReleased(true);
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
    // Both change under one lock, so deliver copies a callback with its own context.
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

int PlexHandle::deviceCount()
{
    ensureWatching();
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_listed.size());
}

std::string PlexHandle::deviceName(int index)
{
    ensureWatching();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index < 0 || index >= static_cast<int>(m_listed.size()))
        return {};
    // Names count from 1 and follow the device's number, not its index: once number 0 is
    // unplugged, index 0 may hold number 1, whose name ends in 2.
    return m_prefix + std::to_string(m_listed[index].number + 1);
}

std::string PlexHandle::deviceText(int index)
{
    ensureWatching();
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

// The caller holds m_mutex. Ignores case. Text made of the prefix and digits is taken as a name
// and is not tried as a path when no device has that number.
int PlexHandle::findListed(const std::string &nameOrText) const
{
    const std::string upper = upperAscii(nameOrText);
    const std::string prefix = upperAscii(m_prefix);
    if (upper.compare(0, prefix.size(), prefix) == 0 && hasDigitsOnly(upper.substr(prefix.size()))) {
        // Turns the name back into a number: prefix plus "3" gives 2. Prefix plus "0" gives -1,
        // which matches nothing because numbers start at 0.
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

std::optional<DeviceInfo> PlexHandle::findDevice(const std::string &nameOrText)
{
    ensureWatching();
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
        // Set for a known id too, so the call asks for a rescan either way. Before the watcher
        // exists, flag and wake-up count simply wait for it.
        m_scanRequested = true;
    }
    wakeWatcher();
    return true;
}

// ---- scanning ----

void PlexHandle::ensureWatching()
{
    // Held through the first scan, so a second thread asking for the list waits until it is
    // filled. Lock order: m_watchStart, then m_scanMutex, then m_mutex.
    std::lock_guard<std::mutex> start(m_watchStart);
    if (m_watching)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop)
            return;
    }
    m_watching = true;
    // The monitor listens before the first list is taken, so that nothing
    // arriving in between is missed.
    m_monitor = m_backend->monitor();
    // The events are dropped: devices present at the start are listed without a plug-in event.
    scan();
    m_watchThread = startQuietThread("plexio-watch", [this] { watchLoop(); });
}

void PlexHandle::wakeWatcher()
{
    const std::uint64_t one = 1;
    if (m_watchWake >= 0 && ::write(m_watchWake, &one, sizeof one) < 0) {
        // A counter at its limit is readable already.
    }
}

// Runs on the watcher thread until m_stop. It scans after a timeout, a requested scan or a hotplug
// event, and delivers what changed from this thread. The interval is read anew each round, so
// setScanTiming takes effect after its wake-up.
void PlexHandle::watchLoop()
{
    for (;;) {
        // -1 waits without limit, which holds where a monitor announces changes or the interval is
        // 0.
        int timeoutMs = -1;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                return;
            if (!m_monitor && m_scanMs > 0)
                timeoutMs = m_scanMs;
        }
        // udev's events, or the interval; a wake-up for a new interval only
        // starts the wait again.
        pollfd fds[2] = {{m_watchWake, POLLIN, 0}, {m_monitor ? m_monitor->fd() : -1, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        bool scanNow = ready == 0;
        if (fds[0].revents != 0) {
            std::uint64_t count = 0;
            if (::read(m_watchWake, &count, sizeof count) < 0) {
                // Another wake-up took it; the flags below say what is asked.
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                return;
            // The flag is read and cleared under one lock, so a request made after this point
            // keeps its own flag and wake-up. A wake-up without the flag causes no scan.
            scanNow = scanNow || m_scanRequested;
            m_scanRequested = false;
        }
        if (fds[1].revents != 0 && m_monitor->takeEvents())
            scanNow = true;
        if (scanNow)
            deliver(scan());
    }
}

// Takes one list from the backend, applies it to m_listed and returns the events for the caller to
// deliver, or ignore, once the locks are released. m_scanMutex keeps the watcher and
// checkDevicesChanged from applying lists out of order.
std::vector<PlexHandle::Event> PlexHandle::scan()
{
    std::lock_guard<std::mutex> scanLock(m_scanMutex);
    std::vector<UsbId> filter;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        filter = m_filter;
    }
    std::vector<Event> events;
    std::unique_ptr<DeviceIo> lost;
    for (bool applied = false; !applied;) {
        int dropsBefore = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            dropsBefore = m_readerDrops;
        }
        // Done without m_mutex, so reads and writes go on while the backend searches.
        const ScanResult found = m_backend->enumerate(filter);
        std::lock_guard<std::mutex> lock(m_mutex);
        // A device the reader dropped meanwhile may still be in this result;
        // listing it again would bring back what is gone.
        if (m_readerDrops != dropsBefore)
            continue;
        // Drops come first, which frees their numbers: a device that comes back under another
        // identity can get its old number in the same scan.
        lost = dropMissing(found, filter, events);
        listArrivals(found, filter, events);
        applied = true;
    }
    // Outside m_mutex, because release may join the reader thread, which takes m_mutex in
    // onReports.
    release(std::move(lost));
    return events;
}

// The caller holds m_mutex. Goes through the list once: devices found again are refreshed, the
// others are removed when the proof suffices. Returns the open device's DeviceIo if it was among
// them, for release after unlocking.
std::unique_ptr<DeviceIo> PlexHandle::dropMissing(const ScanResult &found, const std::vector<UsbId> &filter,
                                                  std::vector<Event> &events)
{
    std::unique_ptr<DeviceIo> lost;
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
        // An unanswered device is kept without its count going up. Otherwise the count rises
        // first: one miss makes 1, below 2, and the device stays; a second makes 2 and it goes. An
        // exact list or a failed read removes it at the first miss.
        if (unanswered || (++it->missedScans < kMissedScansForRemoval && !provenByRead && !found.exact)) {
            ++it;
            continue;
        }
        if (isOpen)
            lost = takeOpenDevice();
        // The open device raises this one event in place of PLEX_EV_DEVICE_REMOVED. It is built
        // before erase makes the entry invalid.
        events.push_back({isOpen ? PLEX_EV_OPEN_DEVICE_GONE : PLEX_EV_DEVICE_REMOVED, it->number, it->info.path,
                          true});
        it = m_listed.erase(it);
    }
    return lost;
}

// The caller holds m_mutex. Unlisted devices that match the filter get the lowest free number:
// with 0, 1 and 3 taken, the loop stops at 3 and gives 2.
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
    ensureWatching();
    const std::vector<Event> events = scan();
    // Without raiseEvents the changes are applied but their events are lost, as the next scan
    // finds the list up to date.
    if (raiseEvents)
        deliver(events);
    return !events.empty();
}

// ---- events ----

void PlexHandle::deliver(const std::vector<Event> &events)
{
    // Calls the callback without m_mutex, so that it may use this handle, reads included.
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
        // One callback at a time per handle, across the reader and watcher threads. Recursive,
        // because a callback that calls checkDevicesChanged can bring deliver back in on its own
        // thread.
        std::lock_guard<std::recursive_mutex> once(m_callbackMutex);
        // Saved and put back, so after a nested callback the outer one sees its own handle and
        // text again.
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
    ensureWatching();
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
    // Closed first, because the old node's flock would make opening the same device again fail as
    // busy. If the open below then fails, no device is open.
    close();
    std::shared_ptr<BackendDevice> device = m_backend->open(info);
    if (!device)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    // shutdown may have begun while the lock was free; a DeviceIo started now could miss its
    // close.
    if (m_stop)
        return false;
    m_device = std::move(device);
    m_openNumber = number;
    m_openInfo = info;
    m_readFailed = false;
    m_dataIn.clear();
    m_controlIn.clear();
    // Started inside the lock: the reader's first report waits for it, and
    // finds the device it belongs to.
    DeviceIo::Sink &sink = *this;
    m_io = std::make_unique<DeviceIo>(m_device, sink);
    return true;
}

bool PlexHandle::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_device != nullptr;
}

// Returns whether a device was open. Also clears away earlier DeviceIo objects that have finished
// sending since.
bool PlexHandle::close()
{
    std::unique_ptr<DeviceIo> io;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        io = takeOpenDevice();
    }
    const bool wasOpen = io != nullptr;
    release(std::move(io));
    reapReleased(false);
    return wasOpen;
}

// The caller holds m_mutex and passes the result to release after unlocking. From here on
// onReports, onGone and onReadFailed ignore the old device, since m_device no longer matches.
std::unique_ptr<DeviceIo> PlexHandle::takeOpenDevice()
{
    m_device.reset();
    m_openNumber = -1;
    m_readFailed = false;
    m_dataIn.clear();
    m_controlIn.clear();
    return std::move(m_io);
}

// Call without m_mutex. Stops the DeviceIo and destroys it, or parks it in m_released while it is
// still sending or when this is one of its own threads, which could not join itself; reapReleased
// destroys it later.
void PlexHandle::release(std::unique_ptr<DeviceIo> io)
{
    if (!io)
        return;
    io->stop();
    // What was written before still goes out; a device that does not take
    // it keeps its descriptor (and the lock) until the kernel gives up on
    // the write. The caller waits for neither.
    if (io->sending() || io->runsOnThisThread()) {
        std::lock_guard<std::mutex> lock(m_releasedMutex);
        m_released.push_back(std::move(io));
        return;
    }
    io.reset();
}

void PlexHandle::reapReleased(bool all)
{
    std::vector<std::unique_ptr<DeviceIo>> done;
    {
        std::lock_guard<std::mutex> lock(m_releasedMutex);
        for (auto it = m_released.begin(); it != m_released.end();) {
            // With all set, destruction waits for the ones still sending; otherwise they stay for
            // a later close.
            if (all || (!(*it)->sending() && !(*it)->runsOnThisThread())) {
                done.push_back(std::move(*it));
                it = m_released.erase(it);
            } else {
                ++it;
            }
        }
    }
    done.clear(); // joins their threads, outside the lock
}

// ---- reading ----

void PlexHandle::onReports(const BackendDevice &device, const std::vector<DeviceIo::Report> &reports)
{
    std::size_t counts[2] = {0, 0};
    bool overflow[2] = {false, false};
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_device.get() != &device)
            return; // closed meanwhile: what it sent is no one's now
        for (const DeviceIo::Report &report : reports)
            acceptReport(report.data(), report.size(), counts, overflow);
    }
    std::vector<Event> events;
    // One event per channel for the whole batch: data payloads of 10, 10 and 5 bytes give one
    // event with 25.
    if (counts[0] > 0)
        events.push_back({PLEX_EV_DATA_ARRIVED, static_cast<int>(counts[0]), {}, false});
    if (counts[1] > 0)
        events.push_back({PLEX_EV_CTRL_ARRIVED, static_cast<int>(counts[1]), {}, false});
    for (int channel = 0; channel < 2; ++channel) {
        // The parameter here is the channel index, not a byte count.
        if (overflow[channel])
            events.push_back({PLEX_EV_RX_OVERFLOW, channel, {}, false});
    }
    deliver(events);
}

void PlexHandle::onGone(const BackendDevice &device)
{
    std::vector<Event> events;
    std::unique_ptr<DeviceIo> io;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_device.get() != &device)
            return;
        io = dropOpenDevice(events);
    }
    release(std::move(io)); // this very thread: it ends once this returns
    deliver(events);
}

void PlexHandle::onReadFailed(const BackendDevice &device)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_device.get() != &device)
            return;
        // Perhaps only passing: let a scan look for the device now.
        m_readFailed = true;
        // The watcher's scan decides: dropMissing clears m_readFailed if the device is found, and
        // otherwise needs just this one miss to remove it.
        m_scanRequested = true;
    }
    wakeWatcher();
}

// The caller holds m_mutex. The event is built before takeOpenDevice resets m_openNumber, and the
// raised m_readerDrops makes a scan under way enumerate again.
std::unique_ptr<DeviceIo> PlexHandle::dropOpenDevice(std::vector<Event> &events)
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
    return takeOpenDevice();
}

// The caller holds m_mutex. Reports that are invalid, empty or of another report id are skipped
// without an event.
void PlexHandle::acceptReport(const std::uint8_t *report, std::size_t length, std::size_t counts[2], bool overflow[2])
{
    const auto unpacked = ReportCodec::unpack(report, length);
    if (!unpacked.valid || unpacked.payload.empty())
        return;
    int channel;
    if (unpacked.reportId == ReportCodec::kDataReport)
        channel = 0;
    else if (unpacked.reportId == ReportCodec::kControlReport)
        channel = 1;
    else
        return;
    RingBuffer &target = channel == 0 ? m_dataIn : m_controlIn;
    const std::size_t taken = target.push(unpacked.payload.data(), unpacked.payload.size());
    // Counts what the ring took: of 60 bytes with 40 taken, 40 are counted and the overflow is
    // flagged.
    counts[channel] += taken;
    if (taken < unpacked.payload.size())
        overflow[channel] = true;
}

// ---- channel I/O ----

bool PlexHandle::write(Channel channel, const std::uint8_t *data, std::size_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A write longer than the whole buffer limit is refused at once. m_io and m_device are set and
    // cleared together, so testing m_io covers m_device below.
    if (!m_io || length > static_cast<std::size_t>(m_writeBufferSize))
        return false;
    const bool isData = channel == Channel::Data;
    const ReportLayout layout = m_device->layout();
    return m_io->queue(ReportCodec::pack(isData ? ReportCodec::kDataReport : ReportCodec::kControlReport, data,
                                         length, isData ? layout.outData : layout.outControl),
                       isData ? 0 : 1, static_cast<std::size_t>(m_writeBufferSize));
}

std::size_t PlexHandle::toWrite(Channel channel) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_io ? m_io->toWrite(channel == Channel::Data ? 0 : 1) : 0;
}

void PlexHandle::discardToWrite(Channel channel)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_io)
        m_io->discardQueued(channel == Channel::Data ? 0 : 1);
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
    // 0 is allowed and turns interval scans off; see watchLoop.
    if (milliseconds < 0)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_scanMs = milliseconds;
    }
    // Otherwise the watcher would sit out the old interval, or wait without end if that was 0.
    wakeWatcher();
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
    // Any nonzero value reads back as 1.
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
    // m_openInfo outlives a close, so m_device tells whether it is current.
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
    // The copied pointer keeps the device alive while the calls below run without m_mutex, even if
    // another thread closes it meanwhile.
    std::shared_ptr<BackendDevice> device;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (kind == RawReport::SetOutput && m_io && length > 0) // a write: on the writer thread too
            return m_io->queue({DeviceIo::Report(report, report + length)}, -1, 0);
        device = m_device;
    }
    if (!device || length == 0)
        return false;
    switch (kind) {
    case RawReport::GetInput: return device->getInputReport(report, length) >= 0;
    case RawReport::SetOutput: return false;
    case RawReport::GetFeature: return device->getFeature(report, length) >= 0;
    case RawReport::SetFeature: return device->setFeature(report, length) >= 0;
    }
    return false;
}

bool PlexHandle::flushQueue()
{
    // The reader empties the kernel's queue as reports arrive, so what is
    // queued is what the receive buffers hold.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_device)
        return false;
    m_dataIn.clear();
    m_controlIn.clear();
    return true;
}

} // namespace plexio
