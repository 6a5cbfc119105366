#include "app/appmodelharness.h"
#include "core/l10n.h"
#include "core/l10ntable.h"
#include "ui/kit/settingssection.h"
#include "ui/kit/symbolicons.h"
#include "ui/window/mainwindow.h"
#include "ui/window/pageregistry.h"
#include "ui/window/sidebar.h"

#include <QApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>

#include <algorithm>
#include <memory>
#include <set>

#include <gtest/gtest.h>

namespace tavren {
namespace {

using S = SettingsSection;

// A model in English, as the window and the pages are built from it.
struct EnglishModel {
    EnglishModel() : harness(test::directBuild()) {
        AppModel& model = harness.startedModel();
        AppSettings settings = model.settings().settings();
        settings.language = AppLanguage::english;
        model.settings().setSettings(settings);
    }
    MainWindowEnvironment environment() {
        MainWindowEnvironment environment;
        environment.build = harness.build;
        environment.defaults = &harness.defaults;
        environment.mainQueue = &harness.mainQueue;
        return environment;
    }
    EnglishTable tables;
    test::AppModelHarness harness;
};

std::vector<S> listedSections(bool withTutorial) {
    std::vector<S> sections;
    for (const PageRow& row : pageRows()) {
        if (row.listing == SidebarListing::always ||
            (withTutorial && row.listing == SidebarListing::withTutorialFlag))
            sections.push_back(row.section);
    }
    return sections;
}

TEST(PageRegistryTest, EverySectionHasExactlyOneRow) {
    EXPECT_EQ(pageRows().size(), allSettingsSections().size());
    for (S section : allSettingsSections()) {
        SCOPED_TRACE(std::string(rawValue(section)));
        EXPECT_EQ(std::count_if(pageRows().begin(), pageRows().end(),
                                [section](const PageRow& row) { return row.section == section; }),
                  1);
        EXPECT_EQ(pageRow(section).section, section);
    }
}

TEST(PageRegistryTest, EveryRowHasItsOwnTranslatedTitleAndADrawableSymbol) {
    EnglishTable tables;
    std::set<std::string> titles;
    for (const PageRow& row : pageRows()) {
        SCOPED_TRACE(std::string(rawValue(row.section)));
        EXPECT_NE(title(row.section), std::string(row.titleKey)) << "no text for the key";
        EXPECT_TRUE(titles.insert(title(row.section)).second) << "two pages share a title";
        EXPECT_FALSE(SymbolIcons::tinted(row.symbol, QSize(15, 15), 1.0, Qt::black).isNull());
    }
}

// The sidebar lists the listed rows in the registry's order, each named by its row's title;
// the tutorial row only with the developer flag.
TEST(PageRegistryTest, TheSidebarListsTheRowsInOrder) {
    EnglishModel english;
    MainWindow window(*english.harness.model, english.environment());
    for (bool withTutorial : {false, true}) {
        SCOPED_TRACE(withTutorial);
        english.harness.settings().setBoolFeatureFlag(AppFeatureFlag::showTutorialOnSideMenu,
                                                      withTutorial);
        std::vector<S> shown;
        for (SidebarRow* row : window.sidebar()->rows()) {
            shown.push_back(row->section());
            EXPECT_EQ(row->accessibleName().toStdString(), title(row->section()));
        }
        EXPECT_EQ(shown, listedSections(withTutorial));
        EXPECT_EQ(visibleSidebarSections(true, withTutorial), listedSections(withTutorial));
    }
}

// Each factory builds a page of its own, headed by its row's title.
TEST(PageRegistryTest, EachFactoryBuildsThePageItsRowNames) {
    EnglishModel english;
    const MainWindowEnvironment environment = english.environment();
    QWidget parent;
    const PageContext context{*english.harness.model, environment, &parent};
    for (const PageRow& row : pageRows()) {
        if (!row.makePage)
            continue;
        SCOPED_TRACE(std::string(rawValue(row.section)));
        const std::unique_ptr<QWidget> page(row.makePage(context));
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->parentWidget(), &parent);
        const QString heading = QString::fromStdString(title(row.section));
        const auto labels = page->findChildren<QLabel*>();
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                                [&](const QLabel* label) { return label->text() == heading; }))
            << "no heading \"" << heading.toStdString() << "\"";
    }
}

// The window holds one page a row, shows a row's page when it is selected, and its typed
// accessors find the pages the registry built.
TEST(PageRegistryTest, TheWindowShowsEachRowsPage) {
    EnglishModel english;
    MainWindow window(*english.harness.model, english.environment());
    window.show();
    window.state().onboardingFinished();
    auto* pages = window.findChild<QStackedWidget*>();
    ASSERT_NE(pages, nullptr);
    std::set<QWidget*> seen;
    for (const PageRow& row : pageRows()) {
        SCOPED_TRACE(std::string(rawValue(row.section)));
        QWidget* page = window.pageWidget(row.section);
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(seen.insert(page).second) << "two rows share a page";
        window.state().select(row.section);
        if (row.makePage) {
            EXPECT_FALSE(window.showsOnboardingFace());
            EXPECT_EQ(pages->currentWidget(), page);
        } else {
            EXPECT_TRUE(window.showsOnboardingFace());
        }
    }
    EXPECT_EQ(pages->count(), std::count_if(pageRows().begin(), pageRows().end(),
                                            [](const PageRow& row) { return row.makePage; }));
    // The pages' types are only declared here: their addresses suffice.
    const void* typed[] = {window.generalPage(),         window.keyboardPage(),
                           window.dictationModelsPage(), window.historyPage(),
                           window.accountPage(),         window.contactPage()};
    for (const void* page : typed)
        EXPECT_NE(page, nullptr);
}

} // namespace
} // namespace tavren
