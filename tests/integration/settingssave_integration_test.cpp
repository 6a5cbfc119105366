// The running tavren executable whose settings cannot be written: the user is told, through a
// notice assistive technology reads, where and why, instead of losing each change at the next
// start without a word.
// Run inside scripts/desktop-session.sh with its window manager; waits are bounded.
#include "integration/support/tavrenprocess.h"
#include "integration/support/texts.h"

#include <QGuiApplication>

#include <filesystem>
#include <fstream>
#include <string>

// Last: Xlib's macros (Status, Bool) break Qt headers included after them.
#include "integration/support/runningapptest.h"

using namespace tavren;
using namespace tavren::test;

namespace {

constexpr std::chrono::seconds kUiLimit{15};

class SettingsSaveTest : public RunningAppTest {};

// Tests run as root, whom a folder's mode does not stop: a file where the settings folder
// belongs makes every write fail as a read-only or missing folder would.
TEST_F(SettingsSaveTest, SettingsThatCannotBeWrittenAreToldInTheRunningApp) {
    const std::filesystem::path folder = m_home.defaultsFile().parent_path();
    std::filesystem::remove_all(folder);
    std::ofstream(folder) << "in the way";

    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().right(4000).toStdString(); };
    Accessible notice = waitForNamed(tavren.pid(), {}, text("settingsSaveProblem.title"), kUiLimit);
    ASSERT_TRUE(notice) << describeTree(tavren.pid()) << log();
    Accessible body = findIn(notice.get(), [&](const Accessible& object) {
        const std::string name = object.name();
        return name.find(folder.string()) != std::string::npos &&
               name.find("Not a directory") != std::string::npos;
    });
    EXPECT_TRUE(body) << "the notice names the file and the reason\n" << describeTree(tavren.pid());
    Accessible close =
        waitForNamed(tavren.pid(), {ATSPI_ROLE_PUSH_BUTTON}, text("button.close"), kUiLimit);
    ASSERT_TRUE(close);
    EXPECT_TRUE(close.act());
    EXPECT_TRUE(pumpUntil(
        [&] { return !waitForNamed(tavren.pid(), {}, text("settingsSaveProblem.title"), {}); },
        kUiLimit))
        << "the notice closes";

    EXPECT_TRUE(quitsCleanly(tavren));
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
