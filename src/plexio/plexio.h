// SPDX-License-Identifier: Apache-2.0
#pragma once
/*
 * plexio: HID I/O library. Presents USB HID devices (or simulated ones) as
 * devices with two byte channels, a data channel and a control channel.
 *
 * C ABI, loaded at run time with dlopen() and bound by name with dlsym();
 * every export has a matching function-pointer typedef <name>_t below.
 *
 * Conventions
 * - Handles are int; 0 means none. Every export but plexCreate takes the
 *   handle first; an unknown handle makes an export answer 0 / "".
 * - Flags are int, nonzero = true. Exports that "succeed" answer 1 or 0.
 * - Texts are 8-bit (Latin-1) NUL-terminated strings. A returned
 *   `const char *` is never NULL and stays valid until the next call of any
 *   text-returning export from the same thread (each thread has its own
 *   buffer), so copy it before calling again.
 * - Byte arrays are (buf, length, start, count): `length` is the size of
 *   the caller's buffer, the export works on buf[start .. start+count).
 *   count 0 means "to the end of the buffer" (start 0, count 0 = all).
 *   A range outside the buffer is refused (answer 0). To read every pending
 *   byte, ask plexBytesToRead first and size the buffer to it.
 * - Device names are the device prefix ("HID" by default) followed by a
 *   number from 1. A device keeps its number while it stays plugged in.
 *   Wherever an export takes a device, its name or its device text works.
 * - The device list is the result of the latest scan: one scan when the
 *   handle is created, then one every plexGetScanTiming() ms on the
 *   library's thread (and one at each plexCheckDevicesIsChanged).
 * - One device at a time is open per handle.
 *
 * Errors: plexGetLastError tells why the latest call on a handle, made
 * from the calling thread, failed (a text and an errno-like code). Each
 * thread has its own record, and every call on a handle starts it afresh.
 *
 * Threads: every export may be called from any thread. Calls that reach
 * the open device (writes on either channel, the raw report exports,
 * closing) take one lock per device and run one after another; only the
 * library's own reader runs beside them, as hidapi allows for reads.
 * Opening and scanning hidraw devices take one process-wide lock. So two
 * threads writing at once take turns, each write's reports staying
 * together. The callback is made from the library's own threads, one call
 * at a time per handle (and, for plexCheckDevicesIsChanged with
 * raiseEvents, from the caller's); it should return quickly and hand the
 * event to its own thread. The library's threads block every signal, so a
 * program's signal handlers run on the program's threads. plexDestroy
 * called from inside a handle's own callback is ignored.
 *
 * Backends: USB HID devices through hidraw, one per module (the HID
 * interface whose report descriptor declares reports 1 and 2), locked with
 * an advisory flock while open; or, when the environment variable
 * PLEXIO_SIM holds one or more Unix socket paths separated by ':', one
 * simulated device per socket (see docs/hid-channels.md). The hidraw
 * backend reads report descriptors from /sys, or from the folder that
 * PLEXIO_SYSFS_ROOT names.
 */

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define PLEXIO_API __attribute__((visibility("default")))
#else
#define PLEXIO_API
#endif

/* Event codes passed to the callback. */
#define PLEX_EV_DATA_ARRIVED      0  /* data channel bytes arrived; param = count */
#define PLEX_EV_RX_OVERFLOW       1  /* a receive buffer was full, bytes were dropped; param = 0 data, 1 control */
#define PLEX_EV_CTRL_ARRIVED      4  /* control channel bytes arrived; param = count */
#define PLEX_EV_DEVICE_PLUGIN    16  /* device arrived; param = its number - 1 */
#define PLEX_EV_DEVICE_REMOVED   17  /* device left; param = its number - 1 */
#define PLEX_EV_OPEN_DEVICE_GONE 18  /* the open device left and was closed; param = its number - 1 */

/** Called as (handle, context, event code, parameter); answer 0.
 *  For device events plexGetParamString gives the device text. */
typedef int (*plexCallBack_t)(int hPlex, void *context, int code, int param);

/** New handle enumerating devices with this vendor ID and product ID
 *  (-1 = any product); 0 on failure. */
PLEXIO_API int plexCreate(int vendorId, int productId);
/** Closes the open device, stops the library's thread, frees the handle. */
PLEXIO_API void plexDestroy(int hPlex);
/** Registers the callback (NULL = none) and its context value; 1 on success. */
PLEXIO_API int plexSetCallBackProc(int hPlex, plexCallBack_t callback, void *context);
/** Device text of the current device event: inside the callback the event
 *  being reported, elsewhere the latest one. */
PLEXIO_API const char *plexGetParamString(int hPlex);

/** Number of devices found by the latest scan. */
PLEXIO_API int plexNumberOfDevice(int hPlex);
/** Name of the device at zero-based index ("" when out of range). */
PLEXIO_API const char *plexEnumDeviceName(int hPlex, int index);
/** Device text (device path) of the device at zero-based index. */
PLEXIO_API const char *plexEnumDevice(int hPlex, int index);
PLEXIO_API const char *plexGetDevicePrefix(int hPlex);
/** Sets the prefix of device names (not empty); 1 on success. */
PLEXIO_API int plexSetDevicePrefix(int hPlex, const char *prefix);

/** Opens the device (name or device text), closing the one open before;
 *  both receive buffers start empty. 1 on success; otherwise
 *  plexGetLastError says why (busy, gone, not permitted, wrong reports). */
PLEXIO_API int plexOpen(int hPlex, const char *name);
PLEXIO_API int plexIsOpen(int hPlex);
/** Closes the open device; 1 when one was open. */
PLEXIO_API int plexClose(int hPlex);

/** Sends buf[start..start+count) on the data channel before returning;
 *  1 when the device took all of it. */
PLEXIO_API int plexWrite(int hPlex, const unsigned char *buf, int length, int start, int count);
/** As plexWrite on the control channel. */
PLEXIO_API int plexWriteCtrl(int hPlex, const unsigned char *buf, int length, int start, int count);
/** Moves up to count pending data-channel bytes into buf[start..];
 *  answers how many were moved. */
PLEXIO_API int plexRead(int hPlex, unsigned char *buf, int length, int start, int count);
/** As plexRead on the control channel. */
PLEXIO_API int plexReadCtrl(int hPlex, unsigned char *buf, int length, int start, int count);

PLEXIO_API int plexBytesToRead(int hPlex);
/** Always 0: writes complete before plexWrite returns. */
PLEXIO_API int plexBytesToWrite(int hPlex);
PLEXIO_API int plexBytesToReadCtrl(int hPlex);
/** Always 0: writes complete before plexWriteCtrl returns. */
PLEXIO_API int plexBytesToWriteCtrl(int hPlex);
PLEXIO_API int plexDiscardReadBuffer(int hPlex);
PLEXIO_API int plexDiscardWriteBuffer(int hPlex);
PLEXIO_API int plexDiscardReadCtrlBuffer(int hPlex);
PLEXIO_API int plexDiscardWriteCtrlBuffer(int hPlex);

/** Capacity of each receive buffer (data and control), default 4096. */
PLEXIO_API int plexGetReadBufferSize(int hPlex);
/** Sets it (16 .. 1048576); pending bytes beyond it are dropped. 1 on success. */
PLEXIO_API int plexSetReadBufferSize(int hPlex, int size);
/** Largest single write accepted, default 4096. */
PLEXIO_API int plexGetWriteBufferSize(int hPlex);
PLEXIO_API int plexSetWriteBufferSize(int hPlex, int size);

/** Milliseconds between two device scans, default 500; 0 = no periodic scan. */
PLEXIO_API int plexGetScanTiming(int hPlex);
PLEXIO_API int plexSetScanTiming(int hPlex, int milliseconds);
/** Kept per handle only; writes are always complete when they return. */
PLEXIO_API int plexGetAsyncIO(int hPlex);
PLEXIO_API int plexSetAsyncIO(int hPlex, int enabled);
/** Kept per handle only; a HID device has no break condition. */
PLEXIO_API int plexGetBreak(int hPlex);
PLEXIO_API int plexSetBreak(int hPlex, int enabled);
/** 1 while a device is open (it can take bytes), else 0. */
PLEXIO_API int plexGetCTSHolding(int hPlex);

/** Adds a vendor/product pair (-1 = any product) to the scan filter;
 *  devices that match appear at the next scan. 1 on success. */
PLEXIO_API int plexAddNewUSBID(int hPlex, int vendorId, int productId);
/** 1 when the device has this vendor ID and product ID (-1 = any product). */
PLEXIO_API int plexDeviceIsUSBID(int hPlex, const char *device, int vendorId, int productId);
/** Fills both IDs of the device; 1 when the device is known. */
PLEXIO_API int plexGetDeviceUSBID(int hPlex, const char *device, int *vendorId, int *productId);
PLEXIO_API const char *plexGetDeviceManufacturer(int hPlex, const char *device);
PLEXIO_API const char *plexGetDeviceProduct(int hPlex, const char *device);
PLEXIO_API const char *plexGetDeviceSerialNumber(int hPlex, const char *device);
/** USB string of the open device by index: 1 manufacturer, 2 product,
 *  3 serial number, as the device list has them; "" for other indexes. */
PLEXIO_API const char *plexGetIndexedString(int hPlex, int stringIndex);

/** Raw HID reports of the open device; buf[start] holds the report ID,
 *  size the report's length with it. 1 on success. Reports 1 and 2 carry
 *  the channels; the raw calls are for the device's other reports. */
PLEXIO_API int plexGetInputReport(int hPlex, unsigned char *buf, int length, int start, int size);
PLEXIO_API int plexSetOutputReport(int hPlex, const unsigned char *buf, int length, int start, int size);
PLEXIO_API int plexGetFeature(int hPlex, unsigned char *buf, int length, int start, int size);
PLEXIO_API int plexSetFeature(int hPlex, const unsigned char *buf, int length, int start, int size);
/** Kept per handle (hidraw has no such setting), default 64. 1 on success. */
PLEXIO_API int plexGetNumberInputBuffers(int hPlex, int *count);
PLEXIO_API int plexSetNumberInputBuffers(int hPlex, int count);
/** Drops every report the device has queued and both receive buffers;
 *  1 while a device is open. */
PLEXIO_API int plexFlushQueue(int hPlex);

/** Scans now; 1 when the device set differs from the previous scan. With
 *  raiseEvents the arrivals and removals are reported through the callback
 *  from the calling thread; without it they are not reported at all. */
PLEXIO_API int plexCheckDevicesIsChanged(int hPlex, int raiseEvents);
/** 1 while a device is open and the library's reader runs for it. */
PLEXIO_API int plexIsHIDIOReady(int hPlex);

/** Why the latest call on hPlex from this thread failed: a sentence, ""
 *  when it did not fail (or the latest call was on another handle), and
 *  in *errorCode (when not NULL) an errno value, 0 for none. Codes:
 *  ENOENT the device node is gone, EACCES no permission on it, EBUSY
 *  another program has the device locked, ENOTSUP its reports do not
 *  carry the two channels, ENODEV no such device in the list, EIO hidapi
 *  could not open it, EBADF no such handle. Newer than the other exports;
 *  bind it as optional. */
PLEXIO_API const char *plexGetLastError(int hPlex, int *errorCode);

/* Function-pointer types, for binding the exports by name. */
typedef int (*plexCreate_t)(int vendorId, int productId);
typedef void (*plexDestroy_t)(int hPlex);
typedef int (*plexSetCallBackProc_t)(int hPlex, plexCallBack_t callback, void *context);
typedef const char *(*plexGetParamString_t)(int hPlex);
typedef int (*plexNumberOfDevice_t)(int hPlex);
typedef const char *(*plexEnumDeviceName_t)(int hPlex, int index);
typedef const char *(*plexEnumDevice_t)(int hPlex, int index);
typedef const char *(*plexGetDevicePrefix_t)(int hPlex);
typedef int (*plexSetDevicePrefix_t)(int hPlex, const char *prefix);
typedef int (*plexOpen_t)(int hPlex, const char *name);
typedef int (*plexIsOpen_t)(int hPlex);
typedef int (*plexClose_t)(int hPlex);
typedef int (*plexWrite_t)(int hPlex, const unsigned char *buf, int length, int start, int count);
typedef int (*plexWriteCtrl_t)(int hPlex, const unsigned char *buf, int length, int start, int count);
typedef int (*plexRead_t)(int hPlex, unsigned char *buf, int length, int start, int count);
typedef int (*plexReadCtrl_t)(int hPlex, unsigned char *buf, int length, int start, int count);
typedef int (*plexBytesToRead_t)(int hPlex);
typedef int (*plexBytesToWrite_t)(int hPlex);
typedef int (*plexBytesToReadCtrl_t)(int hPlex);
typedef int (*plexBytesToWriteCtrl_t)(int hPlex);
typedef int (*plexDiscardReadBuffer_t)(int hPlex);
typedef int (*plexDiscardWriteBuffer_t)(int hPlex);
typedef int (*plexDiscardReadCtrlBuffer_t)(int hPlex);
typedef int (*plexDiscardWriteCtrlBuffer_t)(int hPlex);
typedef int (*plexGetReadBufferSize_t)(int hPlex);
typedef int (*plexSetReadBufferSize_t)(int hPlex, int size);
typedef int (*plexGetWriteBufferSize_t)(int hPlex);
typedef int (*plexSetWriteBufferSize_t)(int hPlex, int size);
typedef int (*plexGetScanTiming_t)(int hPlex);
typedef int (*plexSetScanTiming_t)(int hPlex, int milliseconds);
typedef int (*plexGetAsyncIO_t)(int hPlex);
typedef int (*plexSetAsyncIO_t)(int hPlex, int enabled);
typedef int (*plexGetBreak_t)(int hPlex);
typedef int (*plexSetBreak_t)(int hPlex, int enabled);
typedef int (*plexGetCTSHolding_t)(int hPlex);
typedef int (*plexAddNewUSBID_t)(int hPlex, int vendorId, int productId);
typedef int (*plexDeviceIsUSBID_t)(int hPlex, const char *device, int vendorId, int productId);
typedef int (*plexGetDeviceUSBID_t)(int hPlex, const char *device, int *vendorId, int *productId);
typedef const char *(*plexGetDeviceManufacturer_t)(int hPlex, const char *device);
typedef const char *(*plexGetDeviceProduct_t)(int hPlex, const char *device);
typedef const char *(*plexGetDeviceSerialNumber_t)(int hPlex, const char *device);
typedef const char *(*plexGetIndexedString_t)(int hPlex, int stringIndex);
typedef int (*plexGetInputReport_t)(int hPlex, unsigned char *buf, int length, int start, int size);
typedef int (*plexSetOutputReport_t)(int hPlex, const unsigned char *buf, int length, int start, int size);
typedef int (*plexGetFeature_t)(int hPlex, unsigned char *buf, int length, int start, int size);
typedef int (*plexSetFeature_t)(int hPlex, const unsigned char *buf, int length, int start, int size);
typedef int (*plexGetNumberInputBuffers_t)(int hPlex, int *count);
typedef int (*plexSetNumberInputBuffers_t)(int hPlex, int count);
typedef int (*plexFlushQueue_t)(int hPlex);
typedef int (*plexCheckDevicesIsChanged_t)(int hPlex, int raiseEvents);
typedef int (*plexIsHIDIOReady_t)(int hPlex);
typedef const char *(*plexGetLastError_t)(int hPlex, int *errorCode);

#ifdef __cplusplus
}
#endif
