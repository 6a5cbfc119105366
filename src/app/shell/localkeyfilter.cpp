#include "app/shell/localkeyfilter.h"

#include <algorithm>

namespace tavren {

namespace {

std::uint64_t normalized(std::uint64_t flags) {
    return flags & kShortcutModifierMask;
}

// The flag a modifier key sets; Caps Lock's own flag is outside the shortcut mask.
std::uint64_t keyFlag(std::uint16_t keyCode) {
    const auto key = ModifierKey::fromKeyCode(keyCode);
    return key ? key->flag : 0;
}

bool isSingleModifierKey(const KeyboardShortcut& shortcut) {
    return shortcut.keyCode >= kKeyCodeRightCtrl && shortcut.keyCode <= kKeyCodeRightSuper &&
           normalized(shortcut.modifiers) == keyFlag(shortcut.keyCode);
}

} // namespace

bool LocalKeyFilter::handle(const LocalKeyEvent& event) {
    if (event.type == LocalKeyEvent::Type::modifiersChanged) {
        handleModifierEvent(event);
        return true;
    }
    return handleKeyEvent(event);
}

void LocalKeyFilter::reset() {
    m_pressedModifierKeyCodes.clear();
    m_suppressedKeyShortcuts.clear();
    m_suppressedModifierShortcuts.clear();
}

bool LocalKeyFilter::handleKeyEvent(const LocalKeyEvent& event) {
    const bool plainEscape = event.type == LocalKeyEvent::Type::keyDown &&
                             event.keyCode == kKeyCodeEscape && normalized(event.flags) == 0 &&
                             !event.reachesPresentedUI;
    if (plainEscape) {
        if (m_host.shortcutCaptureIsActive())
            return true;
        if (m_host.useEscapeToCancelRecording() && !m_host.dictationIsIdle())
            m_host.cancelDictationFlow("local_escape");
        return false;
    }
    if (m_host.shortcutCaptureIsActive() || event.reachesPresentedUI)
        return true;

    if (event.type == LocalKeyEvent::Type::keyUp) {
        const auto it =
            std::find_if(m_suppressedKeyShortcuts.begin(), m_suppressedKeyShortcuts.end(),
                         [&](const auto& shortcut) {
                             return !shortcut.isModifierOnly && shortcut.keyCode == event.keyCode;
                         });
        if (it == m_suppressedKeyShortcuts.end())
            return true;
        m_suppressedKeyShortcuts.erase(it);
        return false;
    }

    for (const KeyboardShortcut& shortcut : m_host.shortcutsForLocalEventSuppression()) {
        if (matches(shortcut, event)) {
            if (std::find(m_suppressedKeyShortcuts.begin(), m_suppressedKeyShortcuts.end(),
                          shortcut) == m_suppressedKeyShortcuts.end())
                m_suppressedKeyShortcuts.push_back(shortcut);
            return false;
        }
    }
    return true;
}

bool LocalKeyFilter::matches(const KeyboardShortcut& shortcut, const LocalKeyEvent& event) const {
    if (shortcut.isModifierOnly || shortcut.keyCode != event.keyCode ||
        normalized(shortcut.modifiers) != normalized(event.flags))
        return false;
    const auto& required = shortcut.specificModifierKeyCodes;
    const bool heldHere = std::all_of(required.begin(), required.end(), [&](std::uint16_t code) {
        return m_pressedModifierKeyCodes.contains(code);
    });
    if (heldHere)
        return true;
    return std::all_of(required.begin(), required.end(),
                       [&](std::uint16_t code) { return m_host.modifierKeyIsDown(code); });
}

void LocalKeyFilter::handleModifierEvent(const LocalKeyEvent& event) {
    if (ModifierKey::fromKeyCode(event.keyCode)) {
        if (normalized(event.flags) & keyFlag(event.keyCode))
            m_pressedModifierKeyCodes.insert(event.keyCode);
        else
            m_pressedModifierKeyCodes.erase(event.keyCode);
    }
    if (m_host.shortcutCaptureIsActive() || event.reachesPresentedUI)
        return;
    // Recognised and tracked, but delivered: the application's windows still see modifiers.
    for (const KeyboardShortcut& shortcut : m_host.shortcutsForLocalEventSuppression()) {
        if (!shortcut.isModifierOnly)
            continue;
        if (belongsToModifierShortcut(shortcut, event)) {
            updateSuppressedModifierShortcut(shortcut, event);
            return;
        }
    }
}

bool LocalKeyFilter::belongsToModifierShortcut(const KeyboardShortcut& shortcut,
                                               const LocalKeyEvent& event) const {
    const std::uint64_t eventKeyFlag = keyFlag(event.keyCode);
    if (eventKeyFlag == 0)
        return false;
    if (isSingleModifierKey(shortcut))
        return event.keyCode == shortcut.keyCode;
    const std::uint64_t shortcutFlags = normalized(shortcut.modifiers);
    if (!(shortcutFlags & eventKeyFlag))
        return false;
    return (normalized(event.flags) & shortcutFlags) == shortcutFlags ||
           m_suppressedModifierShortcuts.contains(shortcut);
}

void LocalKeyFilter::updateSuppressedModifierShortcut(const KeyboardShortcut& shortcut,
                                                      const LocalKeyEvent& event) {
    if (!shortcut.isModifierOnly || isSingleModifierKey(shortcut))
        return;
    const std::uint64_t shortcutFlags = normalized(shortcut.modifiers);
    const std::uint64_t held = shortcutFlags & normalized(event.flags);
    if (held == shortcutFlags)
        m_suppressedModifierShortcuts.insert(shortcut);
    else if (held == 0)
        m_suppressedModifierShortcuts.erase(shortcut);
}

} // namespace tavren
