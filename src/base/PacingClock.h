// SPDX-License-Identifier: Apache-2.0
#pragma once
// The clock behind the pause between two transactions. A whole-millisecond
// tick lets a pause end up to a millisecond early (a boundary falling just
// after the transaction ended counts as a whole millisecond gone); measuring
// in nanoseconds and sleeping to an absolute deadline keeps the gap at or
// above the interval asked for.
#include <QtGlobal>

namespace pacingclock {

/// Nanoseconds on the monotonic clock since an arbitrary start.
qint64 nowNs();

/// Sleeps until the monotonic clock reaches deadlineNs (at once when it has).
/// The calling thread's timer slack is set to its minimum the first time, so
/// that the kernel does not add its default 50 µs to every pause.
void sleepUntilNs(qint64 deadlineNs);

} // namespace pacingclock
