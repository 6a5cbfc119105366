#include "engine/desktop/globalshortcutmonitor.h"

#include "core/diagnosticlog.h"
#include "core/linuxkeymap.h"
#include "core/text.h"
#include "platform/keyeventsource.h"

#include <algorithm>
#include <cmath>

namespace tavren {
namespace {

const Logger& shortcutLog() {
    static const Logger logger("Shortcut");
    return logger;
}

// Ctrl or Shift alone changes nothing in a field and moves no focus; with another key or a
// click, that key or click counts as the user's input.
bool changesNothingAlone(std::optional<std::uint16_t> keyCode) {
    const auto modifier = keyCode ? ModifierKey::fromKeyCode(*keyCode) : std::nullopt;
    return modifier && (modifier->flag == kModifierCtrl || modifier->flag == kModifierShift);
}

// The eight modifier keys whose one-key shortcuts change state only on their own key's events.
bool isOneKeyModifierCode(std::uint16_t keyCode) {
    switch (keyCode) {
    case kKeyCodeRightCtrl:
    case kKeyCodeLeftCtrl:
    case kKeyCodeLeftShift:
    case kKeyCodeLeftAlt:
    case kKeyCodeLeftSuper:
    case kKeyCodeRightShift:
    case kKeyCodeRightAlt:
    case kKeyCodeRightSuper:
        return true;
    default:
        return false;
    }
}

bool followsOneKeyRule(const KeyboardShortcut& shortcut) {
    if (!isOneKeyModifierCode(shortcut.keyCode))
        return false;
    auto modifier = ModifierKey::fromKeyCode(shortcut.keyCode);
    return modifier &&
           (shortcut.modifiers & GlobalShortcutMonitor::kShortcutModifierMask) == modifier->flag;
}

bool allBitsSet(std::uint64_t flags, std::uint64_t bits) {
    return (flags & bits) == bits;
}

// Whether pressing `keyCode` while the modifier-only `shortcut` is down still makes the shortcut
// (a one-key shortcut: its own key; otherwise a key of one of its modifiers) rather than a chord.
bool isPartOf(const KeyboardShortcut& shortcut, std::optional<std::uint16_t> keyCode) {
    if (!keyCode)
        return false;
    if (followsOneKeyRule(shortcut))
        return *keyCode == shortcut.keyCode;
    auto modifier = ModifierKey::fromKeyCode(*keyCode);
    return modifier && (shortcut.modifiers & modifier->flag) != 0;
}

// The grab of a key shortcut: its key with each of its modifiers, on the exact keys it names or
// else on either key of the modifier. None for a key that never fires (Escape cancels, Fn has no
// key here) or has no X keycode.
std::optional<KeyGrab> keyGrabFor(const KeyboardShortcut& shortcut) {
    if (shortcut.isModifierOnly || shortcut.keyCode == kKeyCodeEscape)
        return std::nullopt;
    const auto key = LinuxKeyMap::xKeycodeFromKeyCode(shortcut.keyCode);
    const std::uint64_t flags = shortcut.modifiers & GlobalShortcutMonitor::kShortcutModifierMask;
    if (!key || (flags & kModifierFn) != 0)
        return std::nullopt;
    KeyGrab grab{*key, {}};
    for (std::uint64_t flag : {kModifierShift, kModifierSuper, kModifierAlt, kModifierCtrl}) {
        if ((flags & flag) == 0)
            continue;
        std::vector<std::uint32_t> either, named;
        for (const ModifierKey& modifier : ModifierKey::all()) {
            const auto xKeycode = LinuxKeyMap::xKeycodeFromKeyCode(modifier.keyCode);
            if (modifier.flag != flag || !xKeycode)
                continue;
            either.push_back(*xKeycode);
            const auto& specific = shortcut.specificModifierKeyCodes;
            if (std::find(specific.begin(), specific.end(), modifier.keyCode) != specific.end())
                named.push_back(*xKeycode);
        }
        grab.modifierGroups.push_back(named.empty() ? either : named);
    }
    return grab;
}

} // namespace

GlobalShortcutMonitor::GlobalShortcutMonitor(KeyEventSource& source, Clock& clock,
                                             Scheduler& mainQueue)
    : m_source(source), m_clock(clock),
      m_mainQueue(mainQueue), m_shortcuts{KeyboardShortcut::rightCtrl()} {}

GlobalShortcutMonitor::~GlobalShortcutMonitor() {
    stopPolling();
    if (m_sourceRunning)
        m_source.stop();
}

void GlobalShortcutMonitor::setDelegate(GlobalShortcutMonitorDelegate* delegate,
                                        QObject* lifetime) {
    m_delegate = delegate;
    m_delegateLifetime = lifetime;
    m_delegateHasLifetime = lifetime != nullptr;
}

GlobalShortcutMonitorDelegate* GlobalShortcutMonitor::delegate() const {
    if (m_delegateHasLifetime && m_delegateLifetime.isNull())
        return nullptr;
    return m_delegate;
}

void GlobalShortcutMonitor::reportRunning(bool running) {
    if (auto* d = delegate())
        d->globalShortcutMonitorDidChangeRunningState(running);
}

void GlobalShortcutMonitor::update(std::vector<KeyboardShortcut> shortcuts) {
    m_shortcuts =
        shortcuts.empty() ? std::vector{KeyboardShortcut::rightCtrl()} : std::move(shortcuts);
    m_downShortcuts.clear();
    m_chordedShortcuts.clear();
    ++m_generation;
    if (isRunning()) {
        stop();
        start();
    }
}

void GlobalShortcutMonitor::updateShortcuts(std::vector<KeyboardShortcut> shortcuts) {
    if (shortcuts.empty())
        shortcuts = {KeyboardShortcut::rightCtrl()};
    if (shortcuts == m_shortcuts)
        return;
    m_shortcuts = std::move(shortcuts);
    // A scan in progress walks the old list: let it end.
    ++m_generation;
    if (m_sourceRunning) {
        updateKeyGrabs();
        return;
    }
    // Polling serves modifier-only shortcuts alone; the list decides whether it is needed.
    if (m_polling && !hasModifierOnlyShortcut()) {
        stopPolling();
        m_downShortcuts.clear();
        m_chordedShortcuts.clear();
        reportRunning(false);
    } else if (!m_polling && hasModifierOnlyShortcut() && m_source.pressedKeys().has_value()) {
        startPolling();
        reportRunning(true);
    }
}

bool GlobalShortcutMonitor::hasModifierOnlyShortcut() const {
    const auto shortcuts = shortcutsToMatch();
    return std::any_of(shortcuts.begin(), shortcuts.end(),
                       [](const KeyboardShortcut& s) { return s.isModifierOnly; });
}

bool GlobalShortcutMonitor::isWatched(const KeyboardShortcut& shortcut) const {
    return std::find(m_shortcuts.begin(), m_shortcuts.end(), shortcut) != m_shortcuts.end();
}

std::vector<KeyboardShortcut> GlobalShortcutMonitor::shortcutsToMatch() const {
    std::vector<KeyboardShortcut> out = m_shortcuts;
    for (const auto& down : m_downShortcuts) {
        if (!isWatched(down))
            out.push_back(down);
    }
    return out;
}

bool GlobalShortcutMonitor::start() {
    if (m_sourceRunning) {
        stopPolling();
        return true;
    }
    std::weak_ptr<int> alive = m_alive;
    Status started = m_source.start([this, alive](const RawKeyEvent& event) {
        if (!alive.expired())
            onRawEvent(event);
    });
    if (!started) {
        // Polling needs the key state; without it a "running" monitor would never fire.
        if (hasModifierOnlyShortcut() && m_source.pressedKeys().has_value())
            startPolling();
        else
            stopPolling();
        shortcutLog().info(
            isRunning() ? "shortcut monitor started source=polling"
                        : concat("shortcut monitor unavailable reason=", started.error().code));
        reportRunning(isRunning());
        return isRunning();
    }
    m_sourceRunning = true;
    m_source.setGrabHandler([this, alive](const KeyGrab& grab, bool held) {
        if (!alive.expired())
            onGrabChanged(grab, held);
    });
    const auto held = m_source.pressedKeys().value_or(std::vector<std::uint32_t>{});
    m_heldXKeycodes = std::set<std::uint32_t>(held.begin(), held.end());
    m_translator.reset(held, m_source.capsLockOn().value_or(false));
    stopPolling();
    shortcutLog().info("shortcut monitor started source=events");
    updateKeyGrabs();
    reportRunning(true);
    return true;
}

void GlobalShortcutMonitor::setKeyGrabsSuspended(bool suspended) {
    m_keyGrabsSuspended = suspended;
    updateKeyGrabs();
}

void GlobalShortcutMonitor::updateKeyGrabs() {
    std::vector<KeyboardShortcut> wanted;
    if (m_sourceRunning && !m_keyGrabsSuspended)
        for (const auto& shortcut : m_shortcuts)
            if (keyGrabFor(shortcut) &&
                std::find(wanted.begin(), wanted.end(), shortcut) == wanted.end())
                wanted.push_back(shortcut);
    if (wanted == m_grabsWanted)
        return;
    m_grabsWanted = wanted;
    if (!m_grabbedShortcuts.empty()) {
        m_source.ungrabKeys();
        m_grabbedShortcuts.clear();
    }
    for (const auto& shortcut : wanted) {
        // Two shortcuts on one key combination (Left and Right Ctrl + K) share one grab.
        const auto grab = keyGrabFor(shortcut);
        const bool shared = std::any_of(
            m_grabbedShortcuts.begin(), m_grabbedShortcuts.end(),
            [&grab](const KeyboardShortcut& other) { return keyGrabFor(other) == grab; });
        if (shared) {
            m_grabbedShortcuts.push_back(shortcut);
            continue;
        }
        if (Status grabbed = m_source.grabKey(*grab); !grabbed) {
            // The shortcut still works; the focused program just sees its key as well.
            shortcutLog().error(
                concat("shortcut grab failed shortcut=", shortcut.linuxDisplayName(),
                       " reason=", grabbed.error().code));
            continue;
        }
        m_grabbedShortcuts.push_back(shortcut);
        shortcutLog().info(concat("shortcut grabbed shortcut=", shortcut.linuxDisplayName()));
    }
}

// Another program took a grabbed combination while our chord was posted: the source tries it
// again; until then the focused program sees the shortcut's key as well.
void GlobalShortcutMonitor::onGrabChanged(const KeyGrab& grab, bool held) {
    for (const auto& shortcut : m_grabsWanted) {
        if (keyGrabFor(shortcut) != grab)
            continue;
        const auto at = std::find(m_grabbedShortcuts.begin(), m_grabbedShortcuts.end(), shortcut);
        if (!held && at != m_grabbedShortcuts.end()) {
            m_grabbedShortcuts.erase(at);
            shortcutLog().error(
                concat("shortcut grab lost shortcut=", shortcut.linuxDisplayName(), " retrying"));
        } else if (held && at == m_grabbedShortcuts.end()) {
            m_grabbedShortcuts.push_back(shortcut);
            shortcutLog().info(
                concat("shortcut grabbed again shortcut=", shortcut.linuxDisplayName()));
        }
    }
}

void GlobalShortcutMonitor::stop() {
    if (m_sourceRunning) {
        m_source.stop(); // gives every grabbed key back
        m_sourceRunning = false;
    }
    m_grabsWanted.clear();
    m_grabbedShortcuts.clear();
    stopPolling();
    m_downShortcuts.clear();
    m_chordedShortcuts.clear();
    m_pressedModifierKeyCodes.clear();
    m_heldXKeycodes.clear();
    ++m_generation;
    shortcutLog().info("shortcut monitor stopped");
    reportRunning(false);
}

void GlobalShortcutMonitor::startPolling() {
    stopPolling();
    const auto held = m_source.pressedKeys().value_or(std::vector<std::uint32_t>{});
    m_heldXKeycodes = std::set<std::uint32_t>(held.begin(), held.end());
    m_polling = true;
    schedulePoll();
}

void GlobalShortcutMonitor::stopPolling() {
    m_pollTask.cancel();
    m_pollTask = {};
    m_polling = false;
}

void GlobalShortcutMonitor::schedulePoll() {
    std::weak_ptr<int> alive = m_alive;
    m_pollTask = m_mainQueue.postAfter(kPollingInterval, [this, alive] {
        if (alive.expired() || !m_polling)
            return;
        poll();
        if (m_polling)
            schedulePoll();
    });
}

void GlobalShortcutMonitor::poll() {
    const auto heldXKeycodes = m_source.pressedKeys().value_or(std::vector<std::uint32_t>{});
    auto held = keyCodesFromXKeycodes(heldXKeycodes);
    const std::uint64_t flags =
        LinuxKeyMap::flagsForHeldKeys(held, m_source.capsLockOn().value_or(false));
    const double now = m_clock.uptime();
    // A report may change the list or stop the monitor (the delegate can call update() or
    // stop()); walk a copy and give up once that happened.
    const auto shortcuts = shortcutsToMatch();
    const auto generation = m_generation;
    for (const auto& shortcut : shortcuts) {
        if (generation != m_generation)
            return;
        if (!shortcut.isModifierOnly)
            continue;
        bool down = allBitsSet(flags, shortcut.modifiers);
        if (followsOneKeyRule(shortcut))
            down = down || std::find(held.begin(), held.end(), shortcut.keyCode) != held.end();
        const bool wasDown = m_downShortcuts.contains(shortcut);
        if (down && !wasDown && isWatched(shortcut))
            press(shortcut, now, Source::poll);
        else if (!down && wasDown)
            release(shortcut, now, Source::poll);
    }
    // Keys that went down since the last poll, also together with the shortcut: between two
    // polls the order is unknown, and a shortcut with another key is a chord either way.
    std::vector<std::uint32_t> newKeys;
    for (auto key : heldXKeycodes)
        if (!m_heldXKeycodes.contains(key))
            newKeys.push_back(key);
    m_heldXKeycodes = std::set<std::uint32_t>(heldXKeycodes.begin(), heldXKeycodes.end());
    for (auto key : newKeys) {
        if (generation != m_generation)
            return;
        const auto keyCode = LinuxKeyMap::keyCodeFromXKeycode(key);
        if (!changesNothingAlone(keyCode) && !isOwnKeyOfWatchedShortcut(keyCode, flags, held))
            m_userInput.note();
        reportChords(keyCode, now, Source::poll);
    }
}

void GlobalShortcutMonitor::onRawEvent(const RawKeyEvent& event) {
    // A press while our own chord was posted tells only that the user touched something: the
    // held keys are reconciled after the chord.
    if (event.duringSyntheticInput) {
        const auto keyCode = LinuxKeyMap::keyCodeFromXKeycode(event.xKeycode);
        if (event.pointerButton || (!changesNothingAlone(keyCode) &&
                                    !isOwnKeyOfWatchedShortcut(keyCode, m_translator.currentFlags(),
                                                               m_translator.heldKeys())))
            m_userInput.note();
        return;
    }
    // A click while a modifier-only shortcut is down (Right Ctrl+click to multi-select) is the
    // application's, as another key would be. Buttons never match a shortcut.
    if (event.pointerButton) {
        if (event.pressed) {
            m_userInput.note();
            reportChords(std::nullopt, event.uptime, Source::eventTap);
        }
        return;
    }
    // Every key counts for a chord, also one outside the key map; key repeat does not.
    if (!event.pressed) {
        m_heldXKeycodes.erase(event.xKeycode);
    } else if (m_heldXKeycodes.insert(event.xKeycode).second) {
        const auto keyCode = LinuxKeyMap::keyCodeFromXKeycode(event.xKeycode);
        if (!changesNothingAlone(keyCode) &&
            !isOwnKeyOfWatchedShortcut(keyCode, m_translator.currentFlags(),
                                       m_translator.heldKeys()))
            m_userInput.note();
        reportChords(keyCode, event.uptime, Source::eventTap);
    }
    if (auto translated = m_translator.translate(event))
        handleEvent(*translated);
}

bool GlobalShortcutMonitor::isOwnKeyOfWatchedShortcut(
    std::optional<std::uint16_t> keyCode, std::uint64_t flags,
    const std::vector<std::uint16_t>& held) const {
    if (!keyCode)
        return false;
    const auto modifier = ModifierKey::fromKeyCode(*keyCode);
    return std::any_of(m_shortcuts.begin(), m_shortcuts.end(), [&](const KeyboardShortcut& s) {
        if (followsOneKeyRule(s))
            return *keyCode == s.keyCode;
        // A key shortcut's key is ours with exactly its modifiers (on the sides it names);
        // with others (Left Ctrl+K for Right Ctrl+K) it is an edit of the user's.
        if (!s.isModifierOnly && *keyCode == s.keyCode)
            return ((flags ^ s.modifiers) & kShortcutModifierMask) == 0 &&
                   std::all_of(s.specificModifierKeyCodes.begin(), s.specificModifierKeyCodes.end(),
                               [&held](std::uint16_t code) {
                                   return std::find(held.begin(), held.end(), code) != held.end();
                               });
        if (!modifier || (s.modifiers & modifier->flag) == 0)
            return false;
        // A shortcut that names the side of its modifier (Right Ctrl+K) owns that side only.
        const auto& specific = s.specificModifierKeyCodes;
        const bool namesThisModifier =
            std::any_of(specific.begin(), specific.end(), [&](std::uint16_t code) {
                const auto named = ModifierKey::fromKeyCode(code);
                return named && named->flag == modifier->flag;
            });
        return !namesThisModifier ||
               std::find(specific.begin(), specific.end(), *keyCode) != specific.end();
    });
}

void GlobalShortcutMonitor::reportChords(std::optional<std::uint16_t> keyCode, double uptime,
                                         Source source) {
    const auto shortcuts = shortcutsToMatch();
    const auto generation = m_generation;
    for (const auto& shortcut : shortcuts) {
        if (generation != m_generation)
            return;
        // A shortcut with Caps Lock is down while the lock is latched, not while a key is held:
        // typing then makes no chord.
        if (!shortcut.isModifierOnly || (shortcut.modifiers & kModifierCapsLock) != 0 ||
            !m_downShortcuts.contains(shortcut) || m_chordedShortcuts.contains(shortcut) ||
            isPartOf(shortcut, keyCode))
            continue;
        m_chordedShortcuts.insert(shortcut);
        logReport("chord", shortcut, uptime, source);
        if (auto* d = delegate())
            d->globalShortcutDidChord(shortcut, uptime);
    }
}

void GlobalShortcutMonitor::handleEvent(const ShortcutKeyEvent& event) {
    if (event.type == ShortcutKeyEvent::Type::keyDown && event.keyCode == kKeyCodeEscape) {
        if (auto* d = delegate())
            d->globalShortcutDidCancelRecording();
        return;
    }
    const auto generation = m_generation;
    if (hasModifierOnlyShortcut())
        matchModifierOnly(event);
    if (generation == m_generation)
        matchKeyShortcuts(event);
}

void GlobalShortcutMonitor::matchModifierOnly(const ShortcutKeyEvent& event) {
    if (event.type != ShortcutKeyEvent::Type::flagsChanged)
        return;
    if (auto modifier = ModifierKey::fromKeyCode(event.keyCode)) {
        if ((event.flags & modifier->flag) != 0)
            m_pressedModifierKeyCodes.insert(event.keyCode);
        else
            m_pressedModifierKeyCodes.erase(event.keyCode);
    }
    const auto shortcuts = shortcutsToMatch();
    const auto generation = m_generation;
    for (const auto& shortcut : shortcuts) {
        if (generation != m_generation)
            return;
        if (!shortcut.isModifierOnly)
            continue;
        if (followsOneKeyRule(shortcut) && event.keyCode != shortcut.keyCode)
            continue;
        const bool down = allBitsSet(event.flags, shortcut.modifiers);
        const bool wasDown = m_downShortcuts.contains(shortcut);
        if (down && !wasDown && isWatched(shortcut))
            press(shortcut, event.uptime, Source::eventTap);
        else if (!down && wasDown)
            release(shortcut, event.uptime, Source::eventTap);
    }
}

bool GlobalShortcutMonitor::specificKeysHeld(const KeyboardShortcut& shortcut) {
    const auto& specific = shortcut.specificModifierKeyCodes;
    // With the key stream, its own record of held keys decides: the key state read now may
    // already have moved on (Right Ctrl let go right after Right Ctrl+K).
    if (m_sourceRunning)
        return std::all_of(specific.begin(), specific.end(),
                           [this](std::uint16_t code) { return m_translator.isHeld(code); });
    if (std::all_of(specific.begin(), specific.end(), [this](std::uint16_t code) {
            return m_pressedModifierKeyCodes.contains(code);
        }))
        return true;
    auto held =
        keyCodesFromXKeycodes(m_source.pressedKeys().value_or(std::vector<std::uint32_t>{}));
    return std::all_of(specific.begin(), specific.end(), [&held](std::uint16_t code) {
        return std::find(held.begin(), held.end(), code) != held.end();
    });
}

void GlobalShortcutMonitor::matchKeyShortcuts(const ShortcutKeyEvent& event) {
    if (event.type == ShortcutKeyEvent::Type::keyDown) {
        for (const auto& shortcut : m_shortcuts) {
            if (shortcut.isModifierOnly || shortcut.keyCode != event.keyCode)
                continue;
            if (((event.flags ^ shortcut.modifiers) & kShortcutModifierMask) != 0)
                continue;
            if (!shortcut.specificModifierKeyCodes.empty() && !specificKeysHeld(shortcut))
                continue;
            if (m_downShortcuts.contains(shortcut))
                continue;
            const KeyboardShortcut found = shortcut;
            press(found, event.uptime, Source::eventTap);
            return;
        }
    } else if (event.type == ShortcutKeyEvent::Type::keyUp) {
        for (const auto& shortcut : shortcutsToMatch()) {
            if (shortcut.isModifierOnly || shortcut.keyCode != event.keyCode ||
                !m_downShortcuts.contains(shortcut))
                continue;
            const KeyboardShortcut found = shortcut;
            release(found, event.uptime, Source::eventTap);
            return;
        }
    }
}

void GlobalShortcutMonitor::press(const KeyboardShortcut& shortcut, double uptime, Source source) {
    m_downShortcuts.insert(shortcut);
    logReport("press", shortcut, uptime, source);
    if (auto* d = delegate())
        d->globalShortcutDidPress(shortcut, uptime);
}

void GlobalShortcutMonitor::release(const KeyboardShortcut& shortcut, double uptime,
                                    Source source) {
    m_downShortcuts.erase(shortcut);
    m_chordedShortcuts.erase(shortcut);
    logReport("release", shortcut, uptime, source);
    if (auto* d = delegate())
        d->globalShortcutDidRelease(shortcut, uptime);
}

void GlobalShortcutMonitor::logReport(const char* kind, const KeyboardShortcut& shortcut,
                                      double uptime, Source source) const {
    if (source == Source::poll) {
        shortcutLog().info(
            concat("shortcut ", kind, " shortcut=", shortcut.linuxDisplayName(), " source=poll"));
        return;
    }
    const double latency = (m_clock.uptime() - uptime) * 1000.0;
    const long long latencyMs = latency > 0 ? static_cast<long long>(std::trunc(latency)) : 0;
    shortcutLog().info(concat("shortcut ", kind, " shortcut=", shortcut.linuxDisplayName(),
                              " source=eventTap latencyMs=", latencyMs));
}

} // namespace tavren
