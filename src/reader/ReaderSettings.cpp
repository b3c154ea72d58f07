// SPDX-License-Identifier: Apache-2.0
#include "reader/ReaderSettings.h"

#include <algorithm>

#include "reader/ParameterDescriptors.h"

// Compares Valid, the identity texts and then each descriptor's parameter through Same, so a
// parameter without a row in the descriptor table does not count.
bool ReaderSettings::operator==(const ReaderSettings &o) const
{
    const auto &table = ParameterDescriptors::all();
    return Valid == o.Valid && ProductName == o.ProductName && ROMSN == o.ROMSN
        && ROMVersion == o.ROMVersion
        && std::all_of(table.cbegin(), table.cend(), [&](const ParameterDescriptor &d) {
               return ParameterDescriptors::Same(d, *this, o);
           });
}
