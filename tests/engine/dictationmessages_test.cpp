#include "engine/dictationcoordinator.h"

#include "core/l10n.h"
#include "engine/audio/dictationerror.h"

#include <gtest/gtest.h>

namespace tavren {
namespace {

TEST(DictationFailureMessages, ChosenByTheKindOfTheFailure) {
    const auto style = ShortcutAction::style(TextStyle::simplify);
    const auto openAI = L10n::localizedString("textActionProvider.openAI");
    const auto groq = L10n::localizedString("textActionProvider.groq");
    const auto styleTitle = L10n::localizedString("action.style");
    using Kind = DictationFailureKind;
    struct Case {
        TextActionFailure failure;
        std::string fallback;
        std::string noChange;
        Kind kind;
    };
    const Case cases[] = {
        {TextActionError::missingAPIKey(TextActionProvider::groq),
         L10n::formattedString("error.aiKeyMissingInsertedOriginal", {groq}),
         L10n::localizedString("error.aiActionUnavailableNoChange"), Kind::aiProviderKeyMissing},
        {TextActionError::missingAPIKey(TextActionProvider::openAI),
         L10n::formattedString("error.aiKeyMissingInsertedOriginal", {openAI}),
         L10n::localizedString("error.aiActionUnavailableNoChange"), Kind::aiProviderKeyMissing},
        {TextActionError::networkUnavailable(TextActionProvider::groq),
         L10n::localizedString("error.noInternetInsertedOriginal"),
         L10n::localizedString("error.noInternetNoChange"), Kind::networkUnavailable},
        {TextActionError::authenticationRequired(),
         L10n::localizedString("error.authenticationRequiredInsertedOriginal"),
         L10n::localizedString("error.authenticationRequiredNoChange"),
         Kind::authenticationRequired},
        {TextActionError::requestFailed(TextActionProvider::openAI, "Server says no"),
         L10n::formattedString("error.textActionFailedInsertedOriginal", {styleTitle}),
         L10n::formattedString("error.textActionFailedNoChange", {styleTitle}),
         Kind::textActionFailed},
        {TextActionError::emptyResponse(TextActionProvider::openAI),
         L10n::formattedString("error.textActionFailedInsertedOriginal", {styleTitle}),
         L10n::formattedString("error.textActionFailedNoChange", {styleTitle}),
         Kind::textActionFailed},
        {Error::make("HttpError", "tlsFailure", "The secure connection failed."),
         L10n::formattedString("error.textActionFailedInsertedOriginal", {styleTitle}),
         L10n::formattedString("error.textActionFailedNoChange", {styleTitle}),
         Kind::textActionFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fallback);
        const auto fallback = DictationCoordinator::fallbackFailure(c.failure, style);
        EXPECT_EQ(fallback.message(), c.fallback);
        EXPECT_EQ(fallback.failureKind(), c.kind);
        EXPECT_TRUE(fallback.analyticsOriginalInserted());
        const auto noChange = DictationCoordinator::noChangeFailure(c.failure, style);
        EXPECT_EQ(noChange.message(), c.noChange);
        EXPECT_EQ(noChange.failureKind(), c.kind);
        EXPECT_FALSE(noChange.analyticsOriginalInserted());
        EXPECT_EQ(fallback.asksForSignIn(), c.kind == Kind::authenticationRequired);
        EXPECT_EQ(noChange.asksForSignIn(), c.kind == Kind::authenticationRequired);
    }
}

TEST(DictationPhaseValue, EqualityFailureCodesAndTitles) {
    EXPECT_EQ(DictationPhase::failed("a"), DictationPhase::failed("a"));
    EXPECT_NE(DictationPhase::failed("a"), DictationPhase::failed("b"));
    EXPECT_NE(DictationPhase::idle(), DictationPhase::listening());
    EXPECT_EQ(DictationPhase::idle().analyticsFailureCode(), "none");
    EXPECT_EQ(DictationPhase::failed("x").analyticsFailureCode(), "pipeline_failed");
    EXPECT_EQ(DictationPhase::failed("x").analyticsFailureStage(), "pipeline");
    EXPECT_EQ(DictationPhase::failed("x", DictationFailureKind::networkUnavailable, true)
                  .analyticsFailureStage(),
              "text_action");
    EXPECT_EQ(DictationPhase::failed("x").title(), L10n::localizedString("phase.failed"));
    EXPECT_EQ(name(DictationPhase::processingAction()), "processingAction");
}

TEST(DictationErrorValue, TravelsAsTheSharedErrorType) {
    for (auto error :
         {DictationError::microphoneUnavailable, DictationError::selectedMicrophoneUnavailable,
          DictationError::recorderUnavailable, DictationError::noBundledModel,
          DictationError::emptyAudio}) {
        const auto shared = toError(error);
        EXPECT_EQ(dictationErrorFrom(shared), error);
        EXPECT_EQ(shared.localizedDescription, L10n::localizedString(descriptionKey(error)));
        EXPECT_NE(shared.localizedDescription, descriptionKey(error)); // it has an English text
    }
    EXPECT_EQ(failureKindFor(toError(DictationError::microphoneUnavailable)),
              DictationFailureKind::microphoneUnavailable);
    EXPECT_FALSE(dictationErrorFrom(Error::make("Other", "noBundledModel", "x")));
}

// A model that is there but does not load is told apart from other failures (its row on the
// Models page shows it), yet counted in the analytics as it always was.
TEST(DictationErrorValue, AModelThatDoesNotLoadIsItsOwnKind) {
    struct Case {
        const char* code;
        DictationFailureKind kind;
    };
    const Case cases[] = {
        {"loadFailed", DictationFailureKind::modelLoadFailed},
        {"damagedModel", DictationFailureKind::modelLoadFailed},
        {"cpuUnsupported", DictationFailureKind::modelLoadFailed},
        {"modelMissing", DictationFailureKind::modelLoadFailed},
        {"recognitionFailed", DictationFailureKind::pipelineFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const Error error = Error::make("SpeechModelError", c.code, "The model failed.");
        EXPECT_EQ(failureKindFor(error), c.kind);
        const auto phase =
            DictationPhase::failed(error.localizedDescription, failureKindFor(error));
        EXPECT_EQ(phase.analyticsFailureCode(), "pipeline_failed");
        EXPECT_EQ(phase.analyticsFailureStage(), "pipeline");
    }
}

TEST(CleanTranscript, TrimsMarkersAndDropsTextsWithoutContent) {
    const std::pair<const char*, const char*> cases[] = {
        {"  Hello world.\n", "Hello world."},
        {"[blank_audio] Hello", "Hello"},
        {"Hello [BLANK_AUDIO] there", "Hello  there"},
        {"\"Quoted!\"", "\"Quoted!\""},
        {"\u00a0Caf\u00e9 \u2014 ok\u3000", "Caf\u00e9 \u2014 ok"},
        {"[BLANK_AUDIO]", ""},
        {"[Blank_Audio][BLANK_AUDIO]", ""},
        {"...", ""},
        {"?!", ""},
        {" \u2026 \U0001F44D ", ""},
        {"", ""},
    };
    for (const auto& [raw, cleaned] : cases)
        EXPECT_EQ(DictationCoordinator::cleanTranscript(raw), cleaned) << raw;
}

} // namespace
} // namespace tavren
