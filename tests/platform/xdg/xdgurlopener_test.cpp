#include "platform/xdg/xdgurlopener.h"

#include "core/manualscheduler.h"
#include "platform/xdg/handoffstubs.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace tavren {
namespace {

void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

TEST(XdgUrlOpenerTest, TheDefaultBrowserIsTheFirstHttpsHandlerOfTheMostImportantFile) {
    QTemporaryDir dir;
    const std::filesystem::path root = dir.path().toStdString();
    const auto user = root / "config/mimeapps.list";
    const auto system = root / "share/applications/mimeapps.list";
    const auto apps = root / "share/applications";
    write(apps / "firefox-esr.desktop", "[Desktop Entry]\nType=Application\nName=Firefox ESR\n"
                                        "Exec=firefox-esr %u\n");
    write(system, "[Default Applications]\nx-scheme-handler/https=chromium.desktop;\n");
    ManualClock clock;
    ManualScheduler queue{clock};
    XdgUrlOpener opener(queue, {user, system}, {apps});
    EXPECT_EQ(opener.defaultWebBrowser(), (DesktopApplication{"chromium.desktop", std::nullopt}));

    write(user, "[Added Associations]\nx-scheme-handler/https=other.desktop\n"
                "[Default Applications]\r\ntext/html=x.desktop\r\n"
                "x-scheme-handler/https = ;firefox-esr.desktop;chromium.desktop;\r\n");
    EXPECT_EQ(opener.defaultWebBrowser(),
              (DesktopApplication{"firefox-esr.desktop", "Firefox ESR"}));

    XdgUrlOpener none(queue, {root / "missing.list"}, {apps});
    EXPECT_EQ(none.defaultWebBrowser(), std::nullopt);
}

TEST(XdgUrlOpenerTest, WithoutXdgOpenOpeningFailsWithAClearError) {
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", "/nonexistent", 1);
    ManualClock clock;
    ManualScheduler queue{clock};
    XdgUrlOpener opener(queue, {}, {});
    std::optional<Status> opened;
    opener.openUrl("https://example.com/", [&](Status status) { opened = status; });
    ::setenv("PATH", path.c_str(), 1);
    ASSERT_TRUE(opened);
    ASSERT_FALSE(opened->ok());
    EXPECT_EQ(opened->error().code, "launchFailed");
    EXPECT_FALSE(opened->error().localizedDescription.empty());
}

// xdg-open's exit status decides: a failure it reports is a failure, not a browser that
// opened; one still running after the bound has started its handler.
TEST(XdgUrlOpenerTest, TheToolsExitStatusSaysWhetherTheUrlOpened) {
    struct Case {
        const char* name;
        int status; // or HandOffStubs::kKeepsRunning
        bool opened;
    };
    const Case cases[] = {
        {"opened", 0, true},
        {"no handler for the URL", 3, false},
        {"the browser failed", 4, false},
        {"still running after the bound", test::HandOffStubs::kKeepsRunning, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::HandOffStubs stubs;
        stubs.install("xdg-open", c.status);
        ManualClock clock;
        ManualScheduler queue{clock};
        XdgUrlOpener opener(queue, {}, {});
        std::optional<Status> opened;
        int answers = 0;
        opener.openUrl("https://example.com/a?b=c d", [&](Status status) {
            opened = status;
            ++answers;
        });
        EXPECT_FALSE(opened) << "no answer before the tool's";
        if (c.status == test::HandOffStubs::kKeepsRunning) {
            ASSERT_TRUE(test::HandOffStubs::pumpUntil([&] { return stubs.ran("xdg-open"); }));
            EXPECT_FALSE(opened) << "no answer while the tool runs, until the bound";
            queue.advance(XdgUrlOpener::kHandOffBoundSeconds - 0.1);
            EXPECT_FALSE(opened);
            queue.advance(0.1);
        }
        ASSERT_TRUE(test::HandOffStubs::pumpUntil([&] { return opened.has_value(); }));
        EXPECT_EQ(opened->ok(), c.opened);
        if (!c.opened) {
            EXPECT_EQ(opened->error().code, "launchFailed");
        }
        EXPECT_EQ(stubs.arguments("xdg-open"),
                  std::vector<std::string>{"https://example.com/a?b=c d"});
        // One answer only: the bound passing after the exit, or the exit after the bound,
        // adds none.
        queue.advance(XdgUrlOpener::kHandOffBoundSeconds);
        stubs.release();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
        EXPECT_EQ(answers, 1);
    }
}

} // namespace
} // namespace tavren
