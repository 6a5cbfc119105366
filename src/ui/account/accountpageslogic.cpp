#include "ui/account/accountpageslogic.h"

#include "core/l10n.h"
#include "core/scheduler.h"

namespace tavren {

std::optional<AccountRowContent> accountRowContent(bool accountsOffered, bool signedIn,
                                                   const std::optional<std::string>& title,
                                                   const std::optional<std::string>& email) {
    if (!accountsOffered)
        return std::nullopt;
    if (!signedIn)
        return AccountRowContent{PageText::key(std::string(l10nKey("account.notSignedIn"))),
                                 PageText::key(std::string(l10nKey("account.signInHint"))),
                                 std::string(l10nKey("button.signIn")), false,
                                 AccountRowAction::signIn};
    return AccountRowContent{
        title ? PageText::plain(*title) : PageText::key(std::string(l10nKey("account.signedIn"))),
        email ? PageText::plain(*email)
              : PageText::key(std::string(l10nKey("account.signedInSubtitle"))),
        std::string(l10nKey("button.signOut")), true, AccountRowAction::confirmSignOut};
}

SignInStatus signInStatus(bool working, const std::optional<std::string>& errorMessage) {
    if (working)
        return SignInStatus::working;
    return errorMessage ? SignInStatus::error : SignInStatus::none;
}

void SignInDialogLogic::shown(bool signedIn) {
    m_shown = true;
    m_signedIn = signedIn;
    if (m_model.clearError)
        m_model.clearError();
}

bool SignInDialogLogic::signedInChanged(bool signedIn) {
    const bool turnedSignedIn = signedIn && !m_signedIn;
    m_signedIn = signedIn;
    if (!m_shown || !turnedSignedIn)
        return false;
    m_shown = false;
    if (m_model.dismissDialog)
        m_model.dismissDialog();
    return true;
}

void SignInDialogLogic::closeRequested() {
    m_shown = false;
    if (m_model.dismissDialog)
        m_model.dismissDialog();
}

} // namespace tavren
