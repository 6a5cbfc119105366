#pragma once

#include <QFont>

namespace tavren::KitFont {

// The desktop font size the kit's text sizes are drawn for. Common desktops ship 9 to 11 points;
// at those the kit keeps its designed sizes, and a larger desktop font makes every kit text, and
// the rows and controls that hold it, larger by the same share.
inline constexpr double kReferencePointSize = 11;

// How much larger than designed the kit draws, read from the application font now: 1 at or
// below the reference size, never less.
double scale();
// A designed length in pixels (a text size, or the height of a row that holds text) at the
// current scale, rounded to whole pixels: exactly `designed` at a scale of 1.
int pixels(int designed);
// The kit's font for text designed at `designedPixels`, in the application font's family.
QFont font(int designedPixels, QFont::Weight weight);

} // namespace tavren::KitFont
