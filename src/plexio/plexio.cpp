// SPDX-License-Identifier: Apache-2.0
// The library's exports: a table of handles and thin calls into PlexHandle.
#include "plexio.h"

#include <cerrno>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "LastError.h"
#include "PlexHandle.h"

using plexio::PlexHandle;

namespace {

// Turns the C calls into calls on PlexHandle objects. An export looks its number up in g_handles
// through handleOf, which also starts the thread's error record, then checks buffer ranges and
// null texts, forwards the call and turns the result into an int or a text. g_handlesMutex guards
// the table and the number counter only, and is not held while a handle works. Returned texts sit
// in t_text, one per thread, so each text-returning export replaces the text of the one before.
std::mutex g_handlesMutex;
// Shared ownership lets a call that has already looked up its handle finish on a living object
// while plexDestroy takes the entry out of the table.
std::map<int, std::shared_ptr<PlexHandle>> g_handles;
// Starts at 1 because 0 means no handle. It only counts up, so the number of a destroyed handle is
// not given to the next one.
int g_nextHandle = 1;

// Returned texts live here until this thread asks for the next one.
thread_local std::string t_text;

// The handle a call is made on; the call starts here, so plexGetLastError
// answers for it alone.
std::shared_ptr<PlexHandle> handleOf(int hPlex)
{
    // Must come before the lookup: the EBADF below has to land in the record of this call, not be
    // wiped by its start.
    plexio::beginCall(hPlex);
    // Held for the lookup alone, so a slow call on one handle does not hold up calls on the
    // others.
    std::lock_guard<std::mutex> lock(g_handlesMutex);
    const auto it = g_handles.find(hPlex);
    if (it == g_handles.end()) {
        plexio::failCall(EBADF, "no such handle");
        return nullptr;
    }
    return it->second;
}

// The value is moved into t_text before its pointer is taken, so the pointer outlives the
// temporaries of the export that returns it.
const char *text(std::string value)
{
    t_text = std::move(value);
    return t_text.c_str();
}

// Building a std::string from a null pointer is undefined, so a null text from the C side is read
// as an empty one.
std::string argument(const char *value)
{
    return value == nullptr ? std::string() : std::string(value);
}

// The (length, start, count) of a caller's buffer as an offset and a size;
// count 0 runs to the buffer's end.
bool span(const void *buf, int length, int start, int count, std::size_t &offset, std::size_t &size)
{
    // A null buffer passes only with length 0. Once start is known to be no greater than length,
    // length - start below can't be negative.
    if (length < 0 || start < 0 || count < 0 || start > length || (buf == nullptr && length > 0))
        return false;
    // With length 10 and start 4, count 0 becomes 6. With start 10 it stays 0, which is a valid
    // empty range.
    if (count == 0)
        count = length - start;
    // Compared by subtraction because start + count could overflow an int. With length 10 and
    // start 4, a count of 7 is refused.
    if (count > length - start)
        return false;
    offset = static_cast<std::size_t>(start);
    size = static_cast<std::size_t>(count);
    return true;
}

// Shared by both channels. An unknown handle, a bad range and a refused write all answer 0.
int writeTo(int hPlex, PlexHandle::Channel channel, const unsigned char *buf, int length, int start, int count)
{
    const auto handle = handleOf(hPlex);
    std::size_t offset = 0;
    std::size_t size = 0;
    if (!handle || !span(buf, length, start, count, offset, size))
        return 0;
    return handle->write(channel, buf + offset, size) ? 1 : 0;
}

int readFrom(int hPlex, PlexHandle::Channel channel, unsigned char *buf, int length, int start, int count)
{
    const auto handle = handleOf(hPlex);
    std::size_t offset = 0;
    std::size_t size = 0;
    // An empty range ends here with 0 bytes moved, and the handle is not asked.
    if (!handle || !span(buf, length, start, count, offset, size) || size == 0)
        return 0;
    // size came from an int count no greater than length, so a result within it fits an int.
    return static_cast<int>(handle->read(channel, buf + offset, size));
}

int rawReport(int hPlex, PlexHandle::RawReport kind, unsigned char *buf, int length, int start, int size)
{
    const auto handle = handleOf(hPlex);
    std::size_t offset = 0;
    std::size_t bytes = 0;
    if (!handle || !span(buf, length, start, size, offset, bytes))
        return 0;
    // start is already added to the pointer, so the report ID at buf[start] is the first byte the
    // handle sees.
    return handle->rawReport(kind, buf + offset, bytes) ? 1 : 0;
}

// For exports that answer an int. The local shared_ptr keeps the handle alive until call returns,
// so the lambda may use its reference freely but must not store it.
template <typename F>
int withHandle(int hPlex, F call)
{
    const auto handle = handleOf(hPlex);
    return handle ? call(*handle) : 0;
}

} // namespace

extern "C" {

// Takes a number, builds the handle without the lock, then enters it into the table. Other threads
// can't look the handle up before it is fully built. When building fails the number is simply left
// unused.
int plexCreate(int vendorId, int productId)
{
    int id = 0;
    {
        std::lock_guard<std::mutex> lock(g_handlesMutex);
        id = g_nextHandle++;
    }
    // An exception must not leave through the C interface, so standard exceptions become the
    // answer 0.
    try {
        auto backend = plexio::Backend::fromEnvironment();
        if (!backend)
            return 0;
        auto handle = std::make_shared<PlexHandle>(id, plexio::UsbId{vendorId, productId}, std::move(backend));
        std::lock_guard<std::mutex> lock(g_handlesMutex);
        g_handles[id] = std::move(handle);
        return id;
    } catch (const std::exception &) {
        return 0; // no threads or no memory: no handle, as the caller expects on failure
    }
}

// Takes the entry out of the table first, so new calls get "no such handle", and then shuts the
// handle down. A second call with the same number finds nothing and returns.
void plexDestroy(int hPlex)
{
    // Destroying a handle from its own callback would wait for itself.
    if (PlexHandle::callbackHandleOnThisThread() == hPlex)
        return;
    // Declared outside the locked block so that the handle outlives it and is shut down after the
    // lock is released.
    std::shared_ptr<PlexHandle> handle;
    {
        std::lock_guard<std::mutex> lock(g_handlesMutex);
        const auto it = g_handles.find(hPlex);
        if (it == g_handles.end())
            return;
        handle = std::move(it->second);
        g_handles.erase(it);
    }
    // Runs without g_handlesMutex: shutdown can wait for a running callback, and a callback that
    // calls an export needs that mutex, so holding it here could block both for good.
    handle->shutdown();
}

int plexSetCallBackProc(int hPlex, plexCallBack_t callback, void *context)
{
    return withHandle(hPlex, [&](PlexHandle &h) { h.setCallback(callback, context); return 1; });
}

const char *plexGetParamString(int hPlex)
{
    const auto handle = handleOf(hPlex);
    if (!handle)
        return text({});
    const std::string *current = PlexHandle::eventTextOnThisThread();
    // Both conditions count: inside a callback of handle 3, asking about handle 5 gives the latest
    // event text of 5, not the event now being reported for 3.
    if (current != nullptr && PlexHandle::callbackHandleOnThisThread() == hPlex)
        return text(*current);
    return text(handle->lastEventText());
}

int plexNumberOfDevice(int hPlex)
{
    return withHandle(hPlex, [](PlexHandle &h) { return h.deviceCount(); });
}

const char *plexEnumDeviceName(int hPlex, int index)
{
    const auto handle = handleOf(hPlex);
    return text(handle ? handle->deviceName(index) : std::string());
}

const char *plexEnumDevice(int hPlex, int index)
{
    const auto handle = handleOf(hPlex);
    return text(handle ? handle->deviceText(index) : std::string());
}

const char *plexGetDevicePrefix(int hPlex)
{
    const auto handle = handleOf(hPlex);
    return text(handle ? handle->prefix() : std::string());
}

int plexSetDevicePrefix(int hPlex, const char *prefix)
{
    // A null prefix reaches setPrefix as an empty text.
    return withHandle(hPlex, [&](PlexHandle &h) { return h.setPrefix(argument(prefix)) ? 1 : 0; });
}

int plexOpen(int hPlex, const char *name)
{
    // A null name is looked up as an empty text instead of being read through.
    return withHandle(hPlex, [&](PlexHandle &h) { return h.open(argument(name)) ? 1 : 0; });
}

int plexIsOpen(int hPlex)
{
    return withHandle(hPlex, [](PlexHandle &h) { return h.isOpen() ? 1 : 0; });
}

int plexClose(int hPlex)
{
    return withHandle(hPlex, [](PlexHandle &h) { return h.close() ? 1 : 0; });
}

int plexWrite(int hPlex, const unsigned char *buf, int length, int start, int count)
{
    return writeTo(hPlex, PlexHandle::Channel::Data, buf, length, start, count);
}

int plexWriteCtrl(int hPlex, const unsigned char *buf, int length, int start, int count)
{
    return writeTo(hPlex, PlexHandle::Channel::Control, buf, length, start, count);
}

int plexRead(int hPlex, unsigned char *buf, int length, int start, int count)
{
    return readFrom(hPlex, PlexHandle::Channel::Data, buf, length, start, count);
}

int plexReadCtrl(int hPlex, unsigned char *buf, int length, int start, int count)
{
    return readFrom(hPlex, PlexHandle::Channel::Control, buf, length, start, count);
}

int plexBytesToRead(int hPlex)
{
    // Receive buffers hold at most 1048576 bytes, so the count fits an int.
    return withHandle(hPlex, [](PlexHandle &h) { return static_cast<int>(h.pending(PlexHandle::Channel::Data)); });
}

int plexBytesToWrite(int hPlex)
{
    return withHandle(hPlex, [](PlexHandle &h) { return static_cast<int>(h.toWrite(PlexHandle::Channel::Data)); });
}

int plexBytesToReadCtrl(int hPlex)
{
    return withHandle(hPlex,
                      [](PlexHandle &h) { return static_cast<int>(h.pending(PlexHandle::Channel::Control)); });
}

int plexBytesToWriteCtrl(int hPlex)
{
    return withHandle(hPlex,
                      [](PlexHandle &h) { return static_cast<int>(h.toWrite(PlexHandle::Channel::Control)); });
}

int plexDiscardReadBuffer(int hPlex)
{
    // The 1 says that the handle exists, not that there was something to drop. The other three
    // discard exports answer the same way.
    return withHandle(hPlex, [](PlexHandle &h) { h.discard(PlexHandle::Channel::Data); return 1; });
}

int plexDiscardWriteBuffer(int hPlex)
{
    return withHandle(hPlex, [](PlexHandle &h) { h.discardToWrite(PlexHandle::Channel::Data); return 1; });
}

int plexDiscardReadCtrlBuffer(int hPlex)
{
    return withHandle(hPlex, [](PlexHandle &h) { h.discard(PlexHandle::Channel::Control); return 1; });
}

int plexDiscardWriteCtrlBuffer(int hPlex)
{
    return withHandle(hPlex, [](PlexHandle &h) { h.discardToWrite(PlexHandle::Channel::Control); return 1; });
}

int plexGetReadBufferSize(int hPlex)
{
    return withHandle(hPlex, [](PlexHandle &h) { return h.readBufferSize(); });
}

int plexSetReadBufferSize(int hPlex, int size)
{
    return withHandle(hPlex, [&](PlexHandle &h) { return h.setReadBufferSize(size) ? 1 : 0; });
}

int plexGetWriteBufferSize(int hPlex)
{
    return withHandle(hPlex, [](PlexHandle &h) { return h.writeBufferSize(); });
}

int plexSetWriteBufferSize(int hPlex, int size)
{
    return withHandle(hPlex, [&](PlexHandle &h) { return h.setWriteBufferSize(size) ? 1 : 0; });
}

int plexGetScanTiming(int hPlex)
{
    return withHandle(hPlex, [](PlexHandle &h) { return h.scanTiming(); });
}

int plexSetScanTiming(int hPlex, int milliseconds)
{
    return withHandle(hPlex, [&](PlexHandle &h) { return h.setScanTiming(milliseconds) ? 1 : 0; });
}

int plexGetAsyncIO(int hPlex)
{
    return withHandle(hPlex, [](PlexHandle &h) { return h.asyncIO(); });
}

int plexSetAsyncIO(int hPlex, int enabled)
{
    return withHandle(hPlex, [&](PlexHandle &h) { h.setAsyncIO(enabled); return 1; });
}

int plexGetBreak(int hPlex)
{
    return withHandle(hPlex, [](PlexHandle &h) { return h.breakState(); });
}

int plexSetBreak(int hPlex, int enabled)
{
    return withHandle(hPlex, [&](PlexHandle &h) { h.setBreakState(enabled); return 1; });
}

int plexGetCTSHolding(int hPlex)
{
    // Gives the same answer as plexIsOpen: a handle with an open device counts as ready to take
    // bytes.
    return withHandle(hPlex, [](PlexHandle &h) { return h.isOpen() ? 1 : 0; });
}

int plexAddNewUSBID(int hPlex, int vendorId, int productId)
{
    // USB IDs are 16 bits wide, so 0x10000 is refused. Only the product may be -1, for any
    // product; the vendor has to be named.
    if (vendorId < 0 || vendorId > 0xFFFF || productId < -1 || productId > 0xFFFF)
        return 0;
    return withHandle(hPlex, [&](PlexHandle &h) { return h.addUsbId({vendorId, productId}) ? 1 : 0; });
}

int plexDeviceIsUSBID(int hPlex, const char *device, int vendorId, int productId)
{
    return withHandle(hPlex, [&](PlexHandle &h) {
        const auto info = h.findDevice(argument(device));
        // An unknown device and one with other IDs both answer 0, so use plexGetDeviceUSBID to
        // tell them apart.
        return info && plexio::UsbId{vendorId, productId}.matches(info->vendorId, info->productId) ? 1 : 0;
    });
}

int plexGetDeviceUSBID(int hPlex, const char *device, int *vendorId, int *productId)
{
    return withHandle(hPlex, [&](PlexHandle &h) {
        const auto info = h.findDevice(argument(device));
        // Returns before either output is written, so the caller's variables keep their values
        // when the device is unknown.
        if (!info)
            return 0;
        // Each output is optional: a caller that wants one ID passes null for the other.
        if (vendorId != nullptr)
            *vendorId = info->vendorId;
        if (productId != nullptr)
            *productId = info->productId;
        return 1;
    });
}

const char *plexGetDeviceManufacturer(int hPlex, const char *device)
{
    const auto handle = handleOf(hPlex);
    // std::nullopt stands for an unknown handle as well as an unknown device, so both end as "",
    // just like a device that has no such text.
    const auto info = handle ? handle->findDevice(argument(device)) : std::nullopt;
    return text(info ? info->manufacturer : std::string());
}

const char *plexGetDeviceProduct(int hPlex, const char *device)
{
    const auto handle = handleOf(hPlex);
    const auto info = handle ? handle->findDevice(argument(device)) : std::nullopt;
    return text(info ? info->product : std::string());
}

const char *plexGetDeviceSerialNumber(int hPlex, const char *device)
{
    const auto handle = handleOf(hPlex);
    const auto info = handle ? handle->findDevice(argument(device)) : std::nullopt;
    return text(info ? info->serialNumber : std::string());
}

const char *plexGetIndexedString(int hPlex, int stringIndex)
{
    const auto handle = handleOf(hPlex);
    return text(handle ? handle->indexedString(stringIndex) : std::string());
}

int plexGetInputReport(int hPlex, unsigned char *buf, int length, int start, int size)
{
    return rawReport(hPlex, PlexHandle::RawReport::GetInput, buf, length, start, size);
}

int plexSetOutputReport(int hPlex, const unsigned char *buf, int length, int start, int size)
{
    // The report is only read from; the shared helper takes a writable pointer.
    return rawReport(hPlex, PlexHandle::RawReport::SetOutput, const_cast<unsigned char *>(buf), length, start,
                     size);
}

int plexGetFeature(int hPlex, unsigned char *buf, int length, int start, int size)
{
    return rawReport(hPlex, PlexHandle::RawReport::GetFeature, buf, length, start, size);
}

int plexSetFeature(int hPlex, const unsigned char *buf, int length, int start, int size)
{
    // The cast holds only as long as PlexHandle::rawReport leaves the buffer unwritten for
    // SetFeature; the caller's bytes may really be constant.
    return rawReport(hPlex, PlexHandle::RawReport::SetFeature, const_cast<unsigned char *>(buf), length, start,
                     size);
}

int plexGetNumberInputBuffers(int hPlex, int *count)
{
    return withHandle(hPlex, [&](PlexHandle &h) {
        // Checked after the handle lookup, so an unknown handle is recorded as EBADF even when
        // count is null.
        if (count == nullptr)
            return 0;
        *count = h.numberInputBuffers();
        return 1;
    });
}

int plexSetNumberInputBuffers(int hPlex, int count)
{
    return withHandle(hPlex, [&](PlexHandle &h) { return h.setNumberInputBuffers(count) ? 1 : 0; });
}

int plexFlushQueue(int hPlex)
{
    return withHandle(hPlex, [](PlexHandle &h) { return h.flushQueue() ? 1 : 0; });
}

int plexCheckDevicesIsChanged(int hPlex, int raiseEvents)
{
    // With raiseEvents the callback runs on this thread before the export returns. The table's
    // mutex is free by then, so the callback may call exports itself.
    return withHandle(hPlex, [&](PlexHandle &h) { return h.checkDevicesChanged(raiseEvents != 0) ? 1 : 0; });
}

int plexIsHIDIOReady(int hPlex)
{
    return withHandle(hPlex, [](PlexHandle &h) { return h.isOpen() ? 1 : 0; });
}

const char *plexGetLastError(int hPlex, int *errorCode)
{
    // Not a call of its own: it must not clear what it reports.
    const plexio::LastError &last = plexio::lastError();
    // The record holds one call per thread. After a call on handle 3 and then one on handle 5,
    // asking about 3 gives code 0 and "".
    const bool ours = last.handle == hPlex;
    if (errorCode != nullptr)
        *errorCode = ours ? last.code : 0;
    // Copied into t_text, so a later call that starts the record afresh leaves the returned text
    // alone; the next text-returning export replaces it.
    return text(ours ? last.text : std::string());
}

} // extern "C"
