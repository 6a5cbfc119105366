#include "platform/xdg/xdgurlopener.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <fstream>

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
    XdgUrlOpener opener({user, system}, {apps});
    EXPECT_EQ(opener.defaultWebBrowser(), (DesktopApplication{"chromium.desktop", std::nullopt}));

    write(user, "[Added Associations]\nx-scheme-handler/https=other.desktop\n"
                "[Default Applications]\r\ntext/html=x.desktop\r\n"
                "x-scheme-handler/https = ;firefox-esr.desktop;chromium.desktop;\r\n");
    EXPECT_EQ(opener.defaultWebBrowser(),
              (DesktopApplication{"firefox-esr.desktop", "Firefox ESR"}));

    XdgUrlOpener none({root / "missing.list"}, {apps});
    EXPECT_EQ(none.defaultWebBrowser(), std::nullopt);
}

TEST(XdgUrlOpenerTest, WithoutXdgOpenOpeningFailsWithAClearError) {
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", "/nonexistent", 1);
    XdgUrlOpener opener({}, {});
    const auto opened = opener.openUrl("https://example.com/");
    ::setenv("PATH", path.c_str(), 1);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().code, "launchFailed");
    EXPECT_FALSE(opened.error().localizedDescription.empty());
}

} // namespace
} // namespace tavren
