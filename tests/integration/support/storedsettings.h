#pragma once

// What the application stored in a home, read and written the way the application does, for
// tests that check a change landed or prepare one before a start.

#include "core/appsettings.h"
#include "integration/support/tavrenprocess.h"

#include <functional>
#include <optional>
#include <string_view>

namespace tavren::test {

// The settings ("tavren.settings.v1") as stored now; the defaults when there are none.
AppSettings storedSettings(const TavrenHome& home);
// Loads the stored settings, lets `change` edit them and stores them. False when storing failed.
[[nodiscard]] bool changeStoredSettings(const TavrenHome& home,
                                        const std::function<void(AppSettings&)>& change);
// A flag stored beside the settings (such as the onboarding flag); none when it is not stored.
std::optional<bool> storedFlag(const TavrenHome& home, std::string_view key);

} // namespace tavren::test
