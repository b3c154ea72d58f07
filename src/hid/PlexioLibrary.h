// SPDX-License-Identifier: Apache-2.0
#pragma once
// The exports of the HID I/O library, bound by name from a library file that
// is loaded by absolute path. A binding is never unloaded: the library stays
// in the process once found, as the component's handles may outlive any scope.
#include <QString>
#include <QStringList>

#include "plexio/plexio.h"

// Exports every library must have.
#define PLEXIO_REQUIRED_EXPORTS(X)                                                       \
    X(plexCreate) X(plexDestroy) X(plexSetCallBackProc) X(plexGetParamString)            \
    X(plexNumberOfDevice) X(plexEnumDeviceName) X(plexEnumDevice) X(plexGetDevicePrefix) \
    X(plexSetDevicePrefix) X(plexOpen) X(plexIsOpen) X(plexClose) X(plexWrite)           \
    X(plexWriteCtrl) X(plexRead) X(plexReadCtrl) X(plexBytesToRead) X(plexBytesToWrite)  \
    X(plexBytesToReadCtrl) X(plexBytesToWriteCtrl) X(plexDiscardReadBuffer)              \
    X(plexDiscardWriteBuffer) X(plexDiscardReadCtrlBuffer) X(plexDiscardWriteCtrlBuffer) \
    X(plexGetReadBufferSize) X(plexSetReadBufferSize) X(plexGetWriteBufferSize)          \
    X(plexSetWriteBufferSize) X(plexGetScanTiming) X(plexSetScanTiming)                  \
    X(plexGetAsyncIO) X(plexSetAsyncIO) X(plexGetBreak) X(plexSetBreak)                  \
    X(plexGetCTSHolding) X(plexDeviceIsUSBID) X(plexGetDeviceManufacturer)               \
    X(plexGetDeviceProduct) X(plexGetDeviceSerialNumber) X(plexGetIndexedString)         \
    X(plexGetInputReport) X(plexSetOutputReport) X(plexGetFeature) X(plexSetFeature)     \
    X(plexGetNumberInputBuffers) X(plexSetNumberInputBuffers) X(plexIsHIDIOReady)

// Exports older libraries lack; the members tied to them do nothing then.
#define PLEXIO_OPTIONAL_EXPORTS(X)                                                        \
    X(plexAddNewUSBID) X(plexGetDeviceUSBID) X(plexFlushQueue) X(plexCheckDevicesIsChanged) \
    X(plexGetLastError)

class PlexioLibrary
{
public:
    static constexpr const char *FileName = "libplexio.so";

#define PLEXIO_DECLARE(name) name##_t name = nullptr;
    PLEXIO_REQUIRED_EXPORTS(PLEXIO_DECLARE)
    PLEXIO_OPTIONAL_EXPORTS(PLEXIO_DECLARE)
#undef PLEXIO_DECLARE

    /// Loads the first of the files that opens and has every required export.
    bool Load(const QStringList &files);
    bool IsLoaded() const { return m_module != nullptr; }
    /// Why Load refused a library file that opened (a required export is
    /// missing); empty when none was refused. A file that is absent is not
    /// an error here.
    QString LoadError() const { return m_szLoadError; }
    /// Whether the loaded library exports `name`.
    bool HasExport(const QString &name) const;

    /// The library's file in the application's directory, then in the running
    /// executable's own directory; only `overrideDir` when that is not empty.
    static QStringList CandidateFiles(const QString &overrideDir = QString());
    /// Whether the first library file among `files` that opens exports `name`;
    /// the reference taken to look is given back.
    static bool FileHasExport(const QStringList &files, const QString &name);

private:
    /// Binds every export; the first required one missing, or empty.
    QString Bind(void *module);

    void *m_module = nullptr;
    QString m_szLoadError;
};
