#include "integration/support/storedsettings.h"

#include "core/defaultsstore.h"

#include <string>

namespace tavren::test {

namespace {

// No built-in microphone: the tests name theirs.
std::optional<std::string> noBuiltInInputDevice() {
    return std::nullopt;
}

} // namespace

AppSettings storedSettings(const TavrenHome& home) {
    JsonFileDefaultsStore defaults(home.defaultsFile());
    AppSettingsStore store(defaults, noBuiltInInputDevice);
    return store.load();
}

bool changeStoredSettings(const TavrenHome& home, const std::function<void(AppSettings&)>& change) {
    JsonFileDefaultsStore defaults(home.defaultsFile());
    AppSettingsStore store(defaults, noBuiltInInputDevice);
    AppSettings settings = store.load();
    change(settings);
    return store.save(settings).ok();
}

std::optional<bool> storedFlag(const TavrenHome& home, std::string_view key) {
    JsonFileDefaultsStore defaults(home.defaultsFile());
    return defaults.boolValue(key);
}

} // namespace tavren::test
