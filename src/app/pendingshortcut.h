#pragma once

#include "core/keyboardshortcut.h"
#include "core/shortcutconfiguration.h"

#include <string>

namespace tavren {

// A press whose handling waits (the modifier-prefix wait). A timer armed for it acts only while
// its table still holds an entry under the same key with the same id.
struct PendingShortcutPress {
    std::string id; // a fresh UUID per deferred press
    KeyboardShortcut shortcut;
    double eventUptime = 0; // the key event's time, seconds of uptime

    bool operator==(const PendingShortcutPress&) const = default;
};

// An action that waits for a timer (a single tap waiting out the double-tap window, a hold
// waiting for its start delay).
struct PendingShortcutAction {
    std::string id; // a fresh UUID per waiting action
    ShortcutConfiguration configuration;
    double eventUptime = 0;

    bool operator==(const PendingShortcutAction&) const = default;
};

} // namespace tavren
