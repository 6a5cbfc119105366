#include "app/dictation/modifierprefixdeferral.h"

namespace tavren {

namespace {

// Every flag of `subset` is set in `flags`, and the two sets differ.
bool isProperSubset(std::uint64_t subset, std::uint64_t flags, std::uint64_t set) {
    return subset != set && (flags & subset) == subset;
}

} // namespace

std::uint64_t modifierSet(const KeyboardShortcut& shortcut) {
    return shortcut.modifiers & kShortcutModifierMask;
}

bool shouldDeferModifierPrefixPress(const KeyboardShortcut& pressed,
                                    const std::vector<ShortcutConfiguration>& configurations) {
    if (!pressed.isModifierOnly)
        return false;
    const auto pressedSet = modifierSet(pressed);
    if (pressedSet == 0)
        return false;
    for (const auto& configuration : configurations) {
        const auto& other = configuration.shortcut;
        const auto otherSet = modifierSet(other);
        if (!other.isModifierOnly || otherSet == 0)
            continue;
        if (isProperSubset(pressedSet, other.modifiers, otherSet))
            return true;
    }
    return false;
}

bool coversModifierPrefix(const KeyboardShortcut& pressed, const KeyboardShortcut& waiting) {
    if (!pressed.isModifierOnly || !waiting.isModifierOnly)
        return false;
    const auto pressedSet = modifierSet(pressed);
    const auto waitingSet = modifierSet(waiting);
    if (pressedSet == 0 || waitingSet == 0)
        return false;
    return isProperSubset(waitingSet, pressed.modifiers, pressedSet);
}

} // namespace tavren
