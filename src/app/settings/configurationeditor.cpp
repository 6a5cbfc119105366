#include "app/settings/configurationeditor.h"

#include <algorithm>

namespace tavren {

namespace {

using List = ConfigurationEditor::List;

List::iterator findById(List& configurations, const std::string& id) {
    return std::find_if(configurations.begin(), configurations.end(),
                        [&](const ShortcutConfiguration& c) { return c.id == id; });
}

} // namespace

KeyboardShortcut ConfigurationEditor::preferredNewShortcut(const List& configurations) {
    return configurations.empty() ? KeyboardShortcut::rightCtrl() : configurations.back().shortcut;
}

bool ConfigurationEditor::canAdd(const List& configurations) {
    return ShortcutConfigurationRules::nextAvailableConfiguration(
               preferredNewShortcut(configurations), configurations)
        .has_value();
}

std::optional<List> ConfigurationEditor::added(const List& configurations) {
    auto next = ShortcutConfigurationRules::nextAvailableConfiguration(
        preferredNewShortcut(configurations), configurations);
    if (!next)
        return std::nullopt;
    List result = configurations;
    result.push_back(std::move(*next));
    return result;
}

std::optional<List> ConfigurationEditor::withShortcut(const List& configurations,
                                                      const std::string& id,
                                                      const KeyboardShortcut& shortcut) {
    // Normalisation would drop a configuration on an unusable shortcut: refuse it here instead.
    if (!ShortcutConfigurationRules::isUsable(shortcut))
        return std::nullopt;
    List result = configurations;
    const auto edited = findById(result, id);
    if (edited == result.end())
        return std::nullopt;
    const bool conflicts =
        std::any_of(result.begin(), result.end(), [&](const ShortcutConfiguration& other) {
            return other.id != id && other.shortcut == shortcut &&
                   ShortcutConfigurationRules::triggerModesConflict(other.triggerMode,
                                                                    edited->triggerMode);
        });
    if (conflicts) {
        const auto modes =
            ShortcutConfigurationRules::availableTriggerModes(shortcut, id, configurations);
        if (modes.empty())
            return std::nullopt;
        // Mode and shortcut change together: an intermediate list with only the mode changed
        // could conflict on the old shortcut and lose a configuration to normalisation.
        edited->triggerMode = modes.front();
    }
    edited->shortcut = shortcut;
    return result;
}

std::optional<List> ConfigurationEditor::withTriggerMode(const List& configurations,
                                                         const std::string& id,
                                                         DictationTriggerMode mode) {
    List result = configurations;
    const auto edited = findById(result, id);
    if (edited == result.end())
        return std::nullopt;
    const bool conflicts =
        std::any_of(result.begin(), result.end(), [&](const ShortcutConfiguration& other) {
            return other.id != id && other.shortcut == edited->shortcut &&
                   ShortcutConfigurationRules::triggerModesConflict(other.triggerMode, mode);
        });
    if (conflicts)
        return std::nullopt;
    edited->triggerMode = mode;
    return result;
}

bool ConfigurationEditor::hasAvailableTriggerMode(const List& configurations,
                                                  const KeyboardShortcut& shortcut,
                                                  const std::string& replacingId) {
    return !ShortcutConfigurationRules::availableTriggerModes(shortcut, replacingId, configurations)
                .empty();
}

std::optional<List> ConfigurationEditor::removed(const List& configurations,
                                                 const std::string& id) {
    if (configurations.size() < 2)
        return std::nullopt;
    List result = configurations;
    std::erase_if(result, [&](const ShortcutConfiguration& c) { return c.id == id; });
    return result;
}

} // namespace tavren
