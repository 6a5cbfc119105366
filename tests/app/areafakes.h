#pragma once

// The fakes the area models' fixtures and the application model's harness share: analytics that
// record, and the shell, the HUD, the tray icon and the keyring read as the tests drive them.

#include "app/appmodelservices.h"
#include "app/hud/hudstatemapper.h"
#include "core/analyticsevent.h"
#include "core/appbuild.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavren::test {

class RecordingAnalytics final : public AppAnalytics {
public:
    void track(AnalyticsEvent event) override {
        calls.push_back("track " + event.name);
        events.push_back(std::move(event));
    }
    void identify(std::optional<std::string> userId, const AnalyticsInputs& properties) override {
        calls.push_back("identify " + userId.value_or("none"));
        identified.push_back(std::move(userId));
        identifiedProperties.push_back(AnalyticsEvent::sanitized(properties));
    }
    void reset() override {
        calls.push_back("reset");
        ++resets;
    }
    void flush() override { ++flushes; }

    std::vector<std::string> names() const;
    std::vector<AnalyticsEvent> named(const std::string& name) const;
    void clear() {
        events.clear();
        calls.clear();
    }

    std::vector<AnalyticsEvent> events;
    std::vector<std::string> calls; // track, identify and reset in the order made
    std::vector<std::optional<std::string>> identified;
    std::vector<AnalyticsProperties> identifiedProperties; // with each identify, in order
    int resets = 0;
    int flushes = 0;
};

class FakeShell final : public AppShell {
public:
    void setShowsInTaskbar(bool shows) override { taskbar.push_back(shows); }
    void activate() override { ++activations; }
    bool bringMainWindowToFront() override {
        ++fronts;
        return hasMainWindow;
    }
    void reopenMainWindow() override { ++reopens; }
    void terminate() override { ++terminations; }

    std::vector<bool> taskbar; // every setShowsInTaskbar call
    bool hasMainWindow = true;
    int activations = 0;
    int fronts = 0;
    int reopens = 0;
    int terminations = 0;
};

class FakeHud final : public HudPresenter {
public:
    void hide() override { ++hides; }
    void present(const HudState& state) override { presented.push_back(state); }
    int hides = 0;
    std::vector<HudState> presented; // every state shown, in order
};

class FakeTrayIcon final : public TrayIconPresenter {
public:
    struct Update {
        bool isVisible;
        bool isRecording;
        bool operator==(const Update&) const = default;
    };
    void update(bool isVisible, bool isRecording) override {
        updates.push_back({isVisible, isRecording});
    }
    std::vector<Update> updates;
};

// Holds each read until the test answers it, as a slow keyring would.
class FakeAuthSessionProbe final : public AuthSessionProbe {
public:
    void readStoredSession(std::function<void(const SupabaseSessionChange&)> done) override {
        pending.push_back(std::move(done));
    }
    std::vector<std::function<void(const SupabaseSessionChange&)>> pending;
};

inline constexpr const char* kBackendUrl = "https://backend.example";

inline AppBuild directBuild() {
    return AppBuild{"direct_dev", true};
}
inline AppBuild storeBuild() {
    return AppBuild{"appstore-local", false};
}

} // namespace tavren::test
