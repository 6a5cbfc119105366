#include "app/dictation/dictationanalytics.h"
#include "app/hud/hudstatemapper.h"
#include "core/l10n.h"
#include "core/l10ntable.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavren {
namespace {

using Kind = PermissionKind;
using Status = PermissionStatus;
using Props = AnalyticsProperties;

const ShortcutAction kTranslate = ShortcutAction::translate(TranslationLanguage::english());

PermissionSnapshot snapshot(Status microphone, Status keyboardAccess, Status accessibility) {
    return {microphone, keyboardAccess, accessibility};
}

TEST(DictationAnalyticsTest, MissingKindsByBuildAndKindOfRun) {
    constexpr Status A = Status::allowed;
    struct Case {
        const char* name;
        PermissionSnapshot permissions;
        bool direct;
        std::vector<Kind> dictation;
        std::vector<Kind> selectedText;
    };
    const std::vector<Case> cases = {
        {"all allowed, direct", snapshot(A, A, A), true, {}, {}},
        {"input monitoring denied, direct",
         snapshot(A, Status::denied, A),
         true,
         {Kind::keyboardAccess},
         {Kind::keyboardAccess}},
        {"input monitoring denied, store", snapshot(A, Status::denied, A), false, {}, {}},
        {"microphone not determined, direct",
         snapshot(Status::notDetermined, A, A),
         true,
         {Kind::microphone},
         {}},
        {"everything unknown, direct",
         snapshot(Status::unknown, Status::unknown, Status::unknown),
         true,
         {Kind::microphone, Kind::keyboardAccess, Kind::accessibility},
         {Kind::keyboardAccess, Kind::accessibility}},
        {"everything restricted, store",
         snapshot(Status::restricted, Status::restricted, Status::restricted),
         false,
         {Kind::microphone, Kind::accessibility},
         {Kind::accessibility}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(missingRequiredKinds(c.permissions, c.direct), c.dictation);
        EXPECT_EQ(missingRequiredKindsForSelectedTextAction(c.permissions, c.direct),
                  c.selectedText);
    }
}

TEST(DictationAnalyticsTest, PrimaryCodeAndSignature) {
    struct Case {
        std::vector<Kind> missing;
        const char* code;
        const char* signature;
    };
    const std::vector<Case> cases = {
        {{}, "permissions_missing", ""},
        {{Kind::microphone}, "microphone_permission_missing", "microphone"},
        {{Kind::microphone, Kind::accessibility},
         "accessibility_permission_missing",
         "accessibility,microphone"},
        {{Kind::accessibility, Kind::microphone},
         "accessibility_permission_missing",
         "accessibility,microphone"},
        {{Kind::microphone, Kind::keyboardAccess, Kind::accessibility},
         "input_monitoring_permission_missing",
         "accessibility,inputMonitoring,microphone"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(primaryAnalyticsErrorCode(c.missing), c.code);
        EXPECT_EQ(permissionSignature(c.missing), c.signature);
    }
}

DictationRunContext run(ShortcutAction action, DictationTriggerMode mode, std::string effective,
                        TextInputSource source = TextInputSource::dictation) {
    return {std::move(action), mode, std::move(effective), source, DictationModelKind::parakeetV3};
}

TEST(DictationAnalyticsTest, StartEventProperties) {
    struct Case {
        const char* name;
        AnalyticsEvent event;
        const char* expectedName;
        Props expected;
    };
    const std::vector<Case> cases = {
        {"dictation started",
         dictationStartedEvent(run({}, DictationTriggerMode::automatic, "automatic_pending")),
         "dictation_started",
         {{"trigger_mode", "automatic"},
          {"effective_trigger_mode", "automatic_pending"},
          {"dictation_model", "parakeetV3"},
          {"action", "dictate"}}},
        {"blocked",
         dictationStartBlockedEvent(run({}, DictationTriggerMode::toggle, "toggle"),
                                    {Kind::microphone, Kind::accessibility}),
         "dictation_start_blocked",
         {{"error_code", "accessibility_permission_missing"},
          {"reason", "accessibility_permission_missing"},
          {"missing_permissions", "microphone,accessibility"},
          {"trigger_mode", "toggle"},
          {"effective_trigger_mode", "toggle"},
          {"action", "dictate"}}},
        {"selected text, 50 characters",
         selectedTextActionStartedEvent(run(kTranslate, DictationTriggerMode::doubleTap,
                                            "doubleTap", TextInputSource::selectedText),
                                        std::string(50, 'a')),
         "selected_text_action_started",
         {{"trigger_mode", "doubleTap"},
          {"effective_trigger_mode", "doubleTap"},
          {"input_char_count", std::int64_t{50}},
          {"input_length_bucket", "1_50"},
          {"action", "translate"},
          {"target_language", "en"}}},
        {"selected text, 1001 characters",
         selectedTextActionStartedEvent(run({}, DictationTriggerMode::hold, "hold"),
                                        std::string(1001, 'a')),
         "selected_text_action_started",
         {{"trigger_mode", "hold"},
          {"effective_trigger_mode", "hold"},
          {"input_char_count", std::int64_t{1001}},
          {"input_length_bucket", "1000_plus"},
          {"action", "dictate"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.event.name, c.expectedName);
        EXPECT_EQ(c.event.properties, c.expected);
    }
}

TEST(DictationAnalyticsTest, FailureEventProperties) {
    struct Case {
        const char* name;
        DictationRunContext run;
        DictationFailure failure;
        const char* expectedName;
        Props expected;
    };
    const std::vector<Case> cases = {
        {"refused start",
         run({}, DictationTriggerMode::toggle, "toggle"),
         {"accessibility_permission_missing", "preflight", false, std::nullopt},
         "dictation_failed",
         {{"error_code", "accessibility_permission_missing"},
          {"reason", "accessibility_permission_missing"},
          {"stage", "preflight"},
          {"dictation_model", "parakeetV3"},
          {"trigger_mode", "toggle"},
          {"effective_trigger_mode", "toggle"},
          {"input_source", "dictation"},
          {"original_inserted", false},
          {"action", "dictate"}}},
        {"text action after 2.3456 s",
         run(kTranslate, DictationTriggerMode::hold, "hold", TextInputSource::selectedText),
         {"network_unavailable", "text_action", true, 2.3456},
         "selected_text_action_failed",
         {{"error_code", "network_unavailable"},
          {"reason", "network_unavailable"},
          {"stage", "text_action"},
          {"dictation_model", "parakeetV3"},
          {"trigger_mode", "hold"},
          {"effective_trigger_mode", "hold"},
          {"input_source", "selected_text"},
          {"original_inserted", true},
          {"action", "translate"},
          {"target_language", "en"},
          {"duration_ms", std::int64_t{2345}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AnalyticsEvent event = dictationFailedEvent(c.run, c.failure);
        EXPECT_EQ(event.name, c.expectedName);
        EXPECT_EQ(event.properties, c.expected);
    }
}

TEST(DictationAnalyticsTest, SuccessEventProperties) {
    DictationHistoryEntry plain;
    plain.originalText = "hello there";
    plain.finalText = "hello there";
    DictationHistoryEntry translated;
    translated.action = kTranslate;
    translated.originalText = "hallo";
    translated.finalText = std::string(51, 'x');
    translated.dictationModel = DictationModelKind::whisperTiny;
    translated.textActionProvider = TextActionProvider::groq;
    translated.textActionRoute = TextActionRoute::backend;
    translated.inputSource = TextInputSource::selectedText;

    struct Case {
        const char* name;
        DictationHistoryEntry entry;
        std::optional<double> duration;
        DictationPerformanceMetrics metrics;
        const char* expectedName;
        Props expected;
    };
    const std::vector<Case> cases = {
        {"dictation without a model",
         plain,
         std::nullopt,
         {},
         "dictation_success",
         {{"dictation_model", "unknown"},
          {"trigger_mode", "toggle"},
          {"effective_trigger_mode", "toggle"},
          {"input_source", "dictation"},
          {"final_text_changed", false},
          {"original_char_count", std::int64_t{11}},
          {"final_char_count", std::int64_t{11}},
          {"original_length_bucket", "1_50"},
          {"final_length_bucket", "1_50"},
          {"action", "dictate"}}},
        {"selected-text translation with every measurement",
         translated,
         1.9999,
         {std::nullopt, 812, TextInputSource::selectedText},
         "selected_text_action_success",
         {{"dictation_model", "whisperTiny"},
          {"trigger_mode", "toggle"},
          {"effective_trigger_mode", "toggle"},
          {"input_source", "selected_text"},
          {"final_text_changed", true},
          {"original_char_count", std::int64_t{5}},
          {"final_char_count", std::int64_t{51}},
          {"original_length_bucket", "1_50"},
          {"final_length_bucket", "51_200"},
          {"action", "translate"},
          {"target_language", "en"},
          {"text_action_provider", "groq"},
          {"text_action_route", "backend"},
          {"duration_ms", std::int64_t{1999}},
          {"action_duration_ms", std::int64_t{812}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AnalyticsEvent event = dictationSuccessEvent(
            run({}, DictationTriggerMode::toggle, "toggle"), c.entry, c.duration, c.metrics);
        EXPECT_EQ(event.name, c.expectedName);
        EXPECT_EQ(event.properties, c.expected);
    }
}

TEST(DictationAnalyticsTest, ShapedAudioLevel) {
    struct Case {
        double raw;
        double shown;
    };
    const std::vector<Case> cases = {
        {-0.5, 0}, {0, 0},   {0.14, 0}, {0.34, std::pow(0.5, 0.58)},
        {0.54, 1}, {1.0, 1}, {2.0, 1},  {NAN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_NEAR(shapedAudioLevel(c.raw), c.shown, 1e-12);
    }
    EXPECT_NEAR(shapedAudioLevel(0.34), 0.669, 0.001);
}

TEST(HudStateMapperTest, FailurePresentationByPhase) {
    EnglishTable english;
    const std::string openSettings = L10n::localizedString("button.openSettings");
    const std::string signIn = L10n::localizedString("button.signIn");
    const std::string permissionsTitle = L10n::localizedString("hud.permissionsRequiredTitle");
    struct Case {
        const char* name;
        DictationPhase phase;
        HudFailurePresentation expected;
    };
    const std::vector<Case> cases = {
        {"idle", DictationPhase::idle(), {}},
        {"listening", DictationPhase::listening(), {}},
        {"inserting", DictationPhase::inserting(), {}},
        {"microphone failure",
         DictationPhase::failed("No microphone", DictationFailureKind::microphoneUnavailable),
         {}},
        {"permission prompt",
         DictationPhase::failed(L10n::localizedString("error.permissionsRequired"),
                                DictationFailureKind::permissionsMissing),
         {permissionsTitle, openSettings, HudFailureAction::openSettings}},
        // Known by its kind: another failure that reads the same offers no settings.
        {"permission message without its kind",
         DictationPhase::failed(L10n::localizedString("error.permissionsRequired")),
         {}},
        {"sign-in, nothing changed",
         DictationPhase::failed(L10n::localizedString("error.authenticationRequiredNoChange"),
                                DictationFailureKind::authenticationRequired),
         {std::nullopt, signIn, HudFailureAction::signIn}},
        {"no dictation model",
         DictationPhase::failed(L10n::localizedString("dictationError.noBundledModel"),
                                DictationFailureKind::dictationModelMissing),
         {L10n::localizedString("hud.modelRequiredTitle"),
          L10n::localizedString("button.showModels"), HudFailureAction::openDictationModels}},
        // The late-key rule kept the words in History: a neutral title, no button.
        {"text kept in History",
         DictationPhase::failed(L10n::localizedString("error.otherKeyPressedTextInHistory"),
                                DictationFailureKind::insertionWithheld),
         {L10n::localizedString("hud.keptInHistoryTitle"), std::nullopt, HudFailureAction::none}},
        // A paste another program kept from the target: handled, the text waits on the
        // clipboard; the message says where.
        {"paste kept from the target",
         DictationPhase::failed(L10n::localizedString("error.pasteBlockedKeyboardHeld"),
                                DictationFailureKind::pasteNotInserted),
         {L10n::localizedString("hud.notInsertedTitle"), std::nullopt, HudFailureAction::none}},
        {"paste not taken by the target",
         DictationPhase::failed(L10n::localizedString("error.pasteNotRead"),
                                DictationFailureKind::pasteNotInserted),
         {L10n::localizedString("hud.notInsertedTitle"), std::nullopt, HudFailureAction::none}},
        // A tapped run that heard nothing ended by itself: nothing went wrong either.
        {"nothing heard",
         DictationPhase::failed(L10n::localizedString("dictationError.nothingHeard"),
                                DictationFailureKind::nothingHeard),
         {L10n::localizedString("hud.nothingHeardTitle"), std::nullopt, HudFailureAction::none}},
        {"no audio recorded",
         DictationPhase::failed(L10n::localizedString("dictationError.emptyAudio"),
                                DictationFailureKind::emptyAudio),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hudFailurePresentation(c.phase), c.expected);
    }
}

// A failure stays on the HUD as long as its message takes to read: a second to notice the HUD
// and 0.06 s a character (about 200 words a minute; a Chinese, Japanese or Korean character
// counts twice), never shorter than the usual 2.5 s, never longer than 12 s.
TEST(HudFailureDurationTest, TheMessagesLengthDecidesHowLongAFailureIsShown) {
    struct Case {
        const char* name;
        std::string message;
        double seconds;
    };
    const Case cases[] = {
        {"empty", "", 2.5},
        {"a word", "boom", 2.5},
        {"one line, 25 characters", std::string(25, 'x'), 2.5},
        {"one line, 40 characters", std::string(40, 'x'), 3.4},
        {"three lines, 115 characters", std::string(115, 'x'), 7.9},
        {"30 wide characters",
         [] {
             std::string text;
             for (int i = 0; i < 30; ++i)
                 text += "\u6587";
             return text;
         }(),
         4.6},
        {"very long", std::string(1000, 'x'), 12.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(failureShownSeconds(c.message), c.seconds, 1e-9);
    }
}

} // namespace
} // namespace tavren
