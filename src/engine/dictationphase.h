#pragma once

#include "core/error.h"
#include "core/l10n.h"
#include "core/settingsenums.h"

#include <optional>
#include <string>
#include <string_view>

namespace tavren {

// Why a run failed. It travels beside the failure's message so that the sign-in offer and the
// analytics codes never depend on comparing translated texts.
enum class DictationFailureKind {
    pipelineFailed, // anything not named below
    microphonePermissionMissing,
    accessibilityPermissionMissing,
    keyboardAccessPermissionMissing,
    permissionsMissing,
    authenticationRequired,
    networkUnavailable,
    aiProviderKeyMissing,
    textActionFailed,
    microphoneUnavailable,
    selectedMicrophoneUnavailable,
    recorderUnavailable,
    dictationModelMissing,
    // The selected model is there but does not load (a "SpeechModelError" other than a failed
    // recognition): the Models page marks its row. Counted as "pipeline_failed", as before.
    modelLoadFailed,
    emptyAudio,
    // The text was kept in History but not inserted: another key or a click reached the target
    // during the run. Not an error of ours: the HUD shows it under a neutral title.
    insertionWithheld,
    // The same in a field that hides its text (a password field): the text was not kept
    // either; also in a field that has not answered yet, whose text is not known to be kept.
    // Neutral in the HUD as well.
    hiddenTextWithheld,
    // A tapped run heard no voice and ended by itself: nothing to type, and nothing went wrong.
    // Neutral in the HUD as well.
    nothingHeard,
    // The paste did not go in for a reason the application handled (another program or a menu
    // of Tavren held the keyboard, the target did not ask for the text): the text waits on the
    // clipboard, and in History unless the field hides it. Neutral in the HUD; counted as
    // "pipeline_failed", as before.
    pasteNotInserted,
    // The microphone stopped delivering during the recording: what it heard before went on as
    // at a release, the rest was not heard. Counted as "microphone_unavailable".
    microphoneStopped,
    // Not a run's end: a finished dictation could not be written to History (a full disk, a
    // read-only folder). Shown once per cause; never counted.
    historyNotKept,
};

// "pipeline_failed", "authentication_required", ...
std::string_view analyticsCode(DictationFailureKind kind);
// "recording_start", "text_action", "transcription" or "pipeline".
std::string_view analyticsStage(DictationFailureKind kind);
// The kind of a failure shown by an error's description (the engine's own errors by their case).
DictationFailureKind failureKindFor(const Error& error);
// A failure of the microphone's opening (see isMicrophoneUnavailable(const Error&)).
bool isMicrophoneUnavailable(DictationFailureKind kind);

// The state of a run as the HUD, the tray icon and the pages show it.
class DictationPhase {
public:
    enum class Kind { idle, listening, transcribing, processingAction, inserting, failed };

    DictationPhase() = default;                 // idle
    DictationPhase(Kind kind) : m_kind(kind) {} // NOLINT: phases read naturally as their kind

    static DictationPhase idle() { return Kind::idle; }
    static DictationPhase listening() { return Kind::listening; }
    static DictationPhase transcribing() { return Kind::transcribing; }
    static DictationPhase processingAction() { return Kind::processingAction; }
    static DictationPhase inserting() { return Kind::inserting; }
    // `originalInserted`: the dictated text was inserted unchanged before the failure. A message
    // made from its key follows a change of the interface language while it is shown.
    static DictationPhase
    failed(LocalizedText message,
           DictationFailureKind failure = DictationFailureKind::pipelineFailed,
           bool originalInserted = false);
    // A message that is already text (an error's description): shown as it is.
    static DictationPhase
    failed(std::string message, DictationFailureKind failure = DictationFailureKind::pipelineFailed,
           bool originalInserted = false);
    // An error that ended the run: its description shown as it is, the kind it stands for and
    // the model that did not load, if it names one.
    static DictationPhase failed(const Error& error);

    Kind kind() const { return m_kind; }
    bool isFailed() const { return m_kind == Kind::failed; }
    // The user-facing text of a failed phase, in the current interface language; empty for the
    // others.
    std::string message() const { return m_message.text(); }
    DictationFailureKind failureKind() const { return m_failure; }
    // The model that did not load, for a modelLoadFailed failure that knows it.
    std::optional<DictationModelKind> failedModel() const { return m_failedModel; }

    // "none" unless failed.
    std::string_view analyticsFailureCode() const;
    // "pipeline" unless failed.
    std::string_view analyticsFailureStage() const;
    // The failed phase's message as it was given (a key follows a change of the interface
    // language); empty for the others.
    const LocalizedText& localizedMessage() const { return m_message; }
    // The same phase, its message replaced.
    DictationPhase withMessage(LocalizedText message) const;
    bool analyticsOriginalInserted() const { return isFailed() && m_originalInserted; }
    // A failure whose message asks the user to sign in: it stays on screen.
    bool asksForSignIn() const;
    // An end that is no error of anyone's (a late key, nothing heard, a paste that another
    // program kept from the target): the HUD shows it without the red of a failure.
    bool isNeutralFailure() const;

    // The localised "phase.<name>" text; a failure's message is not part of it.
    std::string title() const;

    // Same case; two failures only with equal messages as they read now.
    bool operator==(const DictationPhase& other) const {
        return m_kind == other.m_kind &&
               (m_message == other.m_message || message() == other.message());
    }

private:
    Kind m_kind = Kind::idle;
    LocalizedText m_message;
    DictationFailureKind m_failure = DictationFailureKind::pipelineFailed;
    bool m_originalInserted = false;
    std::optional<DictationModelKind> m_failedModel;
};

// "idle", "listening", ..., "failed": the name log lines use (never with the message).
std::string_view name(DictationPhase::Kind kind);
inline std::string_view name(const DictationPhase& phase) {
    return name(phase.kind());
}

} // namespace tavren
