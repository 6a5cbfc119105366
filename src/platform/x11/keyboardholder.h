#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tavren {

// What the X server shows, at the moment a chord is about to be posted or a shortcut was
// pressed, of who may hold the keyboard, without Xlib. X does not name the owner of a grab, but
// every resource id carries its client's base (platform/xclientid.h), so windows can be told apart
// by the program whose connection made them. Client bases below; 0 is the server itself (the root
// window, a compositor's overlay window).
struct KeyboardScene {
    // A viewable override-redirect top-level window on the screen: a menu, a list that drops
    // down, a window manager's switcher, a screen locker, a tooltip, a notification, a status
    // bar, our HUD.
    struct Popup {
        std::uint32_t client = 0;
        bool informational = false; // a tooltip or a notification: shown, never holding keys
        bool takesFocus = true;     // its WM_HINTS do not refuse the input focus
        // Mapped after the focused window got the focus (appearedAfterFocus). A window already
        // on the screen then (a status bar, a desktop widget) is not what holds the keyboard
        // from the program the user gave the focus to.
        bool appearedAfterFocus = true;
        // Covers the whole screen above every managed window, as a screen locker's does.
        bool coversScreen = false;
        // An input-only window: it shows nothing, it only takes input (xtrlock's 1x1 window,
        // under which it holds the keyboard and the pointer).
        bool inputOnly = false;
        // A window of the window manager's own: made by the client that names itself the
        // window manager (the root's _NET_SUPPORTING_WM_CHECK window), or by another connection
        // of its process. mutter and muffin keep a full-screen input-only guard window mapped
        // for the whole session, kwin_x11 small input-only windows at the screen's edges and
        // corners; a switcher (Alt+Tab) is the window manager's too.
        bool windowManagers = false;
        // Stacked under every managed window while there is one: where mutter and muffin keep
        // their guard window. A locker raises its window over the windows it locks out.
        bool underEveryManaged = false;
    };

    // Another client holds an active keyboard grab: the chord would go to it, not to the focus.
    bool grabbed = false;
    // The client of the focus window; 0 when the focus is None, PointerRoot or the root window.
    std::uint32_t focusClient = 0;
    // The connections of this process (its toolkit's, the asking one).
    std::vector<std::uint32_t> ownClients;
    std::vector<Popup> popups;
};

// Whether the chord would go to a program other than the one with the focus, the one a paste is
// for: only then is the keyboard "held". A grab with a popup of another program that appeared
// after the focus came to the focused window is that program's (another program's menu, a tray
// host's menu, a switcher), and so is one with another program's window covering the screen (a
// locker, whenever it appeared) or while no window has the focus. A grab with nothing but the
// focused program's popups, or none at all, or other programs' windows that were there before
// the focus came (a status bar, a desktop widget), is taken for the focused program's own (its
// completion list, a virtual machine viewer or a remote desktop holding the keyboard, xterm's
// secure keyboard): the user's own Ctrl+V would reach that program, and so does the chord. Of our
// own windows, one that never takes the focus (the HUD) holds nothing; our popups (menus, lists
// that drop down) hold the keyboard for themselves and would take the chord. The window manager's
// input-only windows (its guard, its screen edges) hold nothing either; its switcher does.
bool keyboardHeldElsewhere(const KeyboardScene& scene);

// Whether a screen locker holds the keyboard: it is grabbed, and a window of another program
// than ours and the focused one covers the screen, however long it has been there; or such a
// program shows nothing of its own on the screen but input-only windows, one of them not under
// every managed window (xtrlock locks with a 1x1 input-only window raised over the others, and
// the grabs alone). The focused program's own full-screen window (a game holding the keyboard) is
// no locker, nor is another program's menu, which shows itself. The window manager is no locker
// whatever it shows: its guard window, its screen edges and its switcher are part of every
// session on its desktop, and a desktop whose lock screen is part of its window manager (GNOME
// Shell) tells its lock state itself. So a grab beside nothing but those (another program's menu,
// a switcher, a virtual machine viewer, our own shortcut's grab while its key is down) is no lock.
bool screenLockerHoldsKeyboard(const KeyboardScene& scene);

// The order in which override-redirect top-level windows were mapped and the focus moved from
// one client to another, as a connection's event stream told them: each takes the next number.
struct WindowAges {
    // The focus window's client as last seen, and the number of the change that brought it.
    std::uint32_t focusClient = 0;
    std::uint64_t focusSince = 0;
    // The mapped override-redirect top-level windows, by the number of their map. Those already
    // mapped when the record began have 0, as the focus then has.
    std::unordered_map<std::uint32_t, std::uint64_t> windows;
};

// Whether `window` appeared after the focus came to `focusClient`, the focus read now. A window
// the record does not know was mapped since the record was last brought up to date, which is
// after any focus change it knows; a focus the record does not know came since, which is after
// every window it knows. Without a record every window counts as new.
bool appearedAfterFocus(const std::optional<WindowAges>& ages, std::uint32_t window,
                        std::uint32_t focusClient);

// WindowAges kept up to date by one thread (a watch reading the event stream) and read by the
// keyboard checks on any other.
class WindowAgeRecord {
public:
    // The record begins with the focus and the windows mapped now, all of age 0.
    void begin(std::uint32_t focusClient, const std::vector<std::uint32_t>& mappedWindows);
    // Nothing is followed any more: snapshot() answers nothing.
    void end();
    void windowMapped(std::uint32_t window);
    void windowUnmapped(std::uint32_t window);
    // The focus is seen on `client`; a new number only when it moved to another client.
    void focusSeen(std::uint32_t client);
    std::optional<WindowAges> snapshot() const;

private:
    mutable std::mutex m_mutex;
    std::optional<WindowAges> m_ages; // guarded by m_mutex
    std::uint64_t m_counter = 0;      // guarded by m_mutex
};

// What one read of a connection's event stream told of the popups and the focus, applied to a
// WindowAgeRecord with at most one look at the focus (a round trip) for the whole burst: a program
// that maps and unmaps a popup thousands of times a second costs one look per read, not one per
// map. The record keeps its order: the focus the look finds counts from the last new active
// window the burst announced (the window manager moved the focus then), or, where none was
// announced, from after every window of the burst, as a look made after each map would have
// found it (a focus that moved since is newer than the window). One thread.
class WindowEventBurst {
public:
    void windowMapped(std::uint32_t window);
    void windowUnmapped(std::uint32_t window);
    // The window manager announced a new active window (_NET_ACTIVE_WINDOW on the root).
    void activeWindowAnnounced();
    std::size_t size() const { return m_events.size(); }

    // Applies the burst to `record` in order and empties it. `lookAtFocus` answers the focus
    // window's client now; it is called once when a popup was mapped or an active window
    // announced, and never for a burst of unmaps alone.
    void applyTo(WindowAgeRecord& record, const std::function<std::uint32_t()>& lookAtFocus);

private:
    enum class Kind : std::uint8_t { mapped, unmapped, announced };
    struct Event {
        Kind kind;
        std::uint32_t window;
    };
    std::vector<Event> m_events;
};

} // namespace tavren
