#pragma once

#include "core/keyboardshortcut.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace tavren {

// A key event meant for one of the application's own windows, in the stored key vocabulary.
struct LocalKeyEvent {
    enum class Type { keyDown, keyUp, modifiersChanged };
    Type type = Type::keyDown;
    std::uint16_t keyCode = 0;
    std::uint64_t flags = 0; // the modifier flags held after the event
    // A dialog, a popup menu or another modal window has the event: it is never withheld.
    bool reachesPresentedUI = false;
};

// What the filter asks of the application model.
class LocalKeyFilterHost {
public:
    virtual ~LocalKeyFilterHost() = default;
    virtual std::vector<KeyboardShortcut> shortcutsForLocalEventSuppression() const = 0;
    virtual bool shortcutCaptureIsActive() const = 0;
    virtual bool useEscapeToCancelRecording() const = 0;
    virtual bool dictationIsIdle() const = 0;
    virtual void cancelDictationFlow(const std::string& source) = 0;
    // Whether the desktop reports the modifier key (stored key code) as held right now.
    virtual bool modifierKeyIsDown(std::uint16_t keyCode) const = 0;
};

// Keeps the configured shortcuts from typing into the application's own windows (the global
// monitor acts on them) and lets a plain Escape cancel a running dictation. Modifier changes
// are only tracked, never withheld. Main thread.
class LocalKeyFilter {
public:
    explicit LocalKeyFilter(LocalKeyFilterHost& host) : m_host(host) {}

    // True: deliver the event; false: withhold it.
    bool handle(const LocalKeyEvent& event);
    // Forgets every held and withheld key (the filter is being removed).
    void reset();

    const std::unordered_set<std::uint16_t>& pressedModifierKeyCodes() const {
        return m_pressedModifierKeyCodes;
    }
    const std::unordered_set<KeyboardShortcut>& suppressedModifierShortcuts() const {
        return m_suppressedModifierShortcuts;
    }

private:
    bool handleKeyEvent(const LocalKeyEvent& event);
    void handleModifierEvent(const LocalKeyEvent& event);
    bool matches(const KeyboardShortcut& shortcut, const LocalKeyEvent& event) const;
    bool belongsToModifierShortcut(const KeyboardShortcut& shortcut,
                                   const LocalKeyEvent& event) const;
    void updateSuppressedModifierShortcut(const KeyboardShortcut& shortcut,
                                          const LocalKeyEvent& event);

    LocalKeyFilterHost& m_host;
    std::unordered_set<std::uint16_t> m_pressedModifierKeyCodes;
    std::vector<KeyboardShortcut> m_suppressedKeyShortcuts;
    std::unordered_set<KeyboardShortcut> m_suppressedModifierShortcuts;
};

} // namespace tavren
