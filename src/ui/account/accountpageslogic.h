#pragma once

#include "core/result.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// What the Account page and the sign-in dialog decide without drawing anything. The widgets only
// render these and forward the user's gestures.

namespace tavren {

class Scheduler;

// A text shown on a page: a localisation key, or text from the model shown as it is.
struct PageText {
    std::string value;
    bool isKey = true;
    static PageText key(std::string k) { return {std::move(k), true}; }
    static PageText plain(std::string text) { return {std::move(text), false}; }
    bool operator==(const PageText&) const = default;
};

// --- Account page ---------------------------------------------------------------------------

enum class AccountRowAction { signIn, confirmSignOut };

struct AccountRowContent {
    PageText title;
    PageText subtitle;
    std::string buttonKey;
    bool buttonIsDestructive = false;
    AccountRowAction action = AccountRowAction::signIn;
    bool operator==(const AccountRowContent&) const = default;
};

// The account row, or none in a build without accounts (the page shows its header alone).
// `title` is the model's trimmed name-or-e-mail; the e-mail is shown as the model keeps it.
std::optional<AccountRowContent> accountRowContent(bool accountsOffered, bool signedIn,
                                                   const std::optional<std::string>& title,
                                                   const std::optional<std::string>& email);

// --- Sign-in dialog -------------------------------------------------------------------------

enum class SignInStatus { none, working, error };

// Working wins over an error: a fallback after a failed first attempt never flashes it.
SignInStatus signInStatus(bool working, const std::optional<std::string>& errorMessage);

// The dialog's own bookkeeping: it clears the old error when shown, and closes itself only when
// the account turns signed in while it is up (an account signed in before does not close it).
class SignInDialogLogic {
public:
    struct Model {
        std::function<void()> clearError;
        std::function<void()> dismissDialog; // sets the model's dialog flag to false
    };

    explicit SignInDialogLogic(Model model) : m_model(std::move(model)) {}

    void shown(bool signedIn);
    void hidden() { m_shown = false; }
    // The model's signed-in flag, on every change. Returns whether the dialog closed.
    bool signedInChanged(bool signedIn);
    // The close button and Escape.
    void closeRequested();
    bool isShown() const { return m_shown; }

private:
    Model m_model;
    bool m_shown = false;
    bool m_signedIn = false;
};

} // namespace tavren
