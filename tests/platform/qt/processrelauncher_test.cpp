#include "core/l10ntable.h"
#include "core/paths.h"
#include "platform/qt/processrelauncher.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace tavren {
namespace {

namespace fs = std::filesystem;

TEST(ProcessRelauncherTest, TheWaitArgumentCarriesOnlyAPlainPid) {
    EXPECT_EQ(ProcessRelauncher::arguments(1234), (QStringList{"--relaunch-after-pid", "1234"}));
    const std::vector<std::pair<QStringList, std::optional<std::int64_t>>> cases = {
        {{"--relaunch-after-pid", "1234"}, 1234},
        {{"-platform", "xcb", "--relaunch-after-pid", "77"}, 77},
        {{}, std::nullopt},
        {{"--relaunch-after-pid"}, std::nullopt},
        {{"--relaunch-after-pid", ""}, std::nullopt},
        {{"--relaunch-after-pid", "0"}, std::nullopt},
        {{"--relaunch-after-pid", "-5"}, std::nullopt},
        {{"--relaunch-after-pid", "12a"}, std::nullopt},
        {{"--relaunch-after-pid", " 12"}, std::nullopt},
        {{"--relaunch-after-pid", "99999999999999999999"}, std::nullopt},
    };
    for (const auto& [arguments, pid] : cases)
        EXPECT_EQ(ProcessRelauncher::predecessorPid(arguments), pid)
            << arguments.join(' ').toStdString();
}

TEST(ProcessRelauncherTest, WaitingEndsWhenThePredecessorIsGoneAndIsBounded) {
    QProcess child;
    child.start("sleep", {"30"});
    ASSERT_TRUE(child.waitForStarted());
    const auto arguments = ProcessRelauncher::arguments(child.processId());

    // A zero bound checks once: a live predecessor is still there, a gone one needs no wait.
    EXPECT_FALSE(ProcessRelauncher::waitForPredecessor(arguments, 0));

    child.kill();
    ASSERT_TRUE(child.waitForFinished()); // reaped: the pid no longer exists
    EXPECT_TRUE(ProcessRelauncher::waitForPredecessor(arguments, 0));

    EXPECT_TRUE(ProcessRelauncher::waitForPredecessor({}, 0)); // nothing asked
}

TEST(ProcessRelauncherTest, TheNewInstanceGetsTheArgumentsWithoutAShell) {
    QTemporaryDir dir;
    // A folder name the old shell script had to quote.
    const fs::path folder = fs::path(dir.path().toStdString()) / "O'Neil's $apps";
    fs::create_directories(folder);
    const fs::path program = folder / "tavren";
    const fs::path output = folder / "arguments";
    std::ofstream(program)
        << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/arguments.tmp\"\n"
           "mv \"$(dirname \"$0\")/arguments.tmp\" \"$(dirname \"$0\")/arguments\"\n";
    fs::permissions(program, fs::perms(0755));

    ProcessRelauncher relauncher(QString::fromStdString(program.string()));
    ASSERT_TRUE(relauncher.scheduleRelaunch().ok());

    // The detached program runs on its own; give it a generous bound to write.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(output) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(output));
    EXPECT_EQ(*readWholeFile(output), "--relaunch-after-pid\n" + std::to_string(::getpid()) + "\n");
    EXPECT_EQ(relauncher.processId(), ::getpid());
}

TEST(ProcessRelauncherTest, AProgramThatCannotStartIsAnError) {
    EnglishTable english;
    ProcessRelauncher relauncher("/nonexistent/tavren");
    const Status status = relauncher.scheduleRelaunch();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, "launchFailed");
    EXPECT_TRUE(
        status.error().localizedDescription.starts_with("Tavren could not be started again"));
}

} // namespace
} // namespace tavren
