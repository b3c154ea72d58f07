// SPDX-License-Identifier: Apache-2.0
#pragma once
// The millisecond tick counter of the system: 32 bits, monotonic, wrapping.
#include <QtGlobal>

namespace brixtick {

/// Milliseconds since an arbitrary start, modulo 2^32.
quint32 now();

/// Milliseconds from `earlier` to `later` across a wrap of the counter.
inline quint32 since(quint32 earlier, quint32 later) { return later - earlier; }

} // namespace brixtick
