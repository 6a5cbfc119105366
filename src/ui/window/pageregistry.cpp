#include "ui/window/pageregistry.h"

#include "app/appmodel.h"
#include "app/settings/settingsmodel.h"
#include "core/l10n.h"
#include "ui/account/accountsettingspage.h"
#include "ui/general/generalsettingspage.h"
#include "ui/history/historypage.h"
#include "ui/keyboard/keyboardcontrolspage.h"
#include "ui/models/dictationmodelspage.h"
#include "ui/support/contactsupportpage.h"
#include "ui/window/mainwindow.h"

#include <array>

namespace tavren {

namespace {

// Pages that hold no settings model follow the interface language through it here.
template <typename Page> Page* retranslatedWithLanguage(Page* page, SettingsModel& settings) {
    QObject::connect(&settings, &SettingsModel::localizationRevisionChanged, page,
                     [page] { page->retranslate(); });
    return page;
}

QWidget* makeGeneralPage(const PageContext& context) {
    GeneralSettingsPageEnvironment general;
    general.build = context.environment.build;
    general.defaults = context.environment.defaults;
    general.mainQueue = context.environment.mainQueue;
    general.previewSound = context.environment.previewSound;
    return new GeneralSettingsPage(context.model.settings(), context.model.permissions(),
                                   std::move(general), context.parent);
}

QWidget* makeKeyboardPage(const PageContext& context) {
    return new KeyboardControlsPage(context.model.settings(), context.model.dictation(),
                                    context.parent);
}

QWidget* makeModelsPage(const PageContext& context) {
    return new DictationModelsPage(context.model.modelLibrary(), context.model.settings(), {},
                                   context.parent);
}

QWidget* makeHistoryPage(const PageContext& context) {
    HistoryPageEnvironment history;
    history.defaults = context.environment.defaults;
    history.mainQueue = context.environment.mainQueue;
    return new HistoryPage(context.model.history(), &context.model.settings(), history,
                           context.parent);
}

QWidget* makeAccountPage(const PageContext& context) {
    return retranslatedWithLanguage(
        new AccountSettingsPage(context.model.account(),
                                context.environment.build.isDirectDistribution, context.parent),
        context.model.settings());
}

QWidget* makeContactPage(const PageContext& context) {
    // The page's actions go through the model, which fills the report's inputs.
    AppModel& model = context.model;
    SupportPageController::Actions support;
    support.send = [&model](const std::string& message, bool attaches,
                            std::function<void(Status)> done) {
        model.openSupportEmail(message, attaches, std::move(done));
    };
    support.copyAddress = [&model] { return model.copySupportEmailAddress(); };
    support.saveLogs = [&model](const std::function<void(const Error&)>& onError,
                                const std::function<void(const std::string&)>& onSaved) {
        model.saveSupportLogs(onError, [onSaved](const std::filesystem::path& file) {
            if (onSaved)
                onSaved(file.string());
        });
    };
    return retranslatedWithLanguage(
        new ContactSupportPage(std::move(support), model.supportEmailAddress(),
                               *context.environment.mainQueue, context.parent),
        model.settings());
}

using S = SettingsSection;
using L = SidebarListing;

constexpr std::array kPages{
    PageRow{S::general, "section.generalSettings", "gearshape", L::always, makeGeneralPage},
    PageRow{S::keyboardControls, "section.keyboardControls", "command", L::always,
            makeKeyboardPage},
    PageRow{S::dictationModels, "section.dictationModels", "cpu", L::always, makeModelsPage},
    PageRow{S::history, "section.history", "clock.arrow.circlepath", L::always, makeHistoryPage},
    PageRow{S::account, "section.account", "person.crop.circle", L::never, makeAccountPage},
    PageRow{S::contact, "section.contact", "questionmark.circle", L::always, makeContactPage},
    PageRow{S::onboarding, "section.onboarding", "sparkles", L::withTutorialFlag, nullptr},
};

} // namespace

std::span<const PageRow> pageRows() {
    return kPages;
}

const PageRow& pageRow(SettingsSection section) {
    for (const PageRow& row : kPages) {
        if (row.section == section)
            return row;
    }
    // Every section has a row (the registry's test holds this).
    return kPages.front();
}

std::string_view titleKey(SettingsSection section) {
    return pageRow(section).titleKey;
}

std::string_view symbolName(SettingsSection section) {
    return pageRow(section).symbol;
}

std::string title(SettingsSection section) {
    return L10n::localizedString(titleKey(section));
}

std::vector<SettingsSection> visibleSidebarSections(bool developerSettingsAreAvailable,
                                                    bool showTutorialOnSideMenu) {
    const bool tutorial = developerSettingsAreAvailable && showTutorialOnSideMenu;
    std::vector<SettingsSection> sections;
    for (const PageRow& row : kPages) {
        if (row.listing == SidebarListing::always ||
            (row.listing == SidebarListing::withTutorialFlag && tutorial))
            sections.push_back(row.section);
    }
    return sections;
}

} // namespace tavren
