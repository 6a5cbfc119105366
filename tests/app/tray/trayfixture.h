#pragma once

// The tray controller alone: its icons record what they are told, the tray host can be taken
// away, and the menu's target records the calls that reach it.

#include "app/tray/traycontroller.h"
#include "core/diagnosticlog.h"

#include <QObject>

#include <memory>
#include <string>
#include <vector>

namespace tavren::test {

struct ItemLog {
    int created = 0;
    int destroyed = 0;
    bool trayHost = true;
    std::string symbol;
    std::string accessibleName;
    TrayIcon::MenuTitles titles;
    int titleUpdates = 0;
};

class FakeTrayIconItem final : public TrayIcon {
public:
    explicit FakeTrayIconItem(ItemLog& log) : m_log(log) { ++m_log.created; }
    ~FakeTrayIconItem() override { ++m_log.destroyed; }
    bool trayHostAvailable() const override { return m_log.trayHost; }
    void setIcon(const std::string& symbol, const std::string& accessibleName) override {
        m_log.symbol = symbol;
        m_log.accessibleName = accessibleName;
    }
    void setMenuTitles(const MenuTitles& titles) override {
        m_log.titles = titles;
        ++m_log.titleUpdates;
    }

private:
    ItemLog& m_log;
};

class FakeModel final : public QObject, public TrayMenuTarget {
public:
    void toggleDictationFromMenu() override { calls.push_back("toggle"); }
    void showSettingsWindow() override { calls.push_back("show"); }
    void refreshPermissions() override { calls.push_back("refresh"); }
    std::vector<std::string> calls;
};

// A tray controller whose icons are recorded in `log` and whose quit is counted.
struct TrayFixture {
    TrayFixture()
        : controller([this](TrayController&) { return std::make_unique<FakeTrayIconItem>(log); },
                     [this] { ++terminations; }) {
        LogRing::shared().clear();
    }

    ItemLog log;
    int terminations = 0;
    TrayController controller;
};

} // namespace tavren::test
