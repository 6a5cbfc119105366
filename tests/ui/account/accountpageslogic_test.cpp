#include "core/clock.h"
#include "ui/account/accountpageslogic.h"
#include "ui/kit/settingssection.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavren {
namespace {

using T = PageText;

TEST(AccountPagesLogicTest, AccountRowFollowsTheBuildAndTheAccount) {
    struct Case {
        const char* name;
        bool accountsOffered;
        bool signedIn;
        std::optional<std::string> displayName;
        std::optional<std::string> email;
        std::optional<AccountRowContent> row;
    };
    const AccountRowContent signedOut{T::key("account.notSignedIn"), T::key("account.signInHint"),
                                      "button.signIn", false, AccountRowAction::signIn};
    const Case cases[] = {
        {"signed in with a name", true, true, "  Ada Lovelace ", "ada@example.com",
         AccountRowContent{T::plain("Ada Lovelace"), T::plain("ada@example.com"), "button.signOut",
                           true, AccountRowAction::confirmSignOut}},
        {"signed in without a name", true, true, std::nullopt, "ada@example.com",
         AccountRowContent{T::plain("ada@example.com"), T::plain("ada@example.com"),
                           "button.signOut", true, AccountRowAction::confirmSignOut}},
        {"a blank name shows the e-mail", true, true, " \t ", "ada@example.com",
         AccountRowContent{T::plain("ada@example.com"), T::plain("ada@example.com"),
                           "button.signOut", true, AccountRowAction::confirmSignOut}},
        {"signed in with neither", true, true, std::nullopt, std::nullopt,
         AccountRowContent{T::key("account.signedIn"), T::key("account.signedInSubtitle"),
                           "button.signOut", true, AccountRowAction::confirmSignOut}},
        {"markup in a name stays text", true, true, "<b>x</b>", std::nullopt,
         AccountRowContent{T::plain("<b>x</b>"), T::key("account.signedInSubtitle"),
                           "button.signOut", true, AccountRowAction::confirmSignOut}},
        {"signed out ignores old hints", true, false, "Ada", "ada@example.com", signedOut},
        {"signed out", true, false, std::nullopt, std::nullopt, signedOut},
        {"a build without accounts", false, true, "Ada", "ada@example.com", std::nullopt},
        {"a build without accounts, signed out", false, false, std::nullopt, std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(accountRowContent(c.accountsOffered, c.signedIn,
                                    backendAccountTitle(c.displayName, c.email), c.email),
                  c.row);
    }
}

TEST(AccountPagesLogicTest, WorkingWinsOverAnError) {
    struct Case {
        bool working;
        std::optional<std::string> error;
        SignInStatus status;
    };
    const Case cases[] = {
        {false, std::nullopt, SignInStatus::none},
        {true, std::nullopt, SignInStatus::working},
        {true, "The browser could not be opened.", SignInStatus::working},
        {false, "The browser could not be opened.", SignInStatus::error},
        {false, "", SignInStatus::error},
    };
    for (const Case& c : cases)
        EXPECT_EQ(signInStatus(c.working, c.error), c.status) << c.error.value_or("(none)");
}

// A scripted run of the dialog's logic against a model that records what it was asked.
TEST(AccountPagesLogicTest, DialogClearsTheOldErrorAndClosesOnlyOnAChangeToSignedIn) {
    enum class Step { show, hide, signedIn, signedOut, close };
    struct Case {
        const char* name;
        bool signedInAtStart;
        std::vector<Step> steps;
        int errorClears;
        int dismissals;
        bool shownAtEnd;
    };
    const Case cases[] = {
        {"showing clears the error", false, {Step::show}, 1, 0, true},
        {"each showing clears it again", false, {Step::show, Step::hide, Step::show}, 2, 0, true},
        {"turning signed in while shown closes", false, {Step::show, Step::signedIn}, 1, 1, false},
        {"already signed in stays open", true, {Step::show}, 1, 0, true},
        {"already signed in, a repeat of the flag stays open",
         true,
         {Step::show, Step::signedIn},
         1,
         0,
         true},
        {"signed out then in while shown closes",
         true,
         {Step::show, Step::signedOut, Step::signedIn},
         1,
         1,
         false},
        {"signing in while hidden closes nothing", false, {Step::signedIn}, 0, 0, false},
        {"signed in before showing stays open", false, {Step::signedIn, Step::show}, 1, 0, true},
        {"close and Escape clear the flag", false, {Step::show, Step::close}, 1, 1, false},
        {"signing in after closing does nothing more",
         false,
         {Step::show, Step::close, Step::signedIn},
         1,
         1,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int clears = 0;
        int dismissals = 0;
        SignInDialogLogic logic({[&] { ++clears; }, [&] { ++dismissals; }});
        bool signedIn = c.signedInAtStart;
        logic.signedInChanged(signedIn);
        for (Step step : c.steps) {
            switch (step) {
            case Step::show:
                logic.shown(signedIn);
                break;
            case Step::hide:
                logic.hidden();
                break;
            case Step::signedIn:
                signedIn = true;
                logic.signedInChanged(true);
                break;
            case Step::signedOut:
                signedIn = false;
                logic.signedInChanged(false);
                break;
            case Step::close:
                logic.closeRequested();
                break;
            }
        }
        EXPECT_EQ(clears, c.errorClears);
        EXPECT_EQ(dismissals, c.dismissals);
        EXPECT_EQ(logic.isShown(), c.shownAtEnd);
    }
}

} // namespace
} // namespace tavren
