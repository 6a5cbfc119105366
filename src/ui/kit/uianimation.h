#pragma once

namespace tavren::ui {

// Animation durations of the interface pass through here, so tests can set them to zero and
// see final states at once.
void setAnimationDurationScale(double scale);
double animationDurationScale();
// `seconds` scaled, in whole milliseconds.
int animationMilliseconds(double seconds);

} // namespace tavren::ui
