#include "engine/dictationphase.h"

#include "core/l10n.h"
#include "engine/audio/dictationerror.h"

namespace tavren {

std::string_view analyticsCode(DictationFailureKind kind) {
    switch (kind) {
    case DictationFailureKind::pipelineFailed:
        return "pipeline_failed";
    case DictationFailureKind::microphonePermissionMissing:
        return "microphone_permission_missing";
    case DictationFailureKind::accessibilityPermissionMissing:
        return "accessibility_permission_missing";
    case DictationFailureKind::keyboardAccessPermissionMissing:
        return "input_monitoring_permission_missing";
    case DictationFailureKind::permissionsMissing:
        return "permissions_missing";
    case DictationFailureKind::authenticationRequired:
        return "authentication_required";
    case DictationFailureKind::networkUnavailable:
        return "network_unavailable";
    case DictationFailureKind::aiProviderKeyMissing:
        return "ai_provider_key_missing";
    case DictationFailureKind::textActionFailed:
        return "text_action_failed";
    case DictationFailureKind::microphoneUnavailable:
    case DictationFailureKind::microphoneStopped:
        return "microphone_unavailable";
    case DictationFailureKind::selectedMicrophoneUnavailable:
        return "selected_microphone_unavailable";
    case DictationFailureKind::recorderUnavailable:
        return "recorder_unavailable";
    case DictationFailureKind::dictationModelMissing:
        return "dictation_model_missing";
    case DictationFailureKind::emptyAudio:
    case DictationFailureKind::nothingHeard:
        return "empty_audio";
    case DictationFailureKind::insertionWithheld:
    case DictationFailureKind::hiddenTextWithheld:
    case DictationFailureKind::modelLoadFailed:
    case DictationFailureKind::pasteNotInserted:
    case DictationFailureKind::historyNotKept:
        break; // counted as it always was
    }
    return "pipeline_failed";
}

bool isMicrophoneUnavailable(DictationFailureKind kind) {
    return kind == DictationFailureKind::microphoneUnavailable ||
           kind == DictationFailureKind::selectedMicrophoneUnavailable ||
           kind == DictationFailureKind::recorderUnavailable;
}

std::string_view analyticsStage(DictationFailureKind kind) {
    switch (kind) {
    case DictationFailureKind::microphonePermissionMissing:
    case DictationFailureKind::accessibilityPermissionMissing:
    case DictationFailureKind::keyboardAccessPermissionMissing:
    case DictationFailureKind::permissionsMissing:
    case DictationFailureKind::microphoneUnavailable:
    case DictationFailureKind::selectedMicrophoneUnavailable:
    case DictationFailureKind::recorderUnavailable:
        return "recording_start";
    case DictationFailureKind::authenticationRequired:
    case DictationFailureKind::networkUnavailable:
    case DictationFailureKind::aiProviderKeyMissing:
    case DictationFailureKind::textActionFailed:
        return "text_action";
    case DictationFailureKind::dictationModelMissing:
    case DictationFailureKind::emptyAudio:
    case DictationFailureKind::nothingHeard:
        return "transcription";
    case DictationFailureKind::pipelineFailed:
    case DictationFailureKind::insertionWithheld:
    case DictationFailureKind::hiddenTextWithheld:
    case DictationFailureKind::modelLoadFailed:
    case DictationFailureKind::pasteNotInserted:
    case DictationFailureKind::microphoneStopped:
    case DictationFailureKind::historyNotKept:
        return "pipeline";
    }
    return "pipeline";
}

DictationFailureKind failureKindFor(const Error& error) {
    if (error.typeName == "SpeechModelError" && error.code != "recognitionFailed")
        return DictationFailureKind::modelLoadFailed;
    const auto dictationError = dictationErrorFrom(error);
    if (!dictationError)
        return DictationFailureKind::pipelineFailed;
    switch (*dictationError) {
    case DictationError::microphoneUnavailable:
        return DictationFailureKind::microphoneUnavailable;
    case DictationError::selectedMicrophoneUnavailable:
        return DictationFailureKind::selectedMicrophoneUnavailable;
    case DictationError::recorderUnavailable:
        return DictationFailureKind::recorderUnavailable;
    case DictationError::noBundledModel:
        return DictationFailureKind::dictationModelMissing;
    case DictationError::microphoneStopped:
        return DictationFailureKind::microphoneStopped;
    case DictationError::emptyAudio:
        return DictationFailureKind::emptyAudio;
    }
    return DictationFailureKind::pipelineFailed;
}

DictationPhase DictationPhase::failed(std::string message, DictationFailureKind failure,
                                      bool originalInserted) {
    return failed(LocalizedText::literal(std::move(message)), failure, originalInserted);
}

DictationPhase DictationPhase::failed(const Error& error) {
    DictationPhase phase = failed(error.localizedDescription, failureKindFor(error));
    if (phase.m_failure == DictationFailureKind::modelLoadFailed)
        phase.m_failedModel = error.model;
    return phase;
}

DictationPhase DictationPhase::failed(LocalizedText message, DictationFailureKind failure,
                                      bool originalInserted) {
    DictationPhase phase(Kind::failed);
    phase.m_message = std::move(message);
    phase.m_failure = failure;
    phase.m_originalInserted = originalInserted;
    return phase;
}

DictationPhase DictationPhase::withMessage(LocalizedText message) const {
    DictationPhase phase = *this;
    phase.m_message = std::move(message);
    return phase;
}

std::string_view DictationPhase::analyticsFailureCode() const {
    return isFailed() ? analyticsCode(m_failure) : std::string_view("none");
}

std::string_view DictationPhase::analyticsFailureStage() const {
    return isFailed() ? analyticsStage(m_failure) : std::string_view("pipeline");
}

bool DictationPhase::isNeutralFailure() const {
    return isFailed() && (m_failure == DictationFailureKind::insertionWithheld ||
                          m_failure == DictationFailureKind::hiddenTextWithheld ||
                          m_failure == DictationFailureKind::nothingHeard ||
                          m_failure == DictationFailureKind::pasteNotInserted);
}

bool DictationPhase::asksForSignIn() const {
    return isFailed() && m_failure == DictationFailureKind::authenticationRequired;
}

std::string DictationPhase::title() const {
    switch (m_kind) {
    case Kind::idle:
        return L10n::localizedString("phase.idle");
    case Kind::listening:
        return L10n::localizedString("phase.listening");
    case Kind::transcribing:
        return L10n::localizedString("phase.transcribing");
    case Kind::processingAction:
        return L10n::localizedString("phase.processingAction");
    case Kind::inserting:
        return L10n::localizedString("phase.inserting");
    case Kind::failed:
        return L10n::localizedString("phase.failed");
    }
    return {};
}

std::string_view name(DictationPhase::Kind kind) {
    switch (kind) {
    case DictationPhase::Kind::idle:
        return "idle";
    case DictationPhase::Kind::listening:
        return "listening";
    case DictationPhase::Kind::transcribing:
        return "transcribing";
    case DictationPhase::Kind::processingAction:
        return "processingAction";
    case DictationPhase::Kind::inserting:
        return "inserting";
    case DictationPhase::Kind::failed:
        return "failed";
    }
    return "idle";
}

} // namespace tavren
