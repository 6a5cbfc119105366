#pragma once

#include "core/result.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// What the Account page, the sign-in dialog and the Contact support page decide without drawing
// anything. The widgets only render these and forward the user's gestures.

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

// --- Contact support page -------------------------------------------------------------------

// The page's state and actions. The send runs one main-queue turn later, so the working state is
// drawn before the mail application is started, and works until the send answers (the mail
// application took the e-mail, or why not); it sends what the page held when the button was
// pressed.
class SupportPageController {
public:
    static constexpr double kCopiedMarkerSeconds = 1.4;

    struct Actions {
        // Answers through `done` once, possibly before it returns.
        std::function<void(const std::string& message, bool attachesDiagnostics,
                           std::function<void(Status)> done)>
            send;
        std::function<Status()> copyAddress;
        // Runs the folder dialog; a write failure goes to the callback, a cancel does nothing.
        std::function<void(const std::function<void(const Error&)>& onError)> saveLogs;
    };

    SupportPageController(Actions actions, Scheduler& mainQueue);
    ~SupportPageController();
    SupportPageController(const SupportPageController&) = delete;
    SupportPageController& operator=(const SupportPageController&) = delete;

    // Called on every change of state the page draws.
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

    const std::string& message() const { return m_message; }
    void setMessage(std::string message);
    bool attachesLogs() const { return m_attachesLogs; }
    void setAttachesLogs(bool attaches);
    bool sendIsWorking() const { return m_sendIsWorking; }
    bool emailWasCopied() const { return m_emailWasCopied; }
    const std::optional<std::string>& errorMessage() const { return m_errorMessage; }
    void dismissError();

    void send();
    void copyAddress();
    void saveLogs();

private:
    void changed();
    void fail(const Error& error);

    Actions m_actions;
    Scheduler& m_mainQueue;
    std::function<void()> m_onChange;
    std::string m_message;
    bool m_attachesLogs = true;
    bool m_sendIsWorking = false;
    bool m_emailWasCopied = false;
    std::optional<std::string> m_errorMessage;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace tavren
