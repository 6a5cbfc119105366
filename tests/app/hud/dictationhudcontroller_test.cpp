#include "app/hud/hudfixture.h"
#include "core/l10ntable.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavren {
namespace {

const QRectF kTarget(561, 731, 318, 72); // centred, 72 above the bottom of 1440 x 875

using test::HudFixture;
using test::PanelState;

class DictationHUDControllerTest : public ::testing::Test, public HudFixture {};

TEST_F(DictationHUDControllerTest, TargetFrameAndItsLogText) {
    EXPECT_EQ(DictationHUDController::targetPanelFrame(QRectF(0, 0, 1440, 875)), kTarget);
    EXPECT_EQ(DictationHUDController::targetPanelFrame(QRectF(100, 30, 1280, 770)),
              QRectF(581, 656, 318, 72));
    EXPECT_EQ(DictationHUDController::targetPanelFrame(std::nullopt), std::nullopt);
    EXPECT_EQ(DictationHUDController::debugLogDescription(QRectF(801.5, 72, 318, 72)),
              "x=801 y=72 w=318 h=72");
}

// A long message makes the panel taller: it reaches higher, its bottom where the usual one's is.
TEST_F(DictationHUDControllerTest, ATallerPanelKeepsTheUsualBottom) {
    panel.height = 130;
    controller->show();
    ASSERT_EQ(panel.animations.size(), 1u);
    const QRectF tall(561, 673, 318, 130);
    EXPECT_EQ(panel.animations[0].frame, tall);
    EXPECT_EQ(panel.animations[0].frame.bottom(), kTarget.bottom());
    EXPECT_EQ(panel.frame, tall.translated(0, 5));
    controller->hide();
    finishAnimation(0);
    finishAnimation(1);
    EXPECT_EQ(panel.frame, tall) << "placed again after the hide";
}

TEST_F(DictationHUDControllerTest, ShowFadesInFromFivePointsBelow) {
    controller->show();
    EXPECT_TRUE(panel.visible);
    EXPECT_EQ(panel.frame, kTarget.translated(0, 5));
    EXPECT_EQ(panel.alpha, 0);
    ASSERT_EQ(panel.animations.size(), 1u);
    EXPECT_EQ(panel.animations[0].seconds, 0.18);
    EXPECT_EQ(panel.animations[0].easing, HudEasing::easeOut);
    EXPECT_EQ(panel.animations[0].alpha, 1);
    EXPECT_EQ(panel.animations[0].frame, kTarget);
    EXPECT_EQ(hudLines("controller show requested"),
              std::vector<std::string>{"controller show requested request=1 animationID=1 "
                                       "visibleBefore=false phase=idle"});
    EXPECT_EQ(hudLines("controller show orderFront"),
              std::vector<std::string>{
                  "controller show orderFront request=1 frame=x=561 y=731 w=318 h=72"});

    // The completion is a task of its own on the main queue.
    panel.animations[0].completion();
    EXPECT_TRUE(hudLines("controller show animation complete").empty());
    scheduler.runPending();
    EXPECT_EQ(hudLines("controller show animation complete"),
              std::vector<std::string>{"controller show animation complete request=1 "
                                       "animationID=1 visible=true alpha=0.000000 "
                                       "frame=x=561 y=736 w=318 h=72"});
}

TEST_F(DictationHUDControllerTest, ShowOnAShownPanelDoesNothing) {
    controller->show();
    finishAnimation(0);
    LogRing::shared().clear();
    controller->show();
    EXPECT_EQ(panel.animations.size(), 1u);
    EXPECT_EQ(controller->showRequestSequence(), 1);
    EXPECT_EQ(controller->visibilityAnimationID(), 1);
    EXPECT_TRUE(LogRing::shared().all().empty());
}

TEST_F(DictationHUDControllerTest, ShowWhileAppearingSnapsTheAlpha) {
    controller->show();
    panel.alpha = 0.4;
    controller->show();
    EXPECT_EQ(panel.alpha, 1);
    EXPECT_EQ(controller->visibilityAnimationID(), 2);
    EXPECT_EQ(controller->showRequestSequence(), 1);
    EXPECT_EQ(panel.animations.size(), 1u);
}

// However far the fade has come: an idle and a failure reported in one turn find the panel
// still fully opaque when the failure shows it again.
TEST(DictationHUDControllerShowDuringHide, KeepsThePanelAtItsPlace) {
    struct Case {
        const char* name;
        double alphaWhenShown;
        QRectF frameWhenShown;
    };
    const Case cases[] = {
        {"in the same turn as the hide", 1, kTarget},
        {"half faded", 0.5, kTarget.translated(0, 2)},
        {"almost gone", 0.01, kTarget.translated(0, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HudFixture t;
        t.controller->show();
        t.finishAnimation(0);
        t.controller->hide();
        ASSERT_EQ(t.panel.animations.size(), 2u);
        EXPECT_EQ(t.panel.animations[1].seconds, 0.22);
        EXPECT_EQ(t.panel.animations[1].easing, HudEasing::easeInOut);
        EXPECT_EQ(t.panel.animations[1].frame, kTarget.translated(0, 5));
        t.panel.alpha = c.alphaWhenShown;
        t.panel.frame = c.frameWhenShown;

        t.controller->show();
        EXPECT_EQ(t.panel.alpha, 1);
        EXPECT_EQ(t.panel.frame, kTarget);
        t.panel.animations[1].completion();
        t.scheduler.runPending();
        EXPECT_TRUE(t.panel.visible);
        EXPECT_EQ(t.panel.orderOuts, 0);
        EXPECT_TRUE(t.hudLines("controller hide animation complete").empty());
        EXPECT_EQ(t.controller->showRequestSequence(), 1);
    }
}

TEST_F(DictationHUDControllerTest, OnlyTheLastHideOrdersOut) {
    controller->show();
    finishAnimation(0);
    controller->hide(); // animation 1
    panel.alpha = 0.6;
    controller->show(); // snaps back
    controller->hide(); // animation 2
    panel.animations[1].completion();
    scheduler.runPending();
    EXPECT_TRUE(panel.visible);
    finishAnimation(2);
    EXPECT_FALSE(panel.visible);
    EXPECT_EQ(panel.orderOuts, 1);
    // Hidden: back at its place, opaque, ready for the next show.
    EXPECT_EQ(panel.alpha, 1);
    EXPECT_EQ(panel.frame, kTarget);
    EXPECT_EQ(
        hudLines("controller hide animation complete"),
        std::vector<std::string>{"controller hide animation complete animationID=4 visible=false"});
}

TEST_F(DictationHUDControllerTest, HideOfAHiddenPanelIsIgnored) {
    controller->hide();
    EXPECT_TRUE(panel.animations.empty());
    EXPECT_EQ(controller->visibilityAnimationID(), 0);
}

TEST_F(DictationHUDControllerTest, NoScreenLeavesThePanelHidden) {
    panel.screen.reset();
    controller->show();
    EXPECT_FALSE(panel.visible);
    EXPECT_TRUE(panel.animations.empty());
    EXPECT_EQ(
        hudLines("controller show failed"),
        std::vector<std::string>{"controller show failed: no target frame request=1 phase=idle"});
}

TEST_F(DictationHUDControllerTest, CompletionAfterTheControllerIsGoneDoesNothing) {
    controller->show();
    finishAnimation(0);
    controller->hide();
    auto completion = panel.animations[1].completion;
    controller.reset();
    completion();
    scheduler.runPending();
    EXPECT_EQ(panel.orderOuts, 0);
}

TEST_F(DictationHUDControllerTest, UpdateLogsAreThrottledOnlyWhileListening) {
    struct Step {
        double after;
        DictationPhase phase;
        bool logged;
    } const steps[] = {
        {0, DictationPhase::listening(), true},      {0.5, DictationPhase::listening(), false},
        {0.3, DictationPhase::listening(), true}, // 0.8 s after the logged one
        {0.1, DictationPhase::transcribing(), true}, {0.1, DictationPhase::transcribing(), true},
        {0.1, DictationPhase::listening(), true},
    };
    std::size_t expected = 0;
    for (const Step& step : steps) {
        clock.advance(step.after);
        DictationHUDController::Update u = listening(0.3);
        u.phase = step.phase;
        controller->update(u);
        expected += step.logged ? 1 : 0;
        EXPECT_EQ(hudLines("controller update").size(), expected);
    }
    EXPECT_EQ(hudLines("controller update").front(),
              "controller update request=1 phase=listening visible=false target=Editor "
              "audio=0.300000 transcriptLength=0 actionStatus=none dismissible=true");
    EXPECT_EQ(controller->updateRequestSequence(), 6);
}

TEST_F(DictationHUDControllerTest, LevelMovesOnlyInNoticeableSteps) {
    struct Step {
        DictationPhase phase;
        double level;
        double shown;
    } const steps[] = {
        {DictationPhase::listening(), 0.50, 0.50},
        {DictationPhase::listening(), 0.51, 0.50},
        {DictationPhase::listening(), 0.52, 0.52},
        {DictationPhase::transcribing(), 0.525, 0.525}, // a new phase writes any level
        {DictationPhase::transcribing(), 1.3, 1.0},
    };
    for (const Step& step : steps) {
        DictationHUDController::Update u = listening(step.level);
        u.phase = step.phase;
        controller->update(u);
        EXPECT_DOUBLE_EQ(controller->viewModel().audioLevel(), step.shown) << step.level;
    }
    EXPECT_NE(hudLines("controller update").back().find("audio=1.300000"), std::string::npos);
}

TEST_F(DictationHUDControllerTest, AnotherFailureMessageCountsAsANewPhaseForTheLevel) {
    DictationHUDController::Update u = listening(0.5);
    u.phase = DictationPhase::failed("first");
    controller->update(u);
    u.phase = DictationPhase::failed("second");
    u.audioLevel = 0.505;
    controller->update(u);
    EXPECT_DOUBLE_EQ(controller->viewModel().audioLevel(), 0.505);
}

TEST_F(DictationHUDControllerTest, SameTargetKeepsItsIcon) {
    controller->update(listening());
    DictationHUDController::Update u = listening();
    u.targetApp.icon = "another-icon";
    controller->update(u);
    EXPECT_EQ(controller->viewModel().targetAppIcon(), std::optional<std::string>("editor"));
    EXPECT_EQ(controller->viewModel().targetAppName(), "Editor");

    u.targetApp = AppInfo{"Terminal", std::nullopt, std::nullopt};
    controller->update(u);
    EXPECT_EQ(controller->viewModel().targetAppName(), "Terminal");
    EXPECT_EQ(controller->viewModel().targetAppIcon(), std::nullopt);
    EXPECT_EQ(controller->lastTargetApp()->name, "Terminal");
}

TEST_F(DictationHUDControllerTest, AppearanceAppliesOnlyWhenItChanges) {
    DictationHUDController::Update u = listening();
    controller->update(u); // system, the first time: applied
    controller->update(u);
    u.appearance = AppAppearance::dark;
    controller->update(u);
    EXPECT_EQ(panel.appearances,
              (std::vector<AppAppearance>{AppAppearance::system, AppAppearance::dark}));
    EXPECT_EQ(panel.rebuilds, 2);
    EXPECT_EQ(hudLines("controller apply appearance"),
              (std::vector<std::string>{"controller apply appearance=system",
                                        "controller apply appearance=dark"}));
}

TEST_F(DictationHUDControllerTest, RepeatedUpdateWritesNothing) {
    DictationHUDController::Update u = listening(0.4);
    u.transcript = "hello";
    u.actionStatusText = "Translating to German…";
    u.isDismissible = true;
    controller->update(u);
    QSignalSpy writes(&controller->viewModel(), &DictationHUDViewModel::changed);
    controller->update(u);
    EXPECT_EQ(writes.count(), 0);

    u.failureTitle = "Permissions required";
    controller->update(u);
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(controller->viewModel().failureTitleText(), u.failureTitle);
}

TEST_F(DictationHUDControllerTest, ActionsAreReplacedOnEveryUpdate) {
    int dismissed = 0;
    DictationHUDController::Update u = listening();
    u.dismissAction = [&] { ++dismissed; };
    controller->update(u);
    controller->viewModel().runDismiss();
    u.dismissAction = nullptr;
    controller->update(u);
    controller->viewModel().runDismiss();
    EXPECT_EQ(dismissed, 1);
}

// A failure that stays on screen (a sign-in request) reads in the language chosen meanwhile: the
// next update after the switch, the one the language setting sends, shows it anew.
TEST_F(DictationHUDControllerTest, AShownFailureFollowsALanguageSwitch) {
    EnglishTable tables;
    DictationHUDController::Update u = listening();
    u.phase = DictationPhase::failed(LocalizedText::key("error.authenticationRequiredNoChange"),
                                     DictationFailureKind::authenticationRequired);
    controller->update(u);
    const std::string english = controller->viewModel().phase().message();
    EXPECT_EQ(english, L10n::localizedString("error.authenticationRequiredNoChange"));

    QSignalSpy writes(&controller->viewModel(), &DictationHUDViewModel::changed);
    L10n::setLanguage(AppLanguage::german);
    controller->update(u);
    EXPECT_GE(writes.count(), 1);
    EXPECT_EQ(controller->viewModel().phase().message(),
              L10n::localizedString("error.authenticationRequiredNoChange"));
    EXPECT_NE(controller->viewModel().phase().message(), english);
}

} // namespace
} // namespace tavren
