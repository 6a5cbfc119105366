#pragma once

#include "core/keyboardshortcut.h"
#include "core/shortcutconfiguration.h"

#include <cstdint>
#include <vector>

// When the user configures both a modifier-only shortcut and a longer modifier-only combination
// that contains it (Right Ctrl, and Ctrl with Alt), the keys of the combination go down
// one after the other and the shorter shortcut matches first. These two decisions let the
// gesture engine hold such a press back for a moment and drop it when the combination follows.
// Key codes and specific modifier keys play no part: only the modifier sets are compared.

namespace tavren {

// Shift, Ctrl, Alt, Super and Fn of the shortcut's modifiers.
std::uint64_t modifierSet(const KeyboardShortcut& shortcut);

// Whether a press of `pressed` must wait: it is modifier-only with a non-empty set that is a
// proper subset of the set of some configured modifier-only shortcut (any trigger mode).
bool shouldDeferModifierPrefixPress(const KeyboardShortcut& pressed,
                                    const std::vector<ShortcutConfiguration>& configurations);

// Whether a press of `pressed` drops the waiting press of `waiting`: both are modifier-only,
// both sets are non-empty, and the waiting set is a proper subset of the pressed one.
bool coversModifierPrefix(const KeyboardShortcut& pressed, const KeyboardShortcut& waiting);

} // namespace tavren
