#pragma once

#include "core/result.h"
#include "platform/keyeventsource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavren {

class WindowAgeRecord;

// The passive key grabs of X11KeyEventSource, on an X connection that a thread of its own reads.
// A grab whose modifier bit other keys share (Right Ctrl+K: Left Ctrl sets Control too) freezes
// the keyboard at each press until we say whether the press is ours; that thread answers at once,
// whatever the main thread is doing, and lets a press through that waited longer than
// kAnswerDeadline. The calls below are made from one thread (the main thread) and wait only for
// the grab thread, which never waits for the caller.
//
// While the process runs, a stop from its terminal (Ctrl+Z's SIGTSTP, SIGTTOU, SIGTTIN) first
// gives every key back and takes the grabs again once the process continues: a stopped process
// could answer nothing. A stop that comes while the server is held waits for its release.
class X11KeyGrabber {
public:
    static constexpr double kAnswerDeadline = 0.2;
    // Called on the grab thread for a grab that could not be taken again (after our own chord,
    // or after a terminal stop); it is no longer held or listed.
    using LostHandler = std::function<void(const KeyGrab&)>;

    // Opens the connection; nothing is grabbed and no thread runs without a display. `windowAges`
    // (may be null, outlives the grabber) tells the keyboard check which popups are new.
    X11KeyGrabber(const std::string& displayName, LostHandler onLost,
                  const WindowAgeRecord* windowAges = nullptr);
    // Ends the thread and closes the connection, which gives every key back.
    ~X11KeyGrabber();
    X11KeyGrabber(const X11KeyGrabber&) = delete;
    X11KeyGrabber& operator=(const X11KeyGrabber&) = delete;

    bool isConnected() const;
    // As KeyEventSource::grabKey, while the source runs.
    Status grab(const KeyGrab& grab);
    // Gives back every grab; an active one (its key still held) runs to the key's release.
    void ungrabAll();
    // Takes back a grab reported lost; false when another client still has it.
    bool regrab(const KeyGrab& grab);
    // Around our own chord, which presses `chordKeys`: the grabs the chord could set off are
    // given back, and an active grab ends after every press frozen before it was answered (so
    // none is lost). A press that sets off a grab during the chord (key repeat of a held
    // shortcut) stays ours without taking the keyboard from the chord; so does one that sets off
    // a grab that does not freeze the keyboard, while its key is held from before the chord.
    void beginChord(const std::vector<std::uint32_t>& chordKeys);
    void endChord();
    // Posts our chord through XTest while this connection holds the X server, once every press
    // frozen by a checked grab is answered: a frozen keyboard holds back every key move behind
    // the press (our chord's too) and reads as held what was held before it. `presses` go down
    // in order and up in reverse; of `modifierKeys`, the ones held then are let go before and
    // pressed again after, and returned in `held`. Nothing is posted while a program other than
    // the focused one holds the keyboard (X11KeyboardCheck), which would take the chord.
    enum class ChordResult { posted, refused, keyboardHeld };
    ChordResult postChord(const std::vector<std::uint32_t>& modifierKeys,
                          const std::vector<std::uint32_t>& presses,
                          std::vector<std::uint32_t>& held);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace tavren
