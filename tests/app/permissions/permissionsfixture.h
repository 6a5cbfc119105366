#pragma once

// The permissions model on the settings model it writes the microphone choice to: the
// permissions read from a fake probe, the sound server a fake backend, and the help a permission
// request shows recorded.

#include "app/permissions/permissionsmodel.h"
#include "app/settings/settingsfixture.h"
#include "engine/audio/audioinputdevice.h"
#include "engine/audio/audiooutputdevice.h"
#include "engine/desktop/permissioncenter.h"
#include "platform/fake/fakeaudiobackend.h"
#include "platform/fake/fakepermissionprobe.h"

#include <memory>
#include <vector>

namespace tavren::test {

struct PermissionsFixture : SettingsFixture {
    explicit PermissionsFixture(AppBuild appBuild = directBuild())
        : SettingsFixture(std::move(appBuild)) {
        probe.setMicrophone(PermissionStatus::allowed);
        probe.setKeyboardAccess(PermissionStatus::allowed);
        probe.setAccessibility(PermissionStatus::allowed);
    }
    ~PermissionsFixture() override { permissionsModel.reset(); }

    // The settings model and the permissions model, started in the application's order.
    PermissionsModel& startedPermissions() {
        SettingsModel& settingsArea = makeSettings();
        permissionsModel = std::make_unique<PermissionsModel>(
            permissionCenter, inputDevices, outputDevices, outputMonitor, settingsArea, analytics,
            mainQueue, build);
        settingsArea.start();
        permissionsModel->start();
        mainQueue.runPending();
        return *permissionsModel;
    }
    PermissionsModel& permissions() { return *permissionsModel; }

    FakePermissionProbe probe;
    std::vector<PermissionKind> helpShown;
    PermissionCenter permissionCenter{probe, mainQueue,
                                      [this](PermissionKind kind) {
                                          helpShown.push_back(kind);
                                          return true;
                                      },
                                      build.isDirectDistribution};
    FakeAudioBackend audio;
    AudioInputDeviceCenter inputDevices{audio};
    AudioOutputDeviceCenter outputDevices{audio};
    AudioOutputDeviceMonitor outputMonitor{audio, mainQueue};
    std::unique_ptr<PermissionsModel> permissionsModel;
};

} // namespace tavren::test
