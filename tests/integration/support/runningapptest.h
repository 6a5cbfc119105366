#pragma once

// The preamble of the tests that drive the running executable through AT-SPI: the session's
// window manager (the test is skipped without it), AT-SPI, the build's texts and a private home
// to start tavren in. Include it last: it brings Xlib's macros with atspitestsupport.h.
//
//   class PageTest : public RunningAppTest {};
//   TEST_F(PageTest, ...) {
//       TavrenProcess tavren(m_home);
//       ASSERT_TRUE(tavren.waitUntilShortcutMonitorRuns());
//       ASSERT_TRUE(openPage(tavren, "section.history"));

#include "integration/support/desktoptestsupport.h"
#include "integration/support/tavrenprocess.h"
#include "integration/support/texts.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "integration/support/atspitestsupport.h"

namespace tavren::test {

// The HUD's window, by its title.
inline const std::string kHudName = "Tavren HUD";

class RunningAppTest : public DesktopTest {
protected:
    // `textLanguage`: the language text() looks up; none: the system's, as the application's
    // default.
    explicit RunningAppTest(std::optional<AppLanguage> textLanguage = std::nullopt)
        : m_textLanguage(textLanguage) {}

    void SetUp() override {
        DesktopTest::SetUp();
        if (IsSkipped())
            return;
        atspi_init();
        m_texts.emplace(m_textLanguage);
        ASSERT_TRUE(m_home.isValid());
    }
    void TearDown() override { m_texts.reset(); }

    // Shows a page by pressing its sidebar entry, named by the page's title key, through its
    // assistive action.
    static bool openPage(const TavrenProcess& tavren, std::string_view titleKey) {
        Accessible entry = waitForControl(tavren.pid(), ATSPI_ROLE_PUSH_BUTTON, text(titleKey));
        return entry && entry.act();
    }

    // Waits until the HUD's window tells `message` (its description, which a screen reader
    // reads). The failure says what it told instead, or that no HUD came up.
    static ::testing::AssertionResult hudTells(const TavrenProcess& tavren,
                                               const std::string& message,
                                               std::chrono::milliseconds limit) {
        const Accessible hud = waitForNamed(tavren.pid(), {}, kHudName, limit);
        if (!hud)
            return ::testing::AssertionFailure() << "no HUD\n" << describeTree(tavren.pid());
        if (!pumpUntil([&] { return hud.description() == message; }, limit))
            return ::testing::AssertionFailure() << "the HUD told: " << hud.description();
        return ::testing::AssertionSuccess();
    }

    TavrenHome m_home;

private:
    std::optional<AppLanguage> m_textLanguage;
    std::optional<TextTables> m_texts;
};

} // namespace tavren::test
