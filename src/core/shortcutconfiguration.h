#pragma once

#include "core/analyticsproperties.h"
#include "core/keyboardshortcut.h"
#include "core/settingsenums.h"
#include "core/shortcutaction.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace tavren {

// One binding of a shortcut, a trigger mode and an action.
struct ShortcutConfiguration {
    std::string id; // UUID, canonical upper-case form
    KeyboardShortcut shortcut;
    DictationTriggerMode triggerMode = DictationTriggerMode::automatic;
    ShortcutAction action;

    // Whole-value equality; the shortcut's display name does not take part.
    bool operator==(const ShortcutConfiguration&) const = default;

    // "trigger_mode" merged with the shortcut's and the action's sets.
    AnalyticsProperties analyticsProperties() const;
};

// JSON: {"id", "shortcut", "triggerMode", "action"}, all four written. Reading requires only
// "shortcut"; a missing "id" gets a new UUID, a missing mode is automatic, a missing action
// dictate. A malformed value throws JsonDecodingError.
void to_json(nlohmann::json& json, const ShortcutConfiguration& configuration);
void from_json(const nlohmann::json& json, ShortcutConfiguration& configuration);

// Rules that keep a list of configurations consistent: two configurations may share a shortcut
// only when their trigger modes can be told apart from the key presses alone. Pure functions;
// earlier entries of a list win.
struct ShortcutConfigurationRules {
    // Symmetric: automatic conflicts with automatic, toggle and hold; toggle with toggle;
    // hold with hold; double tap only with double tap.
    static bool triggerModesConflict(DictationTriggerMode a, DictationTriggerMode b);

    // A modifier-only shortcut needs Shift, Ctrl, Alt, Super or Fn; a key shortcut needs a
    // function key or Shift, Ctrl, Alt or Super (Fn alone does not count).
    static bool isUsable(const KeyboardShortcut& shortcut);

    // The trigger modes still free on `shortcut` (in the order automatic, toggle, hold, double
    // tap), ignoring the configuration whose id is `replacingId`.
    static std::vector<DictationTriggerMode>
    availableTriggerModes(const KeyboardShortcut& shortcut,
                          const std::optional<std::string>& replacingId,
                          const std::vector<ShortcutConfiguration>& configurations);

    // A new dictate configuration on the preferred shortcut when it has a free mode, else on the
    // first preset (after the preferred one, wrapping around) with a free mode; nothing when
    // every preset is full.
    static std::optional<ShortcutConfiguration>
    nextAvailableConfiguration(const KeyboardShortcut& preferredShortcut,
                               const std::vector<ShortcutConfiguration>& configurations);
};

} // namespace tavren
