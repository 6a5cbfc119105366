#pragma once

#include "core/settingsenums.h"

#include <QRectF>

#include <functional>
#include <optional>

namespace tavren {

enum class HudEasing { easeOut, easeInOut };

// The HUD's window as the HUD controller drives it: a floating panel that never takes the
// focus. Frames are in global desktop coordinates (origin top left). Main thread.
class HudPanelSurface {
public:
    virtual ~HudPanelSurface() = default;

    virtual bool isVisible() const = 0;
    virtual double alpha() const = 0;
    // Takes effect at once; a running alpha animation stops moving the alpha (its frame part and
    // its completion go on).
    virtual void setAlpha(double alpha) = 0;
    virtual QRectF frame() const = 0;
    // Takes effect at once; a running animation stops moving the frame (as setAlpha does for the
    // alpha).
    virtual void setFrame(const QRectF& frame) = 0;
    // The height the panel takes for what it shows: the usual one, or more while a long message
    // wraps. The panel grows and shrinks by its top edge, so a placed panel keeps its bottom; a
    // frame given with another height keeps its bottom edge too.
    virtual double panelHeight() const = 0;
    // The available area of the primary screen (else the first screen); none without a screen.
    virtual std::optional<QRectF> screenVisibleFrame() const = 0;
    // Shows the panel over other windows without activating the application.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    // Moves alpha and frame to the given values over `seconds`. A later animation takes the
    // values over; the earlier one still calls its completion once, when its time is up.
    virtual void animate(double seconds, HudEasing easing, double alpha, const QRectF& frame,
                         std::function<void()> completion) = 0;
    // Light or dark look; `system` follows the desktop's palette.
    virtual void setAppearance(AppAppearance appearance) = 0;
    // Creates the hosted view anew (its hover state starts cleared).
    virtual void rebuildView() = 0;
};

} // namespace tavren
