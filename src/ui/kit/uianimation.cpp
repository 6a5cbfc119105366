#include "ui/kit/uianimation.h"

#include <cmath>

namespace tavren::ui {

namespace {
double g_scale = 1.0; // main thread only
}

void setAnimationDurationScale(double scale) {
    g_scale = scale < 0 ? 0 : scale;
}

double animationDurationScale() {
    return g_scale;
}

int animationMilliseconds(double seconds) {
    return static_cast<int>(std::lround(seconds * g_scale * 1000));
}

} // namespace tavren::ui
