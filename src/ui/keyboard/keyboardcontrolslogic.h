#pragma once

#include "core/keyboardshortcut.h"
#include "core/settingsenums.h"
#include "core/shortcutaction.h"
#include "core/shortcutconfiguration.h"
#include "core/textstyle.h"
#include "core/translationlanguage.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// What the Keyboard controls page decides without drawing anything: the rows' menus, the
// capture dialog's recording machine and the two pickers' lists. The widgets only render these.

namespace tavren {

using ConfigurationList = std::vector<ShortcutConfiguration>;

// --- Rows ---------------------------------------------------------------------------------------

// A row's remove button shows while more than one configuration exists; every row but the last
// has a divider below it.
bool rowCanRemove(const ConfigurationList& configurations);
bool rowShowsDivider(const ConfigurationList& configurations, const std::string& id);

// --- Activation menu ----------------------------------------------------------------------------

struct ActivationMenuItem {
    enum class Kind { preset, custom, divider, recordShortcut };
    Kind kind = Kind::preset;
    std::optional<KeyboardShortcut> shortcut; // preset and custom entries
    bool isChecked = false;
    bool isEnabled = true;
    // A preset this desktop can never detect: shown disabled, with why.
    bool isUnavailable = false;
    bool operator==(const ActivationMenuItem&) const = default;
};

// Whether the global shortcut monitor can ever see `shortcut` on X11: every key it needs has an
// X keycode, and it does not need Fn, which PC keyboards handle in their own firmware.
bool canBeDetected(const KeyboardShortcut& shortcut);

// Enabled when it is the configuration's own shortcut, or some trigger mode is still free for it
// with this configuration left out.
bool isShortcutSelectable(const ShortcutConfiguration& configuration,
                          const KeyboardShortcut& shortcut, const ConfigurationList& all);
// The eleven presets (one that cannot be detected is unavailable and disabled, even when it is
// the configuration's own); a divider and the recorded shortcut when it is no preset; a divider
// and "record a shortcut".
std::vector<ActivationMenuItem> activationMenuItems(const ShortcutConfiguration& configuration,
                                                    const ConfigurationList& all);

// --- Trigger-mode menu --------------------------------------------------------------------------

struct TriggerModeMenuItem {
    DictationTriggerMode mode = DictationTriggerMode::automatic;
    bool isChecked = false;
    bool isEnabled = true;
    bool operator==(const TriggerModeMenuItem&) const = default;
};

// The current mode is always selectable; another one is not while a configuration with another id
// on an equal shortcut has a mode that conflicts with it.
bool isModeSelectable(const ShortcutConfiguration& configuration, DictationTriggerMode mode,
                      const ConfigurationList& all);
// The four modes in the order automatic, toggle, hold, double tap.
std::vector<TriggerModeMenuItem> triggerModeMenuItems(const ShortcutConfiguration& configuration,
                                                      const ConfigurationList& all);

// --- Action menu --------------------------------------------------------------------------------

struct ActionMenuItem {
    enum class Kind { dictate, divider, translate, style };
    Kind kind = Kind::dictate;
    std::string_view symbol;   // empty: none
    std::string_view titleKey; // empty for the divider
    bool isChecked = false;    // only dictate ever carries the checkmark
    bool operator==(const ActionMenuItem&) const = default;
};

std::vector<ActionMenuItem> actionMenuItems(const ShortcutAction& action);
// "action.changeTranslationLanguage" for a translation, else "action.translate".
std::string_view translationMenuTitleKey(const ShortcutAction& action);
// "action.changeStyle" for a style, else "action.style".
std::string_view styleMenuTitleKey(const ShortcutAction& action);

// --- Capture machine ----------------------------------------------------------------------------

// Records one shortcut from the key presses and releases the capture dialog receives, as X
// keycodes (what QKeyEvent::nativeScanCode() carries on X11), translated through LinuxKeyMap.
//
// A gesture starts with a press while nothing is held and ends when the last held key is
// released; the chord offered for saving is the one built at the gesture's last press. The held
// keys are tracked from real press and release events (not from modifier flags), so releasing one
// of two Ctrl keys is a release. Caps Lock latches rather than being held and is ignored. A key
// without a stored code is refused for the whole gesture instead of being recorded as another
// key. Escape asks to close, alone or with other keys held; it is never recorded.
class ShortcutCaptureMachine {
public:
    struct KeyEvent {
        enum class Type { press, release };
        Type type = Type::press;
        std::uint32_t xKeycode = 0;
        bool isAutoRepeat = false;
    };
    enum class Outcome { recorded, close };

    Outcome handle(const KeyEvent& event);
    // The window lost the keyboard: keys let go elsewhere are never reported, so the held keys
    // are forgotten and an unfinished chord is dropped; the next press starts a new gesture.
    void focusLost();

    // Ready to save: set only when every key is up and the chord is valid.
    const std::optional<KeyboardShortcut>& capturedShortcut() const { return m_captured; }
    const std::optional<KeyboardShortcut>& latestShortcut() const { return m_latest; }
    // The preview of the latest chord (its localised name); nothing while waiting.
    const std::optional<std::string>& previewText() const { return m_previewText; }
    // "shortcut.validationRequiresModifier" or "shortcut.keyHasNoCode", else nothing.
    std::optional<std::string_view> validationMessageKey() const { return m_messageKey; }
    bool isHoldingKeys() const;

    // A modifier-only chord needs Shift, Ctrl, Alt, Super or Fn; a key chord a function key or
    // Shift, Ctrl, Alt or Super.
    static bool isValid(const KeyboardShortcut& shortcut);

private:
    void beginGesture();
    void preview(KeyboardShortcut chord);
    void completeIfAllKeysAreReleased();
    std::uint64_t heldFlags() const;
    std::vector<std::uint16_t> heldModifierKeyCodes() const;

    std::set<std::uint16_t> m_modifiers;    // stored codes 54..63 held
    std::set<std::uint16_t> m_keys;         // other stored codes held
    std::set<std::uint32_t> m_unmappedKeys; // X keycodes without a stored code held
    bool m_gestureRefused = false;
    std::optional<KeyboardShortcut> m_captured;
    std::optional<KeyboardShortcut> m_latest;
    std::optional<std::string> m_previewText;
    std::optional<std::string_view> m_messageKey;
};

// --- Pickers ------------------------------------------------------------------------------------

struct StylePickerSection {
    std::string_view titleKey;
    std::vector<TextStyle> styles;
};

// General (4), work (6) and fun (5): each style exactly once.
const std::vector<StylePickerSection>& stylePickerSections();

// The languages the picker lists for a search: sorted by their name in `interfaceLocale` under
// that locale's case-insensitive collation (stable: equal names keep the supported order). A
// blank query lists English first, then the rest; otherwise the languages whose interface name,
// English name or code contains the trimmed query, ignoring case, in sorted order.
std::vector<TranslationLanguage> visibleTranslationLanguages(std::string_view query,
                                                             const std::string& interfaceLocale);
// The English name goes below the interface name unless the two differ only in letter case.
bool showsEnglishName(std::string_view interfaceName, std::string_view englishName);

} // namespace tavren
