// SPDX-License-Identifier: Apache-2.0
#pragma once
// The HID layer's module: the library callback and the display names of HID
// devices in port lists.
#include <QString>

class Plexio;

namespace modPlex {

/// Registered with the library. Runs on the library's thread: it takes the
/// event's device text there and hands the event to the component's thread,
/// where Plexio::PlexioProc handles it. Answers 0.
int PlexioCallback(int hPlex, void *context, int code, int param);

/// The display-name pattern; "{Name}" stands for the device's product string.
void SetDeviceNameFormat(const QString &szFormat);
QString DeviceNameFormat();

/// szPort followed by the pattern filled with the device's product string;
/// szPort alone when the pattern or the product string is empty.
QString FormatDeviceName(const Plexio *oPlexio, const QString &szPort);
/// FormatDeviceName with the product string given.
QString ApplyDeviceNameFormat(const QString &szPort, const QString &szProduct);
/// The device name in a display name: up to the first blank, else the first
/// "(", else the first "[".
QString StripDeviceName(const QString &szText);

/// Lets events run for ms milliseconds, blocking on the event loop.
void Delay(int ms);

} // namespace modPlex
