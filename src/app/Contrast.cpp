// SPDX-License-Identifier: Apache-2.0
#include "app/Contrast.h"

#include <algorithm>
#include <cmath>

namespace {
// Undoes the sRGB gamma of a channel from 0 to 1: a straight line near black, a power curve above
// it.
double Linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor &c)
{
    // The weights add up to 1, so black gives 0 and white 1.
    return 0.2126 * Linear(c.redF()) + 0.7152 * Linear(c.greenF()) + 0.0722 * Linear(c.blueF());
}

QColor Towards(const QColor &from, const QColor &to, double t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t));
}
} // namespace

namespace Contrast {

double Ratio(const QColor &a, const QColor &b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    // The lighter one goes on top, so the order of arguments does not matter; black and white give
    // 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool IsDark(const QColor &background)
{
    return Luminance(background) < 0.18; // below mid-grey, where black text fails
}

QColor Readable(const QColor &designed, const QColor &background, const QColor &text)
{
    if (!IsDark(background))
        return designed;
    if (designed == QColor(Qt::black))
        return text;
    // The hue is kept as far as it can be: lightened step by step.
    for (int i = 0; i <= 20; ++i) {
        // Step 0 is the designed colour itself, kept if it already reads well; each further step
        // goes 5% nearer to white.
        const QColor c = Towards(designed, Qt::white, i / 20.0);
        if (Ratio(c, background) >= kMinimumRatio)
            return c;
    }
    return text;
}

} // namespace Contrast
