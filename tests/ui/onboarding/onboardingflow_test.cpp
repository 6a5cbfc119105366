#include "core/defaultsstore.h"
#include "ui/onboarding/onboardingflow.h"
#include "ui/onboarding/onboardingsteplogic.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tavren {
namespace {

using Step = OnboardingStep;
using PS = PermissionStatus;
using DState = DictationModelDownloadState;

const AppBuild kDirectRelease{"direct_release", true};
const AppBuild kDirectOther{"direct_dev", true};
const AppBuild kStore{"appstore", false};

constexpr std::string_view kStepKey = OnboardingProgress::kStepKey;
constexpr std::string_view kPendingKey = OnboardingProgress::kRestartPendingKey;

// Writes to the saved progress land in the same log as the host's calls, so an order across
// them can be read.
class LoggingDefaults final : public DefaultsStore {
public:
    explicit LoggingDefaults(std::vector<std::string>& log) : m_log(log) {}
    std::optional<DefaultsValue> value(std::string_view key) const override {
        return m_store.value(key);
    }
    bool contains(std::string_view key) const override { return m_store.contains(key); }
    std::vector<std::string> keys() const override { return m_store.keys(); }
    Status setValue(std::string_view key, DefaultsValue value) override {
        m_log.push_back("set " + std::string(key));
        return m_store.setValue(key, std::move(value));
    }
    Status removeValue(std::string_view key) override {
        m_log.push_back("remove " + std::string(key));
        return m_store.removeValue(key);
    }

private:
    std::vector<std::string>& m_log;
    MemoryDefaultsStore m_store;
};

class FakeFlowHost final : public OnboardingFlowHost {
public:
    explicit FakeFlowHost(std::vector<std::string>& log) : m_log(log) {}

    PermissionSnapshot permissions() const override { return snapshot; }
    void refreshPermissions() override { m_log.push_back("refreshPermissions"); }
    void requestPermission(PermissionKind kind, const std::string& source) override {
        m_log.push_back("request " + std::string(rawValue(kind)) + " " + source);
    }
    void openSettings(PermissionKind kind, const std::string& source) override {
        m_log.push_back("openSettings " + std::string(rawValue(kind)) + " " + source);
    }
    void restartApplication(const std::string& source) override {
        m_log.push_back("restart " + source);
    }
    void refreshDictationModels() override { m_log.push_back("refreshModels"); }
    bool isOfferedModelInstalled() const override { return installed; }
    std::optional<DState> offeredModelDownloadState() const override { return download; }
    void downloadOfferedModel() override {
        m_log.push_back("download");
        download = DState::downloading(0, "Preparing");
    }
    void cancelOfferedModelDownload() override {
        m_log.push_back("cancel");
        download.reset();
    }
    void resumeOfferedModelDownloadIfNeeded() override { m_log.push_back("resume"); }
    void useOfferedModel() override { m_log.push_back("useOfferedModel"); }
    std::size_t shortcutConfigurationCount() const override { return configurations; }
    void restoreDefaultShortcutConfigurations() override {
        m_log.push_back("restoreDefaults");
        configurations = 3;
    }
    void addShortcutConfiguration() override {
        m_log.push_back("add");
        ++configurations;
    }
    void updateShortcutConfiguration(const std::string& id,
                                     const KeyboardShortcut& shortcut) override {
        m_log.push_back("update " + id + " " + std::to_string(shortcut.keyCode));
    }
    void track(AnalyticsEvent event) override { events.push_back(std::move(event)); }
    void onboardingEnded() override { m_log.push_back("ended"); }

    PermissionSnapshot snapshot{PS::allowed, PS::allowed, PS::allowed};
    bool installed = false;
    std::optional<DState> download;
    std::size_t configurations = 3;
    std::vector<AnalyticsEvent> events;

private:
    std::vector<std::string>& m_log;
};

// One event as "name key=value ..." for compact expectations.
std::string describe(const AnalyticsEvent& event) {
    std::string text = event.name;
    for (const auto& [key, value] : event.properties) {
        text += " " + key + "=";
        if (const auto* s = std::get_if<std::string>(&value))
            text += *s;
        else if (const auto* b = std::get_if<bool>(&value))
            text += *b ? "true" : "false";
        else if (const auto* i = std::get_if<std::int64_t>(&value))
            text += std::to_string(*i);
    }
    return text;
}

struct FlowFixture {
    explicit FlowFixture(const AppBuild& appBuild,
                         const std::map<std::string, DefaultsValue>& stored = {})
        : build(appBuild) {
        for (const auto& [key, value] : stored)
            static_cast<void>(defaults.setValue(key, value));
        log.clear();
    }
    OnboardingFlow& flow() {
        if (!m_flow)
            m_flow = std::make_unique<OnboardingFlow>(host, defaults, build);
        return *m_flow;
    }
    std::vector<std::string> eventTexts() const {
        std::vector<std::string> texts;
        for (const auto& event : host.events)
            texts.push_back(describe(event));
        return texts;
    }

    std::vector<std::string> log;
    LoggingDefaults defaults{log};
    FakeFlowHost host{log};
    AppBuild build;

private:
    std::unique_ptr<OnboardingFlow> m_flow;
};

void goTo(OnboardingFlow& flow, Step step) {
    while (flow.step() != step)
        flow.advance();
}

TEST(OnboardingFlowTest, StepsAndRestartFollowTheBuild) {
    struct Case {
        AppBuild build;
        std::vector<Step> steps;
        bool offersRestart;
    };
    const std::vector<Step> all{Step::microphone, Step::keyboardAccess, Step::accessibility,
                                Step::model, Step::tryShortcut};
    const Case cases[] = {
        {kDirectRelease, all, true},
        {kDirectOther, all, false},
        {AppBuild{"unknown", true}, all, false},
        {kStore, {Step::microphone, Step::accessibility, Step::model, Step::tryShortcut}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.build.flavor);
        FlowFixture f(c.build);
        EXPECT_EQ(f.flow().steps(), c.steps);
        EXPECT_EQ(f.flow().offersRestart(), c.offersRestart);
        EXPECT_EQ(f.flow().stepNumber(), 1);
        EXPECT_EQ(f.flow().stepCount(), static_cast<int>(c.steps.size()));
        EXPECT_FALSE(f.flow().canGoBack());
    }
}

TEST(OnboardingFlowTest, InitialStepComesFromTheSavedProgress) {
    struct Case {
        const char* name;
        AppBuild build;
        std::map<std::string, DefaultsValue> stored;
        Step expected;
    };
    const std::string step(kStepKey), pending(kPendingKey);
    const Case cases[] = {
        {"nothing stored", kDirectRelease, {}, Step::microphone},
        {"stored model, direct", kDirectRelease, {{step, std::int64_t{3}}}, Step::model},
        {"stored model, other flavour", kDirectOther, {{step, std::int64_t{3}}}, Step::model},
        {"stored model, store", kStore, {{step, std::int64_t{3}}}, Step::model},
        {"input monitoring absent in store", kStore, {{step, std::int64_t{1}}}, Step::microphone},
        {"stored 5", kDirectRelease, {{step, std::int64_t{5}}}, Step::microphone},
        {"stored -1", kStore, {{step, std::int64_t{-1}}}, Step::microphone},
        {"stored text", kDirectRelease, {{step, std::string("3")}}, Step::microphone},
        {"stored double", kDirectRelease, {{step, 3.0}}, Step::microphone},
        {"pending wins, direct",
         kDirectRelease,
         {{step, std::int64_t{4}}, {pending, true}},
         Step::keyboardAccess},
        {"pending wins, other flavour", kDirectOther, {{pending, true}}, Step::keyboardAccess},
        {"pending false",
         kDirectRelease,
         {{step, std::int64_t{4}}, {pending, false}},
         Step::tryShortcut},
        {"pending ignored in store",
         kStore,
         {{step, std::int64_t{3}}, {pending, true}},
         Step::model},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlowFixture f(c.build, c.stored);
        EXPECT_EQ(f.flow().step(), c.expected);
    }
}

TEST(OnboardingFlowTest, PrimaryButtonPerStepPermissionAndPress) {
    struct Case {
        AppBuild build;
        Step step;
        PS status; // of the step's permission
        bool pressedPermissionButton;
        OnboardingPrimaryButton expected;
    };
    const OnboardingPrimaryButton next{"button.next", "chevron.right", false};
    const OnboardingPrimaryButton nextDisabled{"button.next", "chevron.right", true};
    const OnboardingPrimaryButton restart{"button.restartTavren", "arrow.clockwise", false};
    const OnboardingPrimaryButton finish{"onboarding.finishSetup", "checkmark", false};
    const Case cases[] = {
        {kDirectRelease, Step::microphone, PS::allowed, false, next},
        {kDirectRelease, Step::microphone, PS::denied, false, nextDisabled},
        {kDirectRelease, Step::microphone, PS::denied, true, nextDisabled},
        {kDirectRelease, Step::keyboardAccess, PS::notDetermined, false, nextDisabled},
        {kDirectRelease, Step::keyboardAccess, PS::notDetermined, true, restart},
        {kDirectRelease, Step::keyboardAccess, PS::allowed, true, next},
        {kDirectRelease, Step::accessibility, PS::unknown, true, restart},
        {kDirectOther, Step::keyboardAccess, PS::notDetermined, true, nextDisabled},
        {kDirectOther, Step::accessibility, PS::notDetermined, true, nextDisabled},
        {kStore, Step::accessibility, PS::notDetermined, false, nextDisabled},
        {kStore, Step::accessibility, PS::notDetermined, true, restart},
        {kStore, Step::accessibility, PS::allowed, true, next},
        {kDirectRelease, Step::model, PS::denied, false, next},
        {kStore, Step::model, PS::denied, false, next},
        {kDirectOther, Step::tryShortcut, PS::denied, false, finish},
        {kStore, Step::tryShortcut, PS::denied, false, finish},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.build.flavor) + " " + std::string(analyticsName(c.step)) + " " +
                     std::string(rawValue(c.status)) +
                     (c.pressedPermissionButton ? " pressed" : ""));
        FlowFixture f(c.build, {{std::string(kStepKey), std::int64_t{rawValue(c.step)}}});
        const auto kind = permissionKind(c.step).value_or(PermissionKind::microphone);
        f.host.snapshot = {PS::allowed, PS::allowed, PS::allowed};
        if (kind == PermissionKind::microphone)
            f.host.snapshot.microphone = c.status;
        else if (kind == PermissionKind::keyboardAccess)
            f.host.snapshot.keyboardAccess = c.status;
        else
            f.host.snapshot.accessibility = c.status;
        ASSERT_EQ(f.flow().step(), c.step);
        if (c.pressedPermissionButton)
            f.flow().pressPermissionButton(kind);
        EXPECT_EQ(f.flow().primaryButton(), c.expected);
    }
}

TEST(OnboardingFlowTest, RestartPrimaryActionRelaunchesWithItsSource) {
    FlowFixture f(kStore, {{std::string(kStepKey), std::int64_t{2}}});
    f.host.snapshot.accessibility = PS::notDetermined;
    f.flow().pressPermissionButton(PermissionKind::accessibility);
    f.log.clear();
    f.flow().handlePrimaryAction();
    EXPECT_EQ(f.log, (std::vector<std::string>{"restart onboarding_accessibility_primary"}));
    EXPECT_EQ(f.flow().step(), Step::accessibility);

    // A disabled Next does nothing, also when a press arrives anyway.
    FlowFixture g(kDirectOther, {{std::string(kStepKey), std::int64_t{1}}});
    g.host.snapshot.keyboardAccess = PS::notDetermined;
    g.flow().handlePrimaryAction();
    EXPECT_EQ(g.flow().step(), Step::keyboardAccess);
    EXPECT_TRUE(g.host.events.empty());

    FlowFixture h(kDirectRelease, {{std::string(kStepKey), std::int64_t{1}}});
    h.flow().pressRestartButton(PermissionKind::keyboardAccess);
    EXPECT_EQ(h.log.back(), "restart onboarding_inputMonitoring");
}

TEST(OnboardingFlowTest, PermissionButtonNotesThenMarksThenAsks) {
    struct Case {
        AppBuild build;
        PermissionKind kind;
        PS status;
        std::vector<std::string> log;
    };
    const std::string setPending = "set " + std::string(kPendingKey);
    const std::string setStep = "set " + std::string(kStepKey);
    const Case cases[] = {
        {kDirectRelease,
         PermissionKind::keyboardAccess,
         PS::notDetermined,
         {"noted inputMonitoring", setPending, setStep,
          "request inputMonitoring onboarding_inputMonitoring"}},
        {kDirectOther,
         PermissionKind::keyboardAccess,
         PS::unknown,
         {"noted inputMonitoring", setPending, setStep,
          "request inputMonitoring onboarding_inputMonitoring"}},
        {kDirectRelease,
         PermissionKind::keyboardAccess,
         PS::denied,
         {"noted inputMonitoring", "openSettings inputMonitoring onboarding_inputMonitoring"}},
        {kDirectRelease,
         PermissionKind::accessibility,
         PS::notDetermined,
         {"noted accessibility", "request accessibility onboarding_accessibility"}},
        {kStore,
         PermissionKind::accessibility,
         PS::restricted,
         {"noted accessibility", "openSettings accessibility onboarding_accessibility"}},
        {kStore,
         PermissionKind::keyboardAccess,
         PS::notDetermined,
         {"noted inputMonitoring", "request inputMonitoring onboarding_inputMonitoring"}},
        {kDirectRelease,
         PermissionKind::microphone,
         PS::notDetermined,
         {"request microphone onboarding_microphone"}},
        {kDirectRelease,
         PermissionKind::microphone,
         PS::allowed,
         {"openSettings microphone onboarding_microphone"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.build.flavor) + " " + std::string(rawValue(c.kind)) + " " +
                     std::string(rawValue(c.status)));
        FlowFixture f(c.build);
        f.host.snapshot = {c.status, c.status, c.status};
        f.flow().setChangedCallback([&] {
            for (PermissionKind kind : f.flow().restartPrimaryPermissionKinds())
                f.log.push_back("noted " + std::string(rawValue(kind)));
        });
        f.flow().pressPermissionButton(c.kind);
        EXPECT_EQ(f.log, c.log);
    }
}

TEST(OnboardingFlowTest, MovingAndEndingWriteTheSavedProgress) {
    const std::string step(kStepKey), pending(kPendingKey);
    struct Case {
        const char* name;
        AppBuild build;
        std::map<std::string, DefaultsValue> stored;
        PS keyboardAccess;
        std::function<void(OnboardingFlow&)> act;
        std::optional<std::int64_t> storedStep;
        bool pendingKept;
        int ends;
    };
    const Case cases[] = {
        {"next stores the new step",
         kDirectRelease,
         {},
         PS::allowed,
         [](OnboardingFlow& flow) { flow.advance(); },
         1,
         false,
         0},
        {"back stores the new step",
         kStore,
         {{step, std::int64_t{3}}},
         PS::allowed,
         [](OnboardingFlow& flow) { flow.goBack(); },
         2,
         false,
         0},
        {"back on the first step does nothing",
         kStore,
         {},
         PS::allowed,
         [](OnboardingFlow& flow) { flow.goBack(); },
         std::nullopt,
         false,
         0},
        {"next from input monitoring, allowed, clears pending",
         kDirectRelease,
         {{step, std::int64_t{1}}, {pending, true}},
         PS::allowed,
         [](OnboardingFlow& flow) { flow.advance(); },
         2,
         false,
         0},
        {"back from input monitoring keeps pending",
         kDirectRelease,
         {{step, std::int64_t{1}}, {pending, true}},
         PS::allowed,
         [](OnboardingFlow& flow) { flow.goBack(); },
         0,
         true,
         0},
        {"restart offer keeps pending",
         kDirectRelease,
         {{step, std::int64_t{1}}, {pending, true}},
         PS::notDetermined,
         [](OnboardingFlow& flow) {
             flow.pressPermissionButton(PermissionKind::keyboardAccess);
             flow.handlePrimaryAction();
         },
         1,
         true,
         0},
        {"skip cancelled keeps everything",
         kDirectRelease,
         {{step, std::int64_t{3}}, {pending, true}},
         PS::allowed,
         [](OnboardingFlow& flow) {
             flow.skipPressed();
             flow.skipCancelled();
         },
         3,
         true,
         0},
        {"skip confirmed clears both",
         kDirectRelease,
         {{step, std::int64_t{3}}, {pending, true}},
         PS::allowed,
         [](OnboardingFlow& flow) {
             flow.skipPressed();
             flow.skipConfirmed();
         },
         std::nullopt,
         false,
         1},
        {"finish clears both once",
         kStore,
         {{step, std::int64_t{4}}, {pending, true}},
         PS::allowed,
         [](OnboardingFlow& flow) {
             flow.advance();
             flow.advance();
             flow.finish(true);
         },
         std::nullopt,
         false,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlowFixture f(c.build, c.stored);
        f.host.snapshot.keyboardAccess = c.keyboardAccess;
        c.act(f.flow());
        EXPECT_EQ(f.defaults.intValue(kStepKey), c.storedStep);
        EXPECT_EQ(f.defaults.contains(kPendingKey), c.pendingKept);
        EXPECT_EQ(std::ranges::count(f.log, std::string("ended")), c.ends);
    }
}

TEST(OnboardingFlowTest, SkipButtonIsOnEveryStepButTheLast) {
    FlowFixture f(kDirectRelease);
    for (Step step : f.flow().steps()) {
        goTo(f.flow(), step);
        EXPECT_EQ(f.flow().showsSkipButton(), step != Step::tryShortcut);
        EXPECT_EQ(f.flow().isCompact(), step == Step::tryShortcut);
    }
    f.flow().skipPressed();
    EXPECT_FALSE(f.flow().isShowingSkipConfirmation());
}

TEST(OnboardingFlowTest, AnalyticsOfAFullRunPerBuild) {
    struct Case {
        AppBuild build;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {kDirectRelease,
         {"onboarding_step_viewed step=microphone", "onboarding_next_clicked step=microphone",
          "onboarding_step_viewed step=input_monitoring",
          "onboarding_back_clicked step=input_monitoring", "onboarding_step_viewed step=microphone",
          "onboarding_next_clicked step=microphone", "onboarding_step_viewed step=input_monitoring",
          "onboarding_next_clicked step=input_monitoring",
          "onboarding_step_viewed step=accessibility", "onboarding_next_clicked step=accessibility",
          "onboarding_step_viewed step=model",
          "onboarding_model_download_clicked model=parakeetV3 state=started trigger=automatic",
          "onboarding_next_clicked step=model", "onboarding_step_viewed step=try_shortcut",
          "onboarding_shortcut_record_clicked step=try_shortcut",
          "onboarding_shortcut_add_clicked configuration_count=3",
          "onboarding_next_clicked step=try_shortcut",
          "onboarding_finished skipped=false step=try_shortcut"}},
        {kStore,
         {"onboarding_step_viewed step=microphone", "onboarding_next_clicked step=microphone",
          "onboarding_step_viewed step=accessibility", "onboarding_back_clicked step=accessibility",
          "onboarding_step_viewed step=microphone", "onboarding_next_clicked step=microphone",
          "onboarding_step_viewed step=accessibility", "onboarding_next_clicked step=accessibility",
          "onboarding_step_viewed step=model",
          "onboarding_model_download_clicked model=parakeetV3 state=started trigger=automatic",
          "onboarding_next_clicked step=model", "onboarding_step_viewed step=try_shortcut",
          "onboarding_shortcut_record_clicked step=try_shortcut",
          "onboarding_shortcut_add_clicked configuration_count=3",
          "onboarding_next_clicked step=try_shortcut",
          "onboarding_finished skipped=false step=try_shortcut"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.build.flavor);
        FlowFixture f(c.build);
        OnboardingFlow& flow = f.flow();
        flow.shown();
        flow.advance();
        flow.goBack();
        while (flow.step() != Step::model)
            flow.advance();
        flow.modelStepShown();
        flow.modelStepShown(); // the running download asks nothing more
        flow.advance();
        flow.modelBannerShown();
        flow.recordShortcutPressed("A");
        flow.shortcutCaptureEnded(std::nullopt);
        flow.addShortcutPressed();
        flow.handlePrimaryAction();
        flow.handlePrimaryAction(); // ended: nothing more
        EXPECT_EQ(f.eventTexts(), c.events);
        EXPECT_TRUE(flow.hasEnded());
    }
}

TEST(OnboardingFlowTest, AnalyticsOfASkippedRun) {
    FlowFixture f(kDirectOther, {{std::string(kStepKey), std::int64_t{3}}});
    f.host.installed = true;
    OnboardingFlow& flow = f.flow();
    flow.shown();
    flow.modelStepShown();
    flow.skipPressed();
    flow.skipCancelled();
    flow.skipPressed();
    flow.skipConfirmed();
    EXPECT_EQ(f.eventTexts(), (std::vector<std::string>{
                                  "onboarding_step_viewed step=model",
                                  "onboarding_skip_clicked step=model",
                                  "onboarding_skip_cancelled step=model",
                                  "onboarding_skip_clicked step=model",
                                  "onboarding_skip_confirmed step=model",
                                  "onboarding_finished skipped=true step=model",
                              }));
}

TEST(OnboardingFlowTest, ShownRefreshesSelectsTheDownloadedModelAndRestoresShortcuts) {
    struct Case {
        bool installed;
        std::size_t configurations;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {false, 3, {"refreshPermissions", "refreshModels"}},
        {true, 1, {"refreshPermissions", "refreshModels", "useOfferedModel"}},
        {false, 0, {"refreshPermissions", "refreshModels", "restoreDefaults"}},
    };
    for (const auto& c : cases) {
        FlowFixture f(kStore);
        f.host.installed = c.installed;
        f.host.configurations = c.configurations;
        f.flow().shown();
        EXPECT_EQ(f.log, c.log);
    }
}

TEST(OnboardingFlowTest, ModelTriggerTracksTheStateAndAsksOnlyWhenNeeded) {
    struct Case {
        bool installed;
        std::optional<DState> download;
        OnboardingModelDownloadTrigger trigger;
        std::string state;
        bool downloads;
    };
    const Case cases[] = {
        {true, std::nullopt, OnboardingModelDownloadTrigger::automatic, "installed", false},
        {true, DState::failed("x"), OnboardingModelDownloadTrigger::manual, "installed", false},
        {false, DState::downloading(0.4, "x"), OnboardingModelDownloadTrigger::automatic,
         "downloading", false},
        {false, std::nullopt, OnboardingModelDownloadTrigger::automatic, "started", true},
        {false, DState::idle(), OnboardingModelDownloadTrigger::automatic, "started", true},
        {false, DState::failed("x"), OnboardingModelDownloadTrigger::manual, "started", true},
    };
    for (const auto& c : cases) {
        FlowFixture f(kStore);
        f.host.installed = c.installed;
        f.host.download = c.download;
        f.flow().startModelDownloadIfNeeded(c.trigger);
        EXPECT_EQ(f.eventTexts(), std::vector<std::string>{
                                      "onboarding_model_download_clicked model=parakeetV3 state=" +
                                      c.state + " trigger=" + std::string(rawValue(c.trigger))});
        EXPECT_EQ(std::ranges::count(f.log, std::string("download")), c.downloads ? 1 : 0);
    }
}

TEST(OnboardingFlowTest, ModelStepAsksByItselfOnlyWhileNothingIsKnown) {
    struct Case {
        bool installed;
        std::optional<DState> download;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {false, std::nullopt, {"refreshModels", "resume", "download"}},
        {false, DState::idle(), {"refreshModels", "resume", "download"}},
        {false, DState::downloading(0.2, "x"), {"refreshModels", "resume"}},
        {false, DState::failed("x"), {"refreshModels", "resume"}},
        {true, std::nullopt, {"refreshModels", "resume"}},
    };
    for (const auto& c : cases) {
        FlowFixture f(kStore);
        f.host.installed = c.installed;
        f.host.download = c.download;
        f.flow().modelStepShown();
        EXPECT_EQ(f.log, c.log);
    }
    // The banner never starts one by itself; its buttons ask without the trigger's event.
    FlowFixture f(kStore);
    f.flow().modelBannerShown();
    f.flow().modelBannerDownloadPressed();
    EXPECT_EQ(f.log, (std::vector<std::string>{"refreshModels", "resume", "download"}));
    EXPECT_TRUE(f.host.events.empty());
}

TEST(OnboardingFlowTest, ModelRowAndBannerOrderInstalledAndDownloadOppositely) {
    using Row = OnboardingModelRow::Kind;
    using Banner = OnboardingBannerStatus;
    struct Case {
        bool installed;
        std::optional<DState> download;
        Row row;
        Banner banner;
    };
    const Case cases[] = {
        {true, std::nullopt, Row::ready, Banner::ready},
        {true, DState::idle(), Row::ready, Banner::ready},
        {true, DState::downloading(0.5, "Downloading"), Row::ready, Banner::downloading},
        {true, DState::failed("Offline"), Row::ready, Banner::failed},
        {false, DState::downloading(0.5, "Downloading"), Row::downloading, Banner::downloading},
        {false, DState::failed("Offline"), Row::failed, Banner::failed},
        {false, std::nullopt, Row::preparing, Banner::starter},
        {false, DState::idle(), Row::preparing, Banner::starter},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(onboardingModelRow(c.installed, c.download).kind, c.row);
        EXPECT_EQ(onboardingBanner(c.installed, c.download).status, c.banner);
    }
    const auto downloading = onboardingBanner(false, DState::downloading(0.25, "3 of 9"));
    EXPECT_EQ(downloading.symbol, "arrow.down.circle.fill");
    EXPECT_EQ(downloading.tint, OnboardingTint::accent);
    EXPECT_EQ(downloading.progress, 0.25);
    EXPECT_EQ(downloading.downloadMessage, "3 of 9");
    const auto failed = onboardingBanner(false, DState::failed("Offline"));
    EXPECT_EQ(failed.tint, OnboardingTint::orange);
    EXPECT_EQ(failed.downloadMessage, "Offline");
    EXPECT_EQ(onboardingBanner(true, std::nullopt).tint, OnboardingTint::green);
    EXPECT_EQ(onboardingBanner(false, std::nullopt).symbol, "waveform");
}

// Cancel on the model step: the download stops, the row offers Download, and showing the step
// again starts nothing until the user asks.
TEST(OnboardingFlowTest, ACancelledModelDownloadWaitsForTheUser) {
    FlowFixture f(kStore);
    f.flow().modelStepShown();
    ASSERT_TRUE(f.host.download);
    f.flow().cancelModelDownload();
    EXPECT_TRUE(f.flow().modelDownloadStopped());
    EXPECT_EQ(onboardingModelRow(false, f.host.download, f.flow().modelDownloadStopped()).kind,
              OnboardingModelRow::Kind::stopped);
    f.flow().modelStepShown();
    EXPECT_EQ(f.log, (std::vector<std::string>{"refreshModels", "resume", "download", "cancel",
                                               "refreshModels", "resume"}));
    f.flow().cancelModelDownload(); // nothing runs: nothing to stop
    EXPECT_EQ(std::ranges::count(f.log, std::string("cancel")), 1);

    f.flow().startModelDownloadIfNeeded(OnboardingModelDownloadTrigger::manual);
    EXPECT_FALSE(f.flow().modelDownloadStopped());
    EXPECT_EQ(f.log.back(), "download");
    EXPECT_EQ(onboardingModelRow(false, f.host.download, f.flow().modelDownloadStopped()).kind,
              OnboardingModelRow::Kind::downloading);
}

// Without the built-in model nothing may promise that it carries dictation meanwhile.
TEST(OnboardingFlowTest, ModelTextsSayWhetherTheBuiltInModelIsThere) {
    struct Case {
        std::optional<DState> download;
        std::string_view withBuiltIn, without;
    };
    const Case cases[] = {
        {DState::downloading(0.5, "x"), "onboarding.try.modelDownloading.message",
         "onboarding.try.modelDownloading.messageWithoutBuiltIn"},
        {DState::failed("x"), "onboarding.try.modelFailed.message",
         "onboarding.try.modelFailed.messageWithoutBuiltIn"},
        {std::nullopt, "onboarding.try.modelStarter.message",
         "onboarding.try.modelStarter.messageWithoutBuiltIn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.withBuiltIn);
        EXPECT_EQ(onboardingBanner(false, c.download, true).messageKey, c.withBuiltIn);
        EXPECT_EQ(onboardingBanner(false, c.download, false).messageKey, c.without);
    }
    EXPECT_EQ(onboardingBanner(false, std::nullopt, false).titleKey,
              "onboarding.try.modelStarter.titleWithoutBuiltIn");
    EXPECT_EQ(onboardingModelNoteKey(true), "onboarding.model.note");
    EXPECT_EQ(onboardingModelNoteKey(false), "onboarding.model.noteWithoutBuiltIn");
}

TEST(OnboardingFlowTest, PermissionPagePerBuildStatusAndDesktop) {
    using K = PermissionKind;
    struct Case {
        AppBuild build;
        K kind;
        PS status;
        bool hasX11;
        std::optional<std::string> button;
        std::size_t instructions;
        bool restart;
        bool statusLine;
        bool help;
    };
    const Case cases[] = {
        {kDirectRelease, K::microphone, PS::allowed, true, std::nullopt, 0, false, false, false},
        {kDirectRelease, K::microphone, PS::notDetermined, true, "onboarding.microphone.button", 0,
         false, true, false},
        {kStore, K::microphone, PS::denied, true, "button.openSettings", 0, false, true, false},
        {kStore, K::microphone, PS::restricted, false, "button.openSettings", 0, false, true,
         false},
        {kDirectRelease, K::keyboardAccess, PS::notDetermined, true,
         "onboarding.inputMonitoring.button", 3, true, false, false},
        {kDirectOther, K::keyboardAccess, PS::notDetermined, true,
         "onboarding.inputMonitoring.button", 2, false, true, false},
        {kStore, K::accessibility, PS::unknown, true, "onboarding.accessibility.button", 3, true,
         false, false},
        {kDirectOther, K::accessibility, PS::notDetermined, true, "onboarding.accessibility.button",
         2, false, true, false},
        // No X server, or one without the extension: help instead of a button.
        {kDirectRelease, K::keyboardAccess, PS::restricted, false, std::nullopt, 0, false, false,
         true},
        {kDirectRelease, K::keyboardAccess, PS::denied, true, std::nullopt, 0, false, false, true},
        {kStore, K::accessibility, PS::notDetermined, false, std::nullopt, 0, false, false, true},
        {kStore, K::accessibility, PS::allowed, false, std::nullopt, 0, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.build.flavor) + " " + std::string(rawValue(c.kind)) + " " +
                     std::string(rawValue(c.status)) + (c.hasX11 ? " x11" : " no x11"));
        const auto page = onboardingPermissionPage(c.kind, c.status, c.build, c.hasX11);
        EXPECT_EQ(page.isAllowed, c.status == PS::allowed);
        EXPECT_EQ(page.buttonTitleKey, c.button);
        EXPECT_EQ(page.instructionKeys.size(), c.instructions);
        EXPECT_EQ(page.showsRestartButton, c.restart);
        EXPECT_EQ(page.statusLine.has_value(), c.statusLine);
        EXPECT_EQ(page.showsDesktopHelp, c.help);
    }
}

TEST(OnboardingFlowTest, DotsMarkTheCurrentStep) {
    using D = OnboardingDot;
    EXPECT_EQ(onboardingDots(1, 5),
              (std::vector<D>{D::current, D::pending, D::pending, D::pending, D::pending}));
    EXPECT_EQ(onboardingDots(5, 5),
              (std::vector<D>{D::completed, D::completed, D::completed, D::completed, D::current}));
    EXPECT_EQ(onboardingDots(2, 4),
              (std::vector<D>{D::completed, D::current, D::pending, D::pending}));
}

TEST(OnboardingFlowTest, CaptureUpdatesOnlyWithASavedChordAndAlwaysClearsTheTarget) {
    FlowFixture f(kStore, {{std::string(kStepKey), std::int64_t{4}}});
    f.flow().shortcutCaptureEnded(KeyboardShortcut{});
    EXPECT_TRUE(f.log.empty()); // no target: nothing
    f.flow().recordShortcutPressed("B");
    EXPECT_EQ(f.flow().shortcutRecorderTarget(), std::optional<std::string>("B"));
    f.flow().shortcutCaptureEnded(std::nullopt);
    EXPECT_FALSE(f.flow().shortcutRecorderTarget());
    EXPECT_TRUE(f.log.empty());
    f.flow().recordShortcutPressed("C");
    KeyboardShortcut chord;
    chord.keyCode = 40;
    f.flow().shortcutCaptureEnded(chord);
    EXPECT_EQ(f.log, (std::vector<std::string>{"update C 40"}));
    EXPECT_FALSE(f.flow().shortcutRecorderTarget());
}

} // namespace
} // namespace tavren
