// SPDX-License-Identifier: Apache-2.0
#pragma once
// Which reports a HID report descriptor declares. The channels need numbered
// input and output reports 1 (data) and 2 (control); a device that sends
// unnumbered reports would have its first data byte taken for a report ID.
#include <cstddef>
#include <cstdint>
#include <set>

namespace plexio {

struct ReportDescriptor {
    std::set<int> inputIds;  ///< 0 stands for reports without an ID
    std::set<int> outputIds;
    bool valid = false;      ///< the items parsed to the end

    /// Reads the items of a descriptor (short and long items, push and pop).
    static ReportDescriptor parse(const std::uint8_t *bytes, std::size_t length);
    /// Input and output reports 1 and 2, all numbered.
    bool carriesChannels() const;
    /// Any input or output report declared without an ID.
    bool hasUnnumberedReports() const { return inputIds.count(0) != 0 || outputIds.count(0) != 0; }
};

} // namespace plexio
