#include "platform/fake/fakekeysynthesizer.h"

#include "platform/keyeventsource.h"

namespace tavren {

Status FakeKeySynthesizer::post(KeyChord chord) {
    if (!m_available)
        return Error::make("KeySynthesizerError", "unsupported", "Synthetic input unavailable");
    if (m_screenLocked)
        return Error::make("KeySynthesizerError", kScreenLocked,
                           "A screen locker holds the keyboard");
    if (m_keyboardHeld)
        return Error::make("KeySynthesizerError", kKeyboardHeld,
                           "Another program holds the keyboard");
    if (m_keySource)
        m_keySource->beginSyntheticInput();
    m_posted.push_back(chord);
    if (m_onPost)
        m_onPost(chord);
    if (m_keySource)
        m_keySource->endSyntheticInput();
    return Status::success();
}

} // namespace tavren
