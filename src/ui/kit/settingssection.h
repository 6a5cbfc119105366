#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavren {

// The pages of the main window. Raw values are the case names. Each page's title, symbol and
// factory are its row in ui/window/pageregistry.
enum class SettingsSection {
    general,
    keyboardControls,
    dictationModels,
    history,
    account,
    contact,
    onboarding,
};

const std::vector<SettingsSection>& allSettingsSections();
std::string_view rawValue(SettingsSection section);
std::optional<SettingsSection> settingsSectionFromRaw(std::string_view raw);

// The account's title: the trimmed display name, else the trimmed e-mail address, else none.
// Hints from an earlier run count even while signed out.
std::optional<std::string> backendAccountTitle(const std::optional<std::string>& displayName,
                                               const std::optional<std::string>& email);
// Signed in: the e-mail address as stored, or a generic line; signed out: the invitation.
std::string backendAccountSubtitle(bool isSignedIn, const std::optional<std::string>& email);

// What the sidebar's account button shows and does.
struct SidebarAccountButtonContent {
    std::string title;
    std::optional<std::string> subtitle; // none or empty: no subtitle line
    bool isSignedIn = false;
    bool isSelected = false;
    std::string badgeSymbol;
    // Signed in: the button opens the account page; otherwise it starts sign-in.
    bool opensAccountPage = false;

    bool showsSubtitle() const { return subtitle && !subtitle->empty(); }
};

SidebarAccountButtonContent sidebarAccountButtonContent(const std::optional<std::string>& title,
                                                        const std::optional<std::string>& subtitle,
                                                        bool isSignedIn, bool isSelected);

} // namespace tavren
