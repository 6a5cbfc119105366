#pragma once

#include "ui/kit/settingssection.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace tavren {

class AppModel;
struct MainWindowEnvironment;

// What a page is built from: the area models (each page takes only the ones it shows) and the
// window's environment.
struct PageContext {
    AppModel& model;
    const MainWindowEnvironment& environment;
    QWidget* parent = nullptr;
};

// Where the sidebar lists a page.
enum class SidebarListing {
    always,
    // Not a row: the account button at the sidebar's foot reaches it.
    never,
    // Only for developers who turned the tutorial flag on.
    withTutorialFlag,
};

// One page of the main window. The window and the sidebar iterate these rows, so a new page is
// a case of SettingsSection, a row here and a folder of its own.
struct PageRow {
    SettingsSection section;
    std::string_view titleKey;
    // The symbol drawn in the page's sidebar row.
    std::string_view symbol;
    SidebarListing listing;
    // Builds the page into `context.parent`. None for onboarding: its face fills the whole
    // window and the window makes the flow anew each time it is selected.
    QWidget* (*makePage)(const PageContext& context);
};

// The pages in the sidebar's order, one row a section.
std::span<const PageRow> pageRows();
const PageRow& pageRow(SettingsSection section);

std::string_view titleKey(SettingsSection section);
std::string_view symbolName(SettingsSection section);
std::string title(SettingsSection section);

// The sidebar's rows, in order.
std::vector<SettingsSection> visibleSidebarSections(bool developerSettingsAreAvailable,
                                                    bool showTutorialOnSideMenu);

} // namespace tavren
