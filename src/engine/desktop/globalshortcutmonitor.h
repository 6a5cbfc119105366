#pragma once

#include "core/clock.h"
#include "core/keyboardshortcut.h"
#include "core/scheduler.h"
#include "engine/desktop/keyeventtranslator.h"
#include "engine/desktop/shortcutkeyevent.h"
#include "engine/desktop/userinputcounter.h"

#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <unordered_set>
#include <vector>

namespace tavren {

class KeyEventSource;
struct KeyGrab;

// Receives the monitor's reports, synchronously on the main thread from its event handling.
class GlobalShortcutMonitorDelegate {
public:
    virtual ~GlobalShortcutMonitorDelegate() = default;
    // A watched shortcut went down; `eventUptime` is the event's time in uptime seconds.
    virtual void globalShortcutDidPress(const KeyboardShortcut& shortcut, double eventUptime) = 0;
    // A shortcut reported down went up.
    virtual void globalShortcutDidRelease(const KeyboardShortcut& shortcut, double eventUptime) = 0;
    // Another key went down while the modifier-only `shortcut` is down: this press of it is part
    // of a key chord (Right Ctrl+A, an AltGr character), not the shortcut. Once per press; the
    // release is still reported.
    virtual void globalShortcutDidChord(const KeyboardShortcut& shortcut, double eventUptime) = 0;
    // Escape went down.
    virtual void globalShortcutDidCancelRecording() = 0;
    // After every start() (whether the monitor now runs) and every stop() (false).
    virtual void globalShortcutMonitorDidChangeRunningState(bool isRunning) = 0;
};

// Watches the whole desktop's keyboard and reports when a configured shortcut goes down or up,
// and when Escape is pressed. It observes through the key event source (listen-only, so it never
// swallows or delays a key); when the source cannot start it still serves modifier-only
// shortcuts by polling the held keys every 25 ms. Any other key pressed while a modifier-only
// shortcut is down is reported as a chord of that shortcut. While it runs from the source, the
// watched key shortcuts (not the modifier-only ones) are taken from the focused window, so no
// program also acts on them or their key repeat. Main thread.
class GlobalShortcutMonitor {
public:
    static constexpr double kPollingInterval = 0.025;
    static constexpr std::uint64_t kShortcutModifierMask = 0x9E0000;

    GlobalShortcutMonitor(KeyEventSource& source, Clock& clock, Scheduler& mainQueue);
    ~GlobalShortcutMonitor();
    GlobalShortcutMonitor(const GlobalShortcutMonitor&) = delete;
    GlobalShortcutMonitor& operator=(const GlobalShortcutMonitor&) = delete;

    // Held weakly: with a `lifetime` object, nothing is reported once it is destroyed; without
    // one, the delegate clears itself (setDelegate(nullptr)) before it goes away.
    void setDelegate(GlobalShortcutMonitorDelegate* delegate, QObject* lifetime = nullptr);

    // Replaces the watched shortcuts (an empty list watches Right Ctrl) and forgets the
    // shortcuts that were down without reporting releases. A running monitor restarts.
    void update(std::vector<KeyboardShortcut> shortcuts);
    // Replaces the watched shortcuts (an empty list watches Right Command) without a restart, for
    // a settings change that may come while the user holds a shortcut: the keys held now stay
    // known, and a shortcut down now still reports its release when it goes up, also when it is
    // no longer in the list (a hold recording must see its release). Nothing is reported now.
    void updateShortcuts(std::vector<KeyboardShortcut> shortcuts);
    // Gives the key shortcuts back to the focused window while suspended (the capture dialog
    // must see them), takes them again after.
    void setKeyGrabsSuspended(bool suspended);
    // Makes the monitor run if it can; returns whether it runs.
    bool start();
    void stop();

    bool isRunning() const { return m_sourceRunning || m_polling; }
    bool isPolling() const { return m_polling; }
    const std::vector<KeyboardShortcut>& shortcuts() const { return m_shortcuts; }
    // The user's presses seen since start, other than the watched shortcuts' own.
    const UserInputCounter& userInput() const { return m_userInput; }
    // The watched key shortcuts whose key combination is taken from the focused window now.
    const std::vector<KeyboardShortcut>& grabbedShortcuts() const { return m_grabbedShortcuts; }

    // Matches one event against the watched shortcuts (what the source's events go through).
    void handleEvent(const ShortcutKeyEvent& event);

private:
    enum class Source { eventTap, poll };

    bool hasModifierOnlyShortcut() const;
    // The watched shortcuts, then those still down that a later list left out (their release
    // is still reported; they are never pressed again).
    std::vector<KeyboardShortcut> shortcutsToMatch() const;
    bool isWatched(const KeyboardShortcut& shortcut) const;
    void startPolling();
    void stopPolling();
    void schedulePoll();
    void poll();
    void onRawEvent(const RawKeyEvent& event);
    // Reports a chord for every modifier-only shortcut down now that `keyCode` (a key that went
    // down; nothing for a key outside the key map) is not part of.
    void reportChords(std::optional<std::uint16_t> keyCode, double uptime, Source source);
    // Whether `keyCode`, pressed with `flags` while `held` (stored key codes) are down, is a key
    // of a watched shortcut (its key with the shortcut's modifiers, or a key of its modifiers).
    bool isOwnKeyOfWatchedShortcut(std::optional<std::uint16_t> keyCode, std::uint64_t flags,
                                   const std::vector<std::uint16_t>& held) const;
    void onGrabChanged(const KeyGrab& grab, bool held);
    void matchModifierOnly(const ShortcutKeyEvent& event);
    void matchKeyShortcuts(const ShortcutKeyEvent& event);
    bool specificKeysHeld(const KeyboardShortcut& shortcut);
    void press(const KeyboardShortcut& shortcut, double uptime, Source source);
    void release(const KeyboardShortcut& shortcut, double uptime, Source source);
    void logReport(const char* kind, const KeyboardShortcut& shortcut, double uptime,
                   Source source) const;
    GlobalShortcutMonitorDelegate* delegate() const;
    void reportRunning(bool running);
    // Takes the watched key shortcuts from the focused window, or gives them back, to match the
    // list, the running state and the suspension.
    void updateKeyGrabs();

    KeyEventSource& m_source;
    Clock& m_clock;
    Scheduler& m_mainQueue;
    GlobalShortcutMonitorDelegate* m_delegate = nullptr;
    QPointer<QObject> m_delegateLifetime;
    bool m_delegateHasLifetime = false;

    std::vector<KeyboardShortcut> m_shortcuts;
    std::unordered_set<KeyboardShortcut> m_downShortcuts;
    std::set<std::uint16_t> m_pressedModifierKeyCodes;
    // Shortcuts down whose press was reported as a chord.
    std::unordered_set<KeyboardShortcut> m_chordedShortcuts;
    // Every key held (X keycodes, mapped or not), to tell a new press from key repeat; from the
    // events, or from the last poll.
    std::set<std::uint32_t> m_heldXKeycodes;
    KeyEventTranslator m_translator;
    UserInputCounter m_userInput;

    // Bumped by update() and stop(), so a scan interrupted by them ends.
    std::uint64_t m_generation = 0;
    // The key shortcuts the grabs were last made for, and those actually taken.
    std::vector<KeyboardShortcut> m_grabsWanted;
    std::vector<KeyboardShortcut> m_grabbedShortcuts;
    bool m_keyGrabsSuspended = false;
    bool m_sourceRunning = false;
    bool m_polling = false;
    TaskHandle m_pollTask;
    // Lets queued work notice that this monitor is gone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace tavren
