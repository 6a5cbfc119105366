#include "app/shell/commandline.h"

#include "core/l10n.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tavren {
namespace {

TEST(CommandLineTest, HelpVersionAndWrongOptionsAreAnsweredAndTheRestRuns) {
    using R = CommandLineRequest;
    struct Case {
        std::vector<std::string> arguments;
        CommandLineRequest expected;
    };
    const Case cases[] = {
        {{}, R::run},
        {{"--help"}, R::help},
        {{"-h"}, R::help},
        {{"--version"}, R::version},
        {{"--version", "--help"}, R::version},
        {{"tavren://auth/callback?code=x", "--help"}, R::help},
        {{"tavren://auth/callback?code=x"}, R::run},
        {{"-platform", "xcb"}, R::run},
        {{"--platform", "xcb", "-style=fusion", "-reverse"}, R::run},
        {{"-display", ":3", "-session", "1a2b"}, R::run},
        {{"--relaunch-after-pid", "4242"}, R::run},
        {{"--verbose"}, R::run},
        {{"--", "--help"}, R::run},
        {{"--", "--bogus"}, R::run},
        {{"--helpful"}, R::usageError},
        {{"--bogus"}, R::usageError},
        {{"-x"}, R::usageError},
        {{"--verbose=yes"}, R::usageError},
        {{"-display"}, R::usageError},
        {{"--bogus", "--help"}, R::help},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& argument : c.arguments)
            joined += argument + " ";
        SCOPED_TRACE(joined);
        EXPECT_EQ(commandLineRequest(c.arguments), c.expected);
    }
}

TEST(CommandLineTest, WhatTheRunTakesFromTheLine) {
    const CommandLine quiet = parseCommandLine({"tavren://auth/callback?code=x"});
    EXPECT_FALSE(quiet.verbose);
    EXPECT_TRUE(quiet.displayName.empty());
    const CommandLine verbose =
        parseCommandLine({"--verbose", "--display", ":7", "-platform", "offscreen"});
    EXPECT_TRUE(verbose.verbose);
    EXPECT_EQ(verbose.displayName, ":7");
    EXPECT_EQ(verbose.platform, "offscreen");
    const CommandLine wrong = parseCommandLine({"--verbose", "--bogus", "--worse"});
    EXPECT_EQ(wrong.request, CommandLineRequest::usageError);
    EXPECT_EQ(wrong.unknownOption, "--bogus");
}

TEST(CommandLineTest, HelpNamesEveryOptionInEveryLanguage) {
    for (AppLanguage language : allAppLanguages()) {
        if (language == AppLanguage::system)
            continue;
        SCOPED_TRACE(std::string(rawValue(language)));
        L10n::setLanguage(language);
        const std::string help = commandLineHelp();
        EXPECT_NE(help, "cli.help");
        EXPECT_NE(help.find("tavren [--help | --version | URL]"), std::string::npos);
        EXPECT_NE(help.find("-h, --help"), std::string::npos);
        EXPECT_NE(help.find("--version"), std::string::npos);
        EXPECT_NE(help.find("      --verbose  "), std::string::npos);
        EXPECT_EQ(help.back(), '\n');
        const std::string error = commandLineUsageError("--bogus");
        EXPECT_TRUE(error.starts_with("tavren: ")) << error;
        EXPECT_NE(error.find("--bogus"), std::string::npos);
        EXPECT_TRUE(error.ends_with(help));
        const std::string noDisplay = commandLineNoDisplay(":9");
        EXPECT_NE(noDisplay.find("DISPLAY=:9"), std::string::npos) << noDisplay;
        EXPECT_EQ(std::count(noDisplay.begin(), noDisplay.end(), '\n'), 1) << "one line";
    }
    L10n::setLanguage(AppLanguage::system);
}

TEST(CommandLineTest, VersionLine) {
    EXPECT_EQ(commandLineVersion("1.2.3"), "Tavren 1.2.3\n");
    EXPECT_EQ(commandLineVersion(""), "Tavren unknown\n");
}

} // namespace
} // namespace tavren
