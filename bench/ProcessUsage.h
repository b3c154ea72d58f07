// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the kernel accounts to this process: CPU time for the CPU-over-wall rows.

namespace processusage {

/// User plus system CPU seconds of this process so far (children excluded).
double selfCpuSeconds();
/// CPU seconds of the calling thread so far.
double threadCpuSeconds();

} // namespace processusage
