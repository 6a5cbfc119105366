#include "app/appmodelharness.h"
#include "app/models/modellibrary.h"
#include "core/l10ntable.h"
#include "core/paths.h"
#include "engine/speech/hubdownloader.h"
#include "ui/gallerysupport.h"
#include "ui/onboarding/onboardingstepviews.h"
#include "ui/onboarding/onboardingview.h"
#include "ui/window/mainwindow.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

// Pictures of every onboarding step in each of its states, light and dark, in English and
// German, for people to look at (never compared by pixel).

namespace tavren {
namespace {

namespace fs = std::filesystem;

class OnboardingGalleryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(data.isValid());
        previousData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", previousData); }

    void installParakeet() {
        const fs::path folder = fs::path(data.path().toStdString()) / "Tavren" / "Models" /
                                "Parakeet" / "parakeet-tdt-0.6b-v3";
        fs::create_directories(folder);
        std::ofstream(folder / "ggml-parakeet-tdt-0.6b-v3-q8_0.bin") << "model";
    }

    EnglishTable tables;
    QTemporaryDir data;
    QByteArray previousData;
};

TEST_F(OnboardingGalleryTest, EveryStepInEveryState) {
    for (AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
        for (AppLanguage language : {AppLanguage::english, AppLanguage::german}) {
            const std::string variant = test::galleryVariant(appearance, language);
            SCOPED_TRACE(variant);
            fs::remove_all(fs::path(data.path().toStdString()) / "Tavren");
            test::AppModelHarness harness(AppBuild{"direct_release", true});
            // A download that waits on a worker nobody runs until the test says so.
            HubDownloader downloader{harness.http, {"http://127.0.0.1:9", 5, 1}};
            ManualScheduler worker{harness.clock};
            AppModelServices services = harness.services();
            services.modelDownloader = &downloader;
            services.modelDownloads = &worker;
            harness.model = std::make_unique<AppModel>(services);
            AppModel& model = *harness.model;
            const auto window = test::showWindow(harness, model, appearance, language);
            OnboardingView* view = window->onboardingView();
            ASSERT_NE(view, nullptr);
            OnboardingFlow& flow = view->flow();

            const auto shoot = [&](const std::string& what) {
                // Twice: a page laid out anew posts a second layout pass for wrapped texts.
                QCoreApplication::processEvents();
                QCoreApplication::processEvents();
                test::saveGalleryImage(window->grab().toImage(), "onboarding-" + what, variant);
            };
            const auto permissions = [&](PermissionStatus microphone, PermissionStatus keys,
                                         PermissionStatus typing) {
                harness.probe.setMicrophone(microphone);
                harness.probe.setKeyboardAccess(keys);
                harness.probe.setAccessibility(typing);
                model.permissions().refreshPermissions();
            };
            using PS = PermissionStatus;

            permissions(PS::denied, PS::notDetermined, PS::notDetermined);
            flow.setStep(OnboardingStep::microphone);
            shoot("microphone-missing");
            permissions(PS::allowed, PS::notDetermined, PS::notDetermined);
            shoot("microphone-allowed");

            flow.setStep(OnboardingStep::keyboardAccess);
            shoot("keyboardaccess-missing");
            flow.pressPermissionButton(PermissionKind::keyboardAccess);
            shoot("keyboardaccess-restart");
            permissions(PS::allowed, PS::denied, PS::notDetermined);
            shoot("keyboardaccess-nofacility");
            permissions(PS::allowed, PS::allowed, PS::notDetermined);
            shoot("keyboardaccess-allowed");

            flow.setStep(OnboardingStep::accessibility);
            shoot("accessibility-missing");
            permissions(PS::allowed, PS::allowed, PS::allowed);
            shoot("accessibility-allowed");

            flow.setStep(OnboardingStep::tryShortcut);
            shoot("try-starter");
            flow.setStep(OnboardingStep::model);
            shoot("model-preparing");
            model.modelLibrary().downloadDictationModel(DictationModelKind::parakeetV3);
            shoot("model-downloading");
            flow.setStep(OnboardingStep::tryShortcut);
            shoot("try-downloading");

            // The hub is unreachable: the download fails.
            worker.runAll();
            harness.mainQueue.runPending();
            shoot("try-failed");
            flow.setStep(OnboardingStep::model);
            shoot("model-failed");

            // On disk while the failure is still published: the step says ready, the banner
            // still shows the failure.
            installParakeet();
            model.permissions().refreshPermissions();
            shoot("model-ready");
            flow.setStep(OnboardingStep::tryShortcut);
            shoot("try-installed-failed");
            model.modelLibrary().downloadDictationModel(DictationModelKind::parakeetV3);
            shoot("try-ready");

            // A session without an X display: what to do instead of a button.
            {
                permissions(PS::allowed, PS::restricted, PS::notDetermined);
                MainWindowEnvironment environment;
                environment.build = harness.build;
                environment.defaults = &harness.defaults;
                environment.mainQueue = &harness.mainQueue;
                environment.hasX11Display = false;
                MainWindow noX11(model, std::move(environment));
                noX11.resize(MainWindow::kDefaultWidth, MainWindow::kDefaultHeight);
                noX11.show();
                ASSERT_NE(noX11.onboardingView(), nullptr);
                noX11.onboardingView()->flow().setStep(OnboardingStep::accessibility);
                QCoreApplication::processEvents();
                QCoreApplication::processEvents();
                test::saveGalleryImage(noX11.grab().toImage(), "onboarding-accessibility-nox11",
                                       variant);
                permissions(PS::allowed, PS::allowed, PS::allowed);
            }

            flow.setStep(OnboardingStep::model);
            flow.skipPressed();
            QCoreApplication::processEvents();
            ASSERT_NE(view->skipConfirmation(), nullptr);
            test::saveGalleryImage(view->skipConfirmation()->grab().toImage(),
                                   "onboarding-skipconfirmation", variant);
            view->skipConfirmation()->reject();
            QCoreApplication::processEvents();
            EXPECT_FALSE(flow.isShowingSkipConfirmation());
        }
    }
}

// Without the built-in Whisper model: the model step and the try step's banner must not promise
// that it carries dictation meanwhile; a cancelled download offers Download again.
TEST_F(OnboardingGalleryTest, TheModelStepsWithoutTheBuiltInModel) {
    // Resources without a Whisper model, with the build's icons.
    QTemporaryDir resources;
    ASSERT_TRUE(resources.isValid());
    const fs::path resourceRoot(resources.path().toStdString());
    std::error_code ec;
    fs::copy(Paths::resourcesDir() / "icons", resourceRoot / "icons", fs::copy_options::recursive,
             ec);
    ASSERT_FALSE(ec);
    const QByteArray previousResources = qgetenv("TAVREN_RESOURCE_DIR");
    qputenv("TAVREN_RESOURCE_DIR", resources.path().toUtf8());
    for (AppAppearance appearance : {AppAppearance::light, AppAppearance::dark}) {
        for (AppLanguage language : {AppLanguage::english, AppLanguage::german}) {
            const std::string variant = test::galleryVariant(appearance, language);
            SCOPED_TRACE(variant);
            fs::remove_all(fs::path(data.path().toStdString()) / "Tavren");
            test::AppModelHarness harness(AppBuild{"direct_release", true});
            HubDownloader downloader{harness.http, {"http://127.0.0.1:9", 5, 1}};
            ManualScheduler worker{harness.clock};
            AppModelServices services = harness.services();
            services.modelDownloader = &downloader;
            services.modelDownloads = &worker;
            harness.model = std::make_unique<AppModel>(services);
            AppModel& model = *harness.model;
            ASSERT_FALSE(
                model.modelLibrary().isDictationModelInstalled(DictationModelKind::whisperTiny));
            const auto window = test::showWindow(harness, model, appearance, language);
            OnboardingView* view = window->onboardingView();
            ASSERT_NE(view, nullptr);
            OnboardingFlow& flow = view->flow();
            const auto shoot = [&](const std::string& what) {
                QCoreApplication::processEvents();
                QCoreApplication::processEvents();
                test::saveGalleryImage(window->grab().toImage(), "onboarding-" + what, variant);
            };

            flow.setStep(OnboardingStep::tryShortcut);
            shoot("try-starter-nobuiltin");
            flow.setStep(OnboardingStep::model);
            model.modelLibrary().downloadDictationModel(DictationModelKind::parakeetV3);
            shoot("model-downloading-nobuiltin");
            auto* step = view->findChild<OnboardingModelStepView*>();
            ASSERT_NE(step, nullptr);
            ASSERT_TRUE(step->cancelButton()->isVisible());
            step->cancelButton()->click();
            QCoreApplication::processEvents();
            EXPECT_TRUE(step->downloadButton()->isVisible());
            shoot("model-stopped-nobuiltin");
            step->downloadButton()->click();
            flow.setStep(OnboardingStep::tryShortcut);
            shoot("try-downloading-nobuiltin");
            worker.runAll(); // the stopped run ends, then the new one finds no hub
            harness.mainQueue.runPending();
            shoot("try-failed-nobuiltin");
        }
    }
    qputenv("TAVREN_RESOURCE_DIR", previousResources);
}

} // namespace
} // namespace tavren
