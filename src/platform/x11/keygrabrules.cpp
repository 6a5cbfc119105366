#include "platform/x11/keygrabrules.h"

#include <algorithm>
#include <array>
#include <optional>

namespace tavren {
namespace {

constexpr unsigned kLockMask = 1u << 1;
constexpr unsigned kCoreModifierBits = 0xFFu; // the group bits take no part in a grab

bool contains(const std::vector<std::uint32_t>& keys, std::uint32_t key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

} // namespace

bool isVirtualModifierKeyName(std::string_view name) {
    // XKB key names are four characters padded with NULs.
    while (!name.empty() && name.back() == '\0')
        name.remove_suffix(1);
    static constexpr std::array<std::string_view, 6> kNames{"ALT",  "META", "SUPR",
                                                            "HYPR", "LVL3", "MDSW"};
    return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

std::vector<unsigned> grabStates(const ModifierTable& table, const KeyGrab& grab) {
    std::set<unsigned> states{0};
    for (const auto& group : grab.modifierGroups) {
        std::set<unsigned> choices;
        for (auto key : group)
            if (auto it = table.bits.find(key); it != table.bits.end())
                choices.insert(it->second);
        if (choices.empty())
            return {};
        std::set<unsigned> next;
        for (unsigned state : states)
            for (unsigned choice : choices)
                next.insert(state | choice);
        states = std::move(next);
    }
    std::vector<unsigned> out;
    for (unsigned state : states)
        for (unsigned locks : {0u, kLockMask, table.numLockBit, kLockMask | table.numLockBit})
            out.push_back(state | locks);
    return out;
}

bool grabNeedsCheck(const ModifierTable& table, const KeyGrab& grab) {
    for (const auto& group : grab.modifierGroups) {
        unsigned groupBits = 0;
        for (auto key : group)
            if (auto it = table.bits.find(key); it != table.bits.end())
                groupBits |= it->second;
        for (const auto& [key, bit] : table.bits)
            if ((bit & groupBits) != 0 && !contains(group, key) && !table.virtualKeys.contains(key))
                return true;
    }
    return false;
}

PressAnswer answerPress(const std::vector<PlacedKeyGrab>& grabs, std::uint32_t keycode,
                        unsigned state, const std::function<std::vector<std::uint32_t>()>& held) {
    state &= kCoreModifierBits;
    std::optional<std::vector<std::uint32_t>> down;
    bool checked = false;
    for (const auto& placed : grabs) {
        if (placed.grab.xKeycode != keycode ||
            std::find(placed.states.begin(), placed.states.end(), state) == placed.states.end())
            continue;
        if (!placed.checked)
            return PressAnswer::keep;
        checked = true;
        if (!down)
            down = held();
        const bool ours =
            std::all_of(placed.grab.modifierGroups.begin(), placed.grab.modifierGroups.end(),
                        [&down](const auto& group) {
                            return std::any_of(group.begin(), group.end(),
                                               [&down](auto key) { return contains(*down, key); });
                        });
        if (ours)
            return PressAnswer::keep;
    }
    // A press no grab of ours stands for (a grab lifted meanwhile) froze nothing of ours.
    return checked ? PressAnswer::replay : PressAnswer::keep;
}

bool chordCanMatch(const PlacedKeyGrab& grab, const std::vector<std::uint32_t>& chordKeys) {
    return contains(chordKeys, grab.grab.xKeycode);
}

} // namespace tavren
