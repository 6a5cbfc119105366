#include "ui/kit/settingssection.h"

#include "core/error.h"
#include "core/l10n.h"

#include <array>

namespace tavren {

namespace {

struct SectionEntry {
    SettingsSection section;
    std::string_view raw;
};

constexpr std::array kSections{
    SectionEntry{SettingsSection::general, "general"},
    SectionEntry{SettingsSection::keyboardControls, "keyboardControls"},
    SectionEntry{SettingsSection::dictationModels, "dictationModels"},
    SectionEntry{SettingsSection::history, "history"},
    SectionEntry{SettingsSection::account, "account"},
    SectionEntry{SettingsSection::contact, "contact"},
    SectionEntry{SettingsSection::onboarding, "onboarding"},
};

const SectionEntry& entry(SettingsSection section) {
    return kSections[static_cast<std::size_t>(section)];
}

std::optional<std::string> trimmedNonEmpty(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    std::string result = trimmed(*text);
    if (result.empty())
        return std::nullopt;
    return result;
}

} // namespace

const std::vector<SettingsSection>& allSettingsSections() {
    static const std::vector<SettingsSection> all = [] {
        std::vector<SettingsSection> sections;
        for (const SectionEntry& item : kSections)
            sections.push_back(item.section);
        return sections;
    }();
    return all;
}

std::string_view rawValue(SettingsSection section) {
    return entry(section).raw;
}

std::optional<SettingsSection> settingsSectionFromRaw(std::string_view raw) {
    for (const SectionEntry& item : kSections) {
        if (item.raw == raw)
            return item.section;
    }
    return std::nullopt;
}

std::optional<std::string> backendAccountTitle(const std::optional<std::string>& displayName,
                                               const std::optional<std::string>& email) {
    if (auto name = trimmedNonEmpty(displayName))
        return name;
    return trimmedNonEmpty(email);
}

std::string backendAccountSubtitle(bool isSignedIn, const std::optional<std::string>& email) {
    if (!isSignedIn)
        return L10n::localizedString("account.sidebarSignedOut");
    if (email)
        return *email;
    return L10n::localizedString("account.signedInSubtitle");
}

SidebarAccountButtonContent sidebarAccountButtonContent(const std::optional<std::string>& title,
                                                        const std::optional<std::string>& subtitle,
                                                        bool isSignedIn, bool isSelected) {
    SidebarAccountButtonContent content;
    content.title = title ? *title
                          : L10n::localizedString(isSignedIn ? l10nKey("account.signedIn")
                                                             : l10nKey("account.sidebarSignIn"));
    content.subtitle = subtitle;
    content.isSignedIn = isSignedIn;
    content.isSelected = isSelected;
    content.badgeSymbol = isSignedIn ? "person.fill" : "person.crop.circle.badge.plus";
    content.opensAccountPage = isSignedIn;
    return content;
}

} // namespace tavren
