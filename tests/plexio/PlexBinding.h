// SPDX-License-Identifier: Apache-2.0
#pragma once
// The HID library's exports bound by name from a loaded libplexio.so, a
// recorder for its callback, and channel helpers: what every test that
// drives the library directly shares.
#include <QtTest>

#include <dlfcn.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "plexio.h"

namespace plexbinding {

/// Every export, bound by name.
struct Plex {
// One list drives two expansions below: the first declares a pointer for a name, the second looks
// it up. A name added here gets both, provided plexio.h has a matching type ending in _t.
// plexGetLastError stays out because its absence must not count as missing.
#define PLEX_EXPORTS(X)                                                                                              \
    X(plexCreate) X(plexDestroy) X(plexSetCallBackProc) X(plexGetParamString) X(plexNumberOfDevice)                  \
    X(plexEnumDeviceName) X(plexEnumDevice) X(plexGetDevicePrefix) X(plexSetDevicePrefix) X(plexOpen) X(plexIsOpen)  \
    X(plexClose) X(plexWrite) X(plexWriteCtrl) X(plexRead) X(plexReadCtrl) X(plexBytesToRead) X(plexBytesToWrite)    \
    X(plexBytesToReadCtrl) X(plexBytesToWriteCtrl) X(plexDiscardReadBuffer) X(plexDiscardWriteBuffer)                \
    X(plexDiscardReadCtrlBuffer) X(plexDiscardWriteCtrlBuffer) X(plexGetReadBufferSize) X(plexSetReadBufferSize)     \
    X(plexGetWriteBufferSize) X(plexSetWriteBufferSize) X(plexGetScanTiming) X(plexSetScanTiming) X(plexGetAsyncIO)  \
    X(plexSetAsyncIO) X(plexGetBreak) X(plexSetBreak) X(plexGetCTSHolding) X(plexAddNewUSBID) X(plexDeviceIsUSBID)   \
    X(plexGetDeviceUSBID) X(plexGetDeviceManufacturer) X(plexGetDeviceProduct) X(plexGetDeviceSerialNumber)          \
    X(plexGetIndexedString) X(plexGetInputReport) X(plexSetOutputReport) X(plexGetFeature) X(plexSetFeature)         \
    X(plexGetNumberInputBuffers) X(plexSetNumberInputBuffers) X(plexFlushQueue) X(plexCheckDevicesIsChanged)         \
    X(plexIsHIDIOReady)
#define PLEX_MEMBER(name) name##_t name = nullptr;
    PLEX_EXPORTS(PLEX_MEMBER)
#undef PLEX_MEMBER
    plexGetLastError_t plexGetLastError = nullptr; ///< optional

    /// Binds every export; answers the names that are missing.
    QStringList bind(void *library)
    {
        QStringList missing;
// The member name doubles as the symbol name, turned into a string by #name. The body is several
// plain statements, so the list may be expanded at block level but not as the body of an unbraced
// if.
#define PLEX_BIND(name)                                                                                              \
    name = reinterpret_cast<name##_t>(dlsym(library, #name));                                                        \
    if (name == nullptr)                                                                                             \
        missing << QStringLiteral(#name);
        PLEX_EXPORTS(PLEX_BIND)
#undef PLEX_BIND
        plexGetLastError = reinterpret_cast<plexGetLastError_t>(dlsym(library, "plexGetLastError"));
        return missing;
    }
};

// Inline, so all sources that include this header share one table. Its pointers are null until
// bind() has run, and the recorder and helpers below call through them unchecked.
inline Plex g_plex;

/// Events as the library reports them, from its own threads.
class Recorder
{
public:
    struct Event {
        int code;
        int param;
        QString text;
    };

    // Static, so it fits a plain function pointer; the context given to plexSetCallBackProc must
    // be a Recorder that outlives the handle's last event.
    static int callback(int hPlex, void *context, int code, int param)
    {
        auto *self = static_cast<Recorder *>(context);
        // Inside the callback the device text belongs to this very event.
        const bool device = code >= PLEX_EV_DEVICE_PLUGIN;
        // Fetched before the lock is taken, so the library is not called with the mutex held.
        const QString text = device ? QString::fromLatin1(g_plex.plexGetParamString(hPlex)) : QString();
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_events.push_back({code, param, text});
        return 0;
    }

    int count(int code) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(std::count_if(m_events.begin(), m_events.end(), [code](const Event &e) { return e.code == code; }));
    }

    /// The last event with this code (code -1 when none came).
    Event last(int code) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_events.rbegin(); it != m_events.rend(); ++it) {
            if (it->code == code)
                return *it;
        }
        // The param is -1 too, so a test that expects index or channel 0 cannot pass when no event
        // came.
        return {-1, -1, {}};
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Event> m_events;
};

// Sizes the array by what is pending now, then cuts it to what the read returned. Bytes that
// arrive between the two calls wait for the next round.
inline QByteArray readAll(int h, bool control)
{
    const int pending = control ? g_plex.plexBytesToReadCtrl(h) : g_plex.plexBytesToRead(h);
    QByteArray bytes(pending, '\0');
    auto *buf = reinterpret_cast<unsigned char *>(bytes.data());
    const int n = control ? g_plex.plexReadCtrl(h, buf, pending, 0, 0) : g_plex.plexRead(h, buf, pending, 0, 0);
    bytes.truncate(n);
    return bytes;
}

/// Gathers a channel's bytes until `count` have come or `timeoutMs` passed.
inline QByteArray collect(int h, bool control, int count, int timeoutMs)
{
    QByteArray bytes;
    QElapsedTimer clock;
    clock.start();
    // A round takes whatever is pending, so the result can be longer than count; after a timeout
    // it is shorter, or empty. Callers therefore check the content themselves.
    while (bytes.size() < count && clock.elapsed() < timeoutMs) {
        bytes += readAll(h, control);
        if (bytes.size() < count)
            QTest::qWait(5);
    }
    return bytes;
}

// Start 0 and count 0 hand over the whole array. The library answers 1 for success, not a number
// of bytes.
inline bool write(int h, bool control, const QByteArray &bytes)
{
    const auto *buf = reinterpret_cast<const unsigned char *>(bytes.constData());
    return (control ? g_plex.plexWriteCtrl(h, buf, int(bytes.size()), 0, 0)
                    : g_plex.plexWrite(h, buf, int(bytes.size()), 0, 0))
        == 1;
}

} // namespace plexbinding
