#pragma once

// Dictation control alone on the areas it reads: the settings and permissions models over their
// fakes, a coordinator of the engine's fakes, the HUD and the tray icon recorded, and a selection
// reader the test answers by hand.

#include "app/dictation/dictationcontrol.h"
#include "app/dictation/fakecoordinatorparts.h"
#include "app/permissions/permissionsfixture.h"
#include "engine/desktop/selectedtextreader.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavren::test {

struct DictationFixture : PermissionsFixture, FakeCoordinatorParts {
    explicit DictationFixture(AppBuild appBuild = directBuild())
        : PermissionsFixture(std::move(appBuild)) {}
    ~DictationFixture() override {
        // Dictation control first: its coordinator reads the settings until it is gone.
        dictationControl.reset();
        coordinator = nullptr;
    }

    // The settings, the permissions and dictation control, started in the application's order;
    // what the start reported is forgotten.
    DictationControl& start() {
        PermissionsModel& permissionsArea = startedPermissions();
        dictationControl = std::make_unique<DictationControl>(
            settings(), permissionsArea, coordinatorFactory(mainQueue, clock),
            [this](const std::optional<std::string>& excluding,
                   SelectedTextReader::Completion done) {
                excluded.push_back(excluding);
                pendingReads.push_back(std::move(done));
            },
            hud, trayIcon, analytics, clock, mainQueue, build);
        // A refresh may take the permission prompt away.
        QObject::connect(permissionsModel.get(), &PermissionsModel::permissionsRefreshed,
                         dictationControl.get(), &DictationControl::permissionsRefreshed);
        dictationControl->start();
        mainQueue.runPending();
        analytics.clear();
        return *dictationControl;
    }
    DictationControl& dictation() { return *dictationControl; }

    void answerSelection(std::optional<SelectedTextInput> input) {
        ASSERT_FALSE(pendingReads.empty());
        auto done = std::move(pendingReads.front());
        pendingReads.erase(pendingReads.begin());
        done(std::move(input));
    }
    void setPermissions(PermissionStatus microphone, PermissionStatus keyboardAccess,
                        PermissionStatus accessibility) {
        probe.setMicrophone(microphone);
        probe.setKeyboardAccess(keyboardAccess);
        probe.setAccessibility(accessibility);
    }

    FakeHud hud;
    FakeTrayIcon trayIcon;
    std::vector<std::optional<std::string>> excluded;
    std::vector<SelectedTextReader::Completion> pendingReads;
    std::unique_ptr<DictationControl> dictationControl;
};

} // namespace tavren::test
