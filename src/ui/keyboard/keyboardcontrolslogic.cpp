#include "ui/keyboard/keyboardcontrolslogic.h"

#include "app/settings/configurationeditor.h"
#include "core/l10n.h"
#include "core/linuxkeymap.h"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <bit>

namespace tavren {

// --- Rows ---------------------------------------------------------------------------------------

bool rowCanRemove(const ConfigurationList& configurations) {
    return configurations.size() > 1;
}

bool rowShowsDivider(const ConfigurationList& configurations, const std::string& id) {
    return !configurations.empty() && configurations.back().id != id;
}

// --- Activation menu ----------------------------------------------------------------------------

bool canBeDetected(const KeyboardShortcut& shortcut) {
    if ((shortcut.modifiers & kModifierFn) != 0)
        return false;
    const auto hasKey = [](std::uint16_t keyCode) {
        return LinuxKeyMap::xKeycodeFromKeyCode(keyCode).has_value();
    };
    if (!std::all_of(shortcut.specificModifierKeyCodes.begin(),
                     shortcut.specificModifierKeyCodes.end(), hasKey))
        return false;
    // A combination of modifiers alone (key code 0) is made of its flags.
    return (shortcut.isModifierOnly && shortcut.keyCode == 0) || hasKey(shortcut.keyCode);
}

bool isShortcutSelectable(const ShortcutConfiguration& configuration,
                          const KeyboardShortcut& shortcut, const ConfigurationList& all) {
    if (shortcut == configuration.shortcut)
        return true;
    return ConfigurationEditor::hasAvailableTriggerMode(all, shortcut, configuration.id);
}

std::vector<ActivationMenuItem> activationMenuItems(const ShortcutConfiguration& configuration,
                                                    const ConfigurationList& all) {
    std::vector<ActivationMenuItem> items;
    bool isPreset = false;
    for (const KeyboardShortcutPreset& preset : KeyboardShortcutPreset::all()) {
        const bool checked = preset.shortcut == configuration.shortcut;
        isPreset = isPreset || checked;
        const bool unavailable = !canBeDetected(preset.shortcut);
        items.push_back({ActivationMenuItem::Kind::preset, preset.shortcut, checked,
                         !unavailable && isShortcutSelectable(configuration, preset.shortcut, all),
                         unavailable});
    }
    if (!isPreset) {
        items.push_back({ActivationMenuItem::Kind::divider, std::nullopt, false, true, false});
        items.push_back({ActivationMenuItem::Kind::custom, configuration.shortcut, true, true,
                         !canBeDetected(configuration.shortcut)});
    }
    items.push_back({ActivationMenuItem::Kind::divider, std::nullopt, false, true, false});
    items.push_back({ActivationMenuItem::Kind::recordShortcut, std::nullopt, false, true, false});
    return items;
}

// --- Trigger-mode menu --------------------------------------------------------------------------

bool isModeSelectable(const ShortcutConfiguration& configuration, DictationTriggerMode mode,
                      const ConfigurationList& all) {
    if (mode == configuration.triggerMode)
        return true;
    return std::none_of(all.begin(), all.end(), [&](const ShortcutConfiguration& other) {
        return other.id != configuration.id && other.shortcut == configuration.shortcut &&
               ShortcutConfigurationRules::triggerModesConflict(other.triggerMode, mode);
    });
}

std::vector<TriggerModeMenuItem> triggerModeMenuItems(const ShortcutConfiguration& configuration,
                                                      const ConfigurationList& all) {
    std::vector<TriggerModeMenuItem> items;
    for (DictationTriggerMode mode : allDictationTriggerModes())
        items.push_back(
            {mode, mode == configuration.triggerMode, isModeSelectable(configuration, mode, all)});
    return items;
}

// --- Action menu --------------------------------------------------------------------------------

std::string_view translationMenuTitleKey(const ShortcutAction& action) {
    return action.kind() == ShortcutAction::Kind::translate
               ? l10nKey("action.changeTranslationLanguage")
               : l10nKey("action.translate");
}

std::string_view styleMenuTitleKey(const ShortcutAction& action) {
    return action.kind() == ShortcutAction::Kind::style ? l10nKey("action.changeStyle")
                                                        : l10nKey("action.style");
}

std::vector<ActionMenuItem> actionMenuItems(const ShortcutAction& action) {
    return {
        {ActionMenuItem::Kind::dictate,
         {},
         l10nKey("action.dictate"),
         action.kind() == ShortcutAction::Kind::dictate},
        {ActionMenuItem::Kind::divider, {}, {}, false},
        {ActionMenuItem::Kind::translate, "globe", translationMenuTitleKey(action), false},
        {ActionMenuItem::Kind::style, "paintbrush", styleMenuTitleKey(action), false},
    };
}

// --- Capture machine ----------------------------------------------------------------------------

namespace {

constexpr std::uint64_t kKeyShortcutModifierMask = 0x1E0000; // Fn alone does not count

constexpr std::string_view kRequiresModifierKey = l10nKey("shortcut.validationRequiresModifier");
constexpr std::string_view kNoCodeKey = l10nKey("shortcut.keyHasNoCode");

bool isModifierKey(std::uint16_t keyCode) {
    return ModifierKey::fromKeyCode(keyCode).has_value();
}

} // namespace

bool ShortcutCaptureMachine::isValid(const KeyboardShortcut& shortcut) {
    if (shortcut.isModifierOnly)
        return (shortcut.modifiers & kShortcutModifierMask) != 0;
    return shortcut.isFunctionKey() || (shortcut.modifiers & kKeyShortcutModifierMask) != 0;
}

bool ShortcutCaptureMachine::isHoldingKeys() const {
    return !m_modifiers.empty() || !m_keys.empty() || !m_unmappedKeys.empty();
}

std::uint64_t ShortcutCaptureMachine::heldFlags() const {
    return LinuxKeyMap::flagsForHeldKeys(heldModifierKeyCodes()) & kShortcutModifierMask;
}

std::vector<std::uint16_t> ShortcutCaptureMachine::heldModifierKeyCodes() const {
    return {m_modifiers.begin(), m_modifiers.end()};
}

void ShortcutCaptureMachine::beginGesture() {
    m_latest.reset();
    m_captured.reset();
    m_previewText.reset();
    m_messageKey.reset();
    m_gestureRefused = false;
}

void ShortcutCaptureMachine::preview(KeyboardShortcut chord) {
    m_captured.reset();
    m_previewText = chord.localizedDisplayName();
    if (m_gestureRefused)
        m_messageKey = kNoCodeKey;
    else if (isValid(chord))
        m_messageKey.reset();
    else
        m_messageKey = kRequiresModifierKey;
    m_latest = std::move(chord);
}

void ShortcutCaptureMachine::completeIfAllKeysAreReleased() {
    if (isHoldingKeys() || (!m_latest && !m_gestureRefused))
        return;
    if (!m_gestureRefused && m_latest && isValid(*m_latest)) {
        m_captured = m_latest;
        m_messageKey.reset();
        return;
    }
    m_captured.reset();
    m_messageKey = m_gestureRefused ? kNoCodeKey : kRequiresModifierKey;
}

void ShortcutCaptureMachine::focusLost() {
    if (!isHoldingKeys())
        return;
    m_modifiers.clear();
    m_keys.clear();
    m_unmappedKeys.clear();
    beginGesture();
}

ShortcutCaptureMachine::Outcome ShortcutCaptureMachine::handle(const KeyEvent& event) {
    const bool press = event.type == KeyEvent::Type::press;
    const std::optional<std::uint16_t> keyCode = LinuxKeyMap::keyCodeFromXKeycode(event.xKeycode);

    if (!keyCode) {
        if (!press) {
            if (m_unmappedKeys.erase(event.xKeycode) > 0)
                completeIfAllKeysAreReleased();
            return Outcome::recorded;
        }
        if (m_unmappedKeys.contains(event.xKeycode))
            return Outcome::recorded; // its auto-repeat
        if (!isHoldingKeys())
            beginGesture();
        m_unmappedKeys.insert(event.xKeycode);
        m_gestureRefused = true;
        m_captured.reset();
        m_messageKey = kNoCodeKey;
        return Outcome::recorded;
    }

    // Caps Lock latches: it is never held and never part of a chord.
    if (*keyCode == kKeyCodeCapsLock)
        return Outcome::recorded;

    if (isModifierKey(*keyCode)) {
        if (!press) {
            if (m_modifiers.erase(*keyCode) > 0)
                completeIfAllKeysAreReleased();
            return Outcome::recorded;
        }
        if (m_modifiers.contains(*keyCode))
            return Outcome::recorded; // its auto-repeat
        if (!isHoldingKeys())
            beginGesture();
        m_modifiers.insert(*keyCode);
        const std::uint64_t flags = heldFlags();
        if (std::popcount(flags) == 1) {
            if (std::optional<KeyboardShortcut> single =
                    KeyboardShortcut::fromModifierEvent(*keyCode))
                preview(std::move(*single));
        } else {
            // Which side a modifier of a combination was pressed on is not kept.
            preview(KeyboardShortcut(0, flags, true, eventFlagsDisplayString(flags, " + ")));
        }
        return Outcome::recorded;
    }

    if (!press) {
        if (m_keys.erase(*keyCode) > 0)
            completeIfAllKeysAreReleased();
        return Outcome::recorded;
    }
    // Escape closes, as in every dialog; it never becomes the key of a chord.
    if (*keyCode == kKeyCodeEscape)
        return Outcome::close;
    if (m_keys.contains(*keyCode))
        return Outcome::recorded; // its auto-repeat
    if (!isHoldingKeys())
        beginGesture();
    m_keys.insert(*keyCode);
    preview(KeyboardShortcut::fromKeyDownEvent(*keyCode, heldFlags(), heldModifierKeyCodes()));
    return Outcome::recorded;
}

// --- Pickers ------------------------------------------------------------------------------------

const std::vector<StylePickerSection>& stylePickerSections() {
    static const std::vector<StylePickerSection> sections{
        {l10nKey("stylePicker.generalSection"),
         {TextStyle::cleanReadable, TextStyle::simplify, TextStyle::concise, TextStyle::summary}},
        {l10nKey("stylePicker.workSection"),
         {TextStyle::professional, TextStyle::confident, TextStyle::friendly, TextStyle::keyPoints,
          TextStyle::aiPrompt, TextStyle::email}},
        {l10nKey("stylePicker.funSection"),
         {TextStyle::corporateBullshit, TextStyle::pirate, TextStyle::genZ, TextStyle::shakespeare,
          TextStyle::caveman}},
    };
    return sections;
}

std::vector<TranslationLanguage> visibleTranslationLanguages(std::string_view query,
                                                             const std::string& interfaceLocale) {
    struct Entry {
        const TranslationLanguage* language;
        QString interfaceName;
    };
    std::vector<Entry> entries;
    for (const TranslationLanguage& language : TranslationLanguage::allCases())
        entries.push_back(
            {&language, QString::fromStdString(language.localizedName(interfaceLocale))});

    QCollator collator{QLocale(QString::fromStdString(interfaceLocale))};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        return collator.compare(a.interfaceName, b.interfaceName) < 0;
    });

    const QString trimmed = QString::fromUtf8(query.data(), qsizetype(query.size())).trimmed();
    std::vector<TranslationLanguage> result;
    if (trimmed.isEmpty()) {
        result.push_back(TranslationLanguage::english());
        for (const Entry& entry : entries) {
            if (entry.language->code() != TranslationLanguage::english().code())
                result.push_back(*entry.language);
        }
        return result;
    }
    const QLocale locale(QString::fromStdString(interfaceLocale));
    const QString needle = locale.toLower(trimmed);
    const auto contains = [&](const QString& text) {
        return locale.toLower(text).contains(needle);
    };
    for (const Entry& entry : entries) {
        if (contains(entry.interfaceName) ||
            contains(QString::fromStdString(entry.language->localizedName("en"))) ||
            contains(QString::fromStdString(entry.language->code())))
            result.push_back(*entry.language);
    }
    return result;
}

bool showsEnglishName(std::string_view interfaceName, std::string_view englishName) {
    const QString a = QString::fromUtf8(interfaceName.data(), qsizetype(interfaceName.size()));
    const QString b = QString::fromUtf8(englishName.data(), qsizetype(englishName.size()));
    return a.compare(b, Qt::CaseInsensitive) != 0;
}

} // namespace tavren
