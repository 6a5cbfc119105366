#pragma once

#include "platform/keysynthesizer.h"

#include <memory>
#include <string>

namespace tavren {

class KeyEventSource;

// KeySynthesizer over the XTest extension on a connection of its own. Each chord is bracketed
// by `keySource`'s synthetic-input window so the shortcut monitor never takes it for the user.
// Whether the keyboard is held is asked without grabbing anything (X11KeyboardCheck); the
// windows of Qt's connection, made in this process, count as ours there.
class X11KeySynthesizer final : public KeySynthesizer {
public:
    // `keySource` may be null. Connects to `displayName`, or to $DISPLAY when empty.
    explicit X11KeySynthesizer(KeyEventSource* keySource, const std::string& displayName = {});
    ~X11KeySynthesizer() override;
    X11KeySynthesizer(const X11KeySynthesizer&) = delete;
    X11KeySynthesizer& operator=(const X11KeySynthesizer&) = delete;

    Status post(KeyChord chord) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace tavren
