// Shortcut configuration management: each operation reads the configurations, applies its rule
// and writes the whole list back through the settings, so the settings observer saves it,
// re-registers the shortcuts and reports the change. Refusals are silent.

#include "app/appmodel.h"
#include "app/configurationeditor.h"

namespace tavren {

bool AppModel::canAddShortcutConfiguration() const {
    return ConfigurationEditor::canAdd(m_settings.shortcutConfigurations);
}

void AppModel::addShortcutConfiguration() {
    if (auto list = ConfigurationEditor::added(m_settings.shortcutConfigurations))
        assignShortcutConfigurations(std::move(*list));
}

void AppModel::updateShortcutConfiguration(const std::string& id,
                                           const KeyboardShortcut& shortcut) {
    if (auto list =
            ConfigurationEditor::withShortcut(m_settings.shortcutConfigurations, id, shortcut))
        assignShortcutConfigurations(std::move(*list));
}

void AppModel::updateShortcutConfigurationTriggerMode(const std::string& id,
                                                      DictationTriggerMode triggerMode) {
    if (auto list = ConfigurationEditor::withTriggerMode(m_settings.shortcutConfigurations, id,
                                                         triggerMode))
        assignShortcutConfigurations(std::move(*list));
}

bool AppModel::hasAvailableTriggerMode(const KeyboardShortcut& shortcut,
                                       const std::string& replacingId) const {
    return ConfigurationEditor::hasAvailableTriggerMode(m_settings.shortcutConfigurations, shortcut,
                                                        replacingId);
}

void AppModel::removeShortcutConfiguration(const std::string& id) {
    if (auto list = ConfigurationEditor::removed(m_settings.shortcutConfigurations, id))
        assignShortcutConfigurations(std::move(*list));
}

void AppModel::assignShortcutConfigurations(std::vector<ShortcutConfiguration> configurations) {
    AppSettings updated = m_settings;
    updated.shortcutConfigurations = std::move(configurations);
    setSettings(std::move(updated));
}

} // namespace tavren
