#pragma once

#include "platform/keysynthesizer.h"

#include <functional>
#include <vector>

namespace tavren {

class KeyEventSource;

// Records the chords it is asked to post. Like the X11 backend it brackets each chord with the
// key source's synthetic-input window; `onPost` lets a test play the target's reaction (a copy
// filling the clipboard, say) at the moment the chord lands.
class FakeKeySynthesizer final : public KeySynthesizer {
public:
    explicit FakeKeySynthesizer(KeyEventSource* keySource = nullptr) : m_keySource(keySource) {}

    Status post(KeyChord chord) override;

    void setAvailable(bool available) { m_available = available; }
    // While set, every post answers that another program holds the keyboard, posting nothing.
    void setKeyboardHeld(bool held) { m_keyboardHeld = held; }
    // While set, every post answers that a screen locker holds the keyboard, posting nothing.
    void setScreenLocked(bool locked) { m_screenLocked = locked; }
    void setOnPost(std::function<void(KeyChord)> onPost) { m_onPost = std::move(onPost); }
    const std::vector<KeyChord>& posted() const { return m_posted; }

private:
    KeyEventSource* m_keySource;
    bool m_available = true;
    bool m_keyboardHeld = false;
    bool m_screenLocked = false;
    std::function<void(KeyChord)> m_onPost;
    std::vector<KeyChord> m_posted;
};

} // namespace tavren
