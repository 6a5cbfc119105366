#pragma once

#include <QColor>

class QPalette;

namespace tavren {

// Every fixed colour the pages, the kit and the HUD share, one set per appearance. The colours
// that follow the desktop (text, window, control backgrounds, accent) are read from the widget's
// QPalette instead; the dark window palette the app brings along is built from `window*` here.
struct KitPalette {
    // The dark window palette (light takes the Fusion style's standard palette).
    QColor window;
    QColor windowText;
    QColor controlBackground; // QPalette::Base and Button
    QColor mid;
    QColor disabledText;
    // The accent the app's own palette brings along (QPalette::Highlight).
    QColor accent;

    // The neutral grey of placeholders, unavailable symbols and idle outlines.
    QColor grey;

    // States drawn the same in either appearance: destructive actions and sign-in errors;
    // warning lines and refused input; granted and signed in; needing attention.
    QColor destructive;
    QColor warning;
    QColor success;
    QColor attention;
    // A done step (copied, ready) and a step that went wrong in a list of steps (history, models).
    QColor done;
    QColor caution;
    // The desktop's named green, orange and red at their strength for this appearance (the HUD
    // and its waveform), and the green and orange made darker where text stands on a light
    // window (onboarding).
    QColor green;
    QColor orange;
    QColor red;
    QColor textGreen;
    QColor textOrange;

    // Shadows: under a switch's knob, behind the sidebar, under the sign-in logo.
    QColor knobShadow;
    QColor sidebarShadow;
    QColor logoShadow;
    // White text on an accent fill, and the same text when the fill is faded (disabled).
    QColor onAccent;
    QColor onAccentDisabled;

    static const KitPalette& forAppearance(bool dark);
    // The set for a widget's palette: dark when its window colour is darker than mid-grey.
    static const KitPalette& of(const QPalette& palette);
    // The window palette the app brings along for an appearance the desktop does not show.
    static QPalette windowPalette(bool dark);
};

} // namespace tavren
