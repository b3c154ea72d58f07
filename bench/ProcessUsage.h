// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the kernel accounts to a process: CPU time for the CPU-over-wall rows,
// peak resident memory of a child for the memory row.

namespace processusage {

/// User plus system CPU seconds of this process so far (children excluded).
double selfCpuSeconds();
/// CPU seconds of the calling thread so far.
double threadCpuSeconds();

/// Runs the program with these arguments (argv[0] first, null-terminated),
/// its output thrown away, and waits for it. Returns its exit code (-1 when
/// it could not run or did not exit normally); peakKiB gets its own peak
/// resident memory.
int runChild(const char *program, char *const argv[], long *peakKiB);

} // namespace processusage
