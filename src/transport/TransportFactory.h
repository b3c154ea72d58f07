// SPDX-License-Identifier: Apache-2.0
#pragma once
// Builds the transports an engine runs on.
#include <memory>

#include "transport/TransportSet.h"

namespace TransportFactory {

/// The platform's: the serial transport on a serial-port component (first,
/// so it is current), the HID transport on a HID component, and the device
/// watcher, which also hears when the open serial port hangs up. The HID
/// component loads the HID library.
std::unique_ptr<TransportSet> Platform();

} // namespace TransportFactory
