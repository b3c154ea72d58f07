// SPDX-License-Identifier: Apache-2.0
#include "base/Tick.h"

#include <QElapsedTimer>

namespace brixtick {

quint32 now()
{
    // Started by the first call; the cast below wraps after about 49.7 days.
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<quint32>(clock.elapsed());
}

} // namespace brixtick
