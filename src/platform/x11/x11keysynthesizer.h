#pragma once

#include "platform/keysynthesizer.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tavren {

class KeyEventSource;
class X11ScreenWatch;

// What the keyboard check before each chord knows beyond the X server's answers.
struct X11KeyboardCheckContext {
    // The resource-id base of the toolkit's own X connection (Qt's), which makes our windows
    // (the HUD, our menus); 0 for none.
    std::uint32_t toolkitClient = 0;
    // Follows which popups are new; null: every other program's popup counts as new.
    X11ScreenWatch* watch = nullptr;
};

// KeySynthesizer over the XTest extension on a connection of its own. Each chord is bracketed
// by `keySource`'s synthetic-input window so the shortcut monitor never takes it for the user.
// Whether the keyboard is held is asked without grabbing anything (X11KeyboardCheck); the
// windows of the toolkit's connection, made in this process, count as ours there.
class X11KeySynthesizer final : public KeySynthesizer {
public:
    // `keySource` may be null; it and the context's watch outlive the synthesizer. Connects to
    // `displayName`, or to $DISPLAY when empty.
    explicit X11KeySynthesizer(KeyEventSource* keySource, const std::string& displayName = {},
                               X11KeyboardCheckContext context = {});
    ~X11KeySynthesizer() override;
    X11KeySynthesizer(const X11KeySynthesizer&) = delete;
    X11KeySynthesizer& operator=(const X11KeySynthesizer&) = delete;

    Status post(KeyChord chord) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace tavren
