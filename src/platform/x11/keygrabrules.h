#pragma once

#include "platform/keyeventsource.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <vector>

namespace tavren {

// The server's modifier map as far as key grabs care, without Xlib: what each keycode sets, and
// which keycodes no keyboard sends.
struct ModifierTable {
    std::map<std::uint32_t, unsigned> bits; // keycode -> its modifier bit (ShiftMask ... Mod5Mask)
    // Keycodes the keymap binds only to carry a virtual modifier (XKB's <ALT>, <META>, <SUPR>,
    // <HYPR>, <LVL3>, <MDSW>): they share a bit with real keys but are never pressed.
    std::set<std::uint32_t> virtualKeys;
    unsigned numLockBit = 1u << 4; // Mod2Mask unless the map says otherwise
};

// Whether an XKB key name (up to four characters) names a keycode that carries a virtual
// modifier only.
bool isVirtualModifierKeyName(std::string_view name);

// Every modifier state a grab stands for: one bit of each group, combined with the lock bits.
// Empty when a group has no key with a modifier bit.
std::vector<unsigned> grabStates(const ModifierTable& table, const KeyGrab& grab);

// Whether a real key outside some group of `grab` also sets that group's bit (Left Ctrl for a
// grab on Right Ctrl): the server cannot tell them apart, so such a grab's presses are checked.
bool grabNeedsCheck(const ModifierTable& table, const KeyGrab& grab);

// A grab as placed: the states taken and whether its presses freeze the keyboard until answered.
struct PlacedKeyGrab {
    KeyGrab grab;
    std::vector<unsigned> states;
    bool checked = false;
};

enum class PressAnswer {
    keep,   // ours: the focused window never sees it
    replay, // not ours after all: to the focused window as if no grab existed
};

// The answer for a press of `keycode` in core `state` that one of `grabs` took: kept when a grab
// of its key and state is unchecked, or has a key of each group held (`held` is read only when a
// checked grab needs it); replayed otherwise. Every press gets an answer: an unanswered checked
// press would leave the keyboard frozen, and an answer without a freeze is ignored.
PressAnswer answerPress(const std::vector<PlacedKeyGrab>& grabs, std::uint32_t keycode,
                        unsigned state, const std::function<std::vector<std::uint32_t>()>& held);

// Whether our own chord, which presses `chordKeys`, could set off `grab`: such a grab is lifted
// while the chord is posted, or the chord would reach us instead of the focused window.
bool chordCanMatch(const PlacedKeyGrab& grab, const std::vector<std::uint32_t>& chordKeys);

} // namespace tavren
