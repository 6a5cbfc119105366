#include "account/supportcontactcomposer.h"
#include "app/appmodel.h"
#include "app/models/modellibrary.h"
#include "app/permissions/permissionsmodel.h"
#include "app/settings/settingsmodel.h"

namespace tavren {

namespace {

DiagnosticDownloadState diagnosticState(const DictationModelDownloadState& state) {
    switch (state.kind) {
    case DictationModelDownloadState::Kind::downloading:
        return {DiagnosticDownloadState::Kind::downloading, state.progress, state.message};
    case DictationModelDownloadState::Kind::failed:
        return {DiagnosticDownloadState::Kind::failed, 0, state.message};
    case DictationModelDownloadState::Kind::idle:
        break;
    }
    return {};
}

} // namespace

// The account part follows the keyring's session as the account model last learnt it, so the
// report never blocks the main thread on a keyring read.
SupportDiagnosticsInput AppModel::supportDiagnosticsInput() const {
    SupportDiagnosticsInput input;
    input.appVersion = SupportDiagnosticsInput::compiledAppVersion();
    input.buildVersion = SupportDiagnosticsInput::compiledBuildVersion();
    input.osVersion = SupportDiagnosticsInput::currentOsVersion();
    input.backendAccountIsSignedIn = m_account->backendAccountIsSignedIn();
    input.sessionStored = m_account->backendAccountIsSignedIn();
    if (input.sessionStored)
        input.userId = m_account->backendAccountUserID();
    const AppSettings& settings = m_settings->settings();
    input.dictationModel = settings.dictationModel;
    input.hasSelectedInputDevice =
        settings.selectedInputDeviceUID && !settings.selectedInputDeviceUID->empty();
    input.parakeetInstalled = m_modelLibrary->isDictationModelInstalled(offeredSpeechModel().id);
    input.parakeetDownloadState =
        diagnosticState(m_modelLibrary->dictationModelDownloadState(offeredSpeechModel().id));
    input.permissions = m_permissions->permissions();
    return input;
}

std::optional<std::string> AppModel::supportEmailAddress() const {
    return m_support ? m_support->supportEmailAddress() : std::nullopt;
}

void AppModel::openSupportEmail(std::string_view message, bool attachesDiagnostics,
                                std::function<void(Status)> done) {
    if (!m_support) {
        done(makeError(SupportContactError::supportAddressUnavailable));
        return;
    }
    m_support->openSupportEmail(message, supportDiagnosticsInput(), attachesDiagnostics,
                                std::move(done));
}

Status AppModel::copySupportEmailAddress() {
    if (!m_support)
        return makeError(SupportContactError::supportAddressUnavailable);
    return m_support->copyEmailAddress(supportDiagnosticsInput());
}

void AppModel::saveSupportLogs(const std::function<void(const Error&)>& onError,
                               const std::function<void(const std::filesystem::path&)>& onSaved) {
    if (!m_support) {
        if (onError)
            onError(makeError(SupportContactError::supportAddressUnavailable));
        return;
    }
    m_support->saveLogs(supportDiagnosticsInput(), onError, onSaved);
}

} // namespace tavren
