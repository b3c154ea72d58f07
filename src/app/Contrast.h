// SPDX-License-Identifier: Apache-2.0
#pragma once
// Colours that stay readable on a dark palette. On a light background the
// designed colours are used exactly; on a dark one each is replaced by the
// nearest lighter colour that reaches kMinimumRatio against the background
// (black by the palette's own text colour).
#include <QColor>

namespace Contrast {

/// What text needs against its background to be read with ease.
constexpr double kMinimumRatio = 4.5;

/// The contrast ratio of two colours, 1 to 21, from their relative luminances.
double Ratio(const QColor &a, const QColor &b);
/// Whether text on background is light on dark.
bool IsDark(const QColor &background);
/// designed on a light background; a readable equivalent on a dark one.
QColor Readable(const QColor &designed, const QColor &background, const QColor &text);

} // namespace Contrast
