#include "core/shortcutconfiguration.h"

#include "core/jsoncoding.h"
#include "core/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tavren {
namespace {

// Shift, Ctrl, Alt, Super: what a key shortcut needs (Fn alone is not enough).
constexpr std::uint64_t kKeyShortcutModifierMask = 0x1E0000;

bool modeTaken(DictationTriggerMode mode, const KeyboardShortcut& shortcut,
               const std::optional<std::string>& replacingId,
               const std::vector<ShortcutConfiguration>& configurations) {
    return std::any_of(configurations.begin(), configurations.end(), [&](const auto& other) {
        if (replacingId && other.id == *replacingId)
            return false;
        return other.shortcut == shortcut &&
               ShortcutConfigurationRules::triggerModesConflict(other.triggerMode, mode);
    });
}

} // namespace

AnalyticsProperties ShortcutConfiguration::analyticsProperties() const {
    AnalyticsProperties properties = shortcut.analyticsProperties();
    properties.merge(action.analyticsProperties());
    properties["trigger_mode"] = std::string(rawValue(triggerMode));
    return properties;
}

void to_json(nlohmann::json& json, const ShortcutConfiguration& configuration) {
    json = nlohmann::json::object();
    json["id"] = configuration.id;
    json["shortcut"] = configuration.shortcut;
    json["triggerMode"] = configuration.triggerMode;
    json["action"] = configuration.action;
}

void from_json(const nlohmann::json& json, ShortcutConfiguration& configuration) {
    using namespace json_decode;
    requireObject(json, "ShortcutConfiguration");
    ShortcutConfiguration out;
    if (const auto* id = member(json, "id")) {
        auto uuid = normalizedUuid(string(*id, "id"));
        if (!uuid)
            throw JsonDecodingError("\"id\" is not a UUID");
        out.id = *uuid;
    } else {
        out.id = makeUuid();
    }
    out.shortcut = requiredMember(json, "shortcut").get<KeyboardShortcut>();
    if (const auto* mode = member(json, "triggerMode"))
        out.triggerMode = mode->get<DictationTriggerMode>();
    if (const auto* action = member(json, "action"))
        out.action = action->get<ShortcutAction>();
    configuration = std::move(out);
}

bool ShortcutConfigurationRules::triggerModesConflict(DictationTriggerMode a,
                                                      DictationTriggerMode b) {
    using M = DictationTriggerMode;
    if (a == b)
        return true;
    if (a == M::doubleTap || b == M::doubleTap)
        return false;
    // Of the remaining pairs only toggle with hold can be told apart.
    return a == M::automatic || b == M::automatic;
}

bool ShortcutConfigurationRules::isUsable(const KeyboardShortcut& shortcut) {
    if (shortcut.isModifierOnly)
        return (shortcut.modifiers & kShortcutModifierMask) != 0;
    return shortcut.isFunctionKey() || (shortcut.modifiers & kKeyShortcutModifierMask) != 0;
}

std::vector<DictationTriggerMode> ShortcutConfigurationRules::availableTriggerModes(
    const KeyboardShortcut& shortcut, const std::optional<std::string>& replacingId,
    const std::vector<ShortcutConfiguration>& configurations) {
    std::vector<DictationTriggerMode> free;
    for (auto mode : allDictationTriggerModes())
        if (!modeTaken(mode, shortcut, replacingId, configurations))
            free.push_back(mode);
    return free;
}

std::optional<ShortcutConfiguration> ShortcutConfigurationRules::nextAvailableConfiguration(
    const KeyboardShortcut& preferredShortcut,
    const std::vector<ShortcutConfiguration>& configurations) {
    const auto make = [](const KeyboardShortcut& shortcut, DictationTriggerMode mode) {
        return ShortcutConfiguration{makeUuid(), shortcut, mode, ShortcutAction::dictate()};
    };
    auto modes = availableTriggerModes(preferredShortcut, std::nullopt, configurations);
    if (!modes.empty())
        return make(preferredShortcut, modes.front());

    const auto& presets = KeyboardShortcutPreset::all();
    std::size_t start = 0;
    for (std::size_t i = 0; i < presets.size(); ++i) {
        if (presets[i].shortcut == preferredShortcut) {
            start = i + 1;
            break;
        }
    }
    for (std::size_t step = 0; step < presets.size(); ++step) {
        const auto& preset = presets[(start + step) % presets.size()].shortcut;
        if (preset == preferredShortcut)
            continue;
        auto free = availableTriggerModes(preset, std::nullopt, configurations);
        if (!free.empty())
            return make(preset, free.front());
    }
    return std::nullopt;
}

} // namespace tavren
