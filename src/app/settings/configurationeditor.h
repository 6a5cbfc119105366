#pragma once

#include "core/keyboardshortcut.h"
#include "core/shortcutconfiguration.h"

#include <optional>
#include <string>
#include <vector>

namespace tavren {

// The edits the keyboard controls page makes to the list of shortcut configurations. Each
// returns the whole new list, or nothing when the edit breaks a rule (refused edits change
// nothing). Pure functions.
struct ConfigurationEditor {
    using List = std::vector<ShortcutConfiguration>;

    // The last configuration's shortcut, or Right Ctrl for an empty list.
    static KeyboardShortcut preferredNewShortcut(const List& configurations);
    static bool canAdd(const List& configurations);
    // A new dictate configuration at the end, on the preferred shortcut or the next free preset.
    static std::optional<List> added(const List& configurations);

    // Moves a configuration to another shortcut in one step: when its mode conflicts there, it
    // also takes the first mode still free on the new shortcut. Refused for an unknown id, an
    // unusable shortcut, or when no mode is free.
    static std::optional<List> withShortcut(const List& configurations, const std::string& id,
                                            const KeyboardShortcut& shortcut);
    // Refused for an unknown id or a mode that conflicts with another configuration on the same
    // shortcut. Setting the mode it already has is accepted (an unchanged list).
    static std::optional<List> withTriggerMode(const List& configurations, const std::string& id,
                                               DictationTriggerMode mode);
    static bool hasAvailableTriggerMode(const List& configurations,
                                        const KeyboardShortcut& shortcut,
                                        const std::string& replacingId);
    // Refused when fewer than two remain; an unknown id gives the list unchanged.
    static std::optional<List> removed(const List& configurations, const std::string& id);
};

} // namespace tavren
