#include "app/shell/commandline.h"

#include "core/l10n.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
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
        EXPECT_NE(help.find("tavren [--verbose] [--help | --version | URL]"), std::string::npos);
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

// The usage line is the first place a reader looks: it names each long option that the lines
// below it describe.
TEST(CommandLineTest, TheUsageLineNamesEveryDescribedOption) {
    for (AppLanguage language : allAppLanguages()) {
        if (language == AppLanguage::system)
            continue;
        SCOPED_TRACE(std::string(rawValue(language)));
        L10n::setLanguage(language);
        const std::string help = commandLineHelp();
        const std::string usage = help.substr(0, help.find('\n'));
        std::vector<std::string> described;
        std::istringstream lines(help);
        for (std::string line; std::getline(lines, line);) {
            // "  -h, --help     show ...": the option names, then two spaces and the text.
            const std::size_t first = line.find_first_not_of(' ');
            if (first == std::string::npos || first < 2 || line[first] != '-')
                continue;
            std::istringstream names(line.substr(first, line.find("  ", first) - first));
            for (std::string name; std::getline(names >> std::ws, name, ' ');) {
                if (name.ends_with(','))
                    name.pop_back();
                if (name.starts_with("--"))
                    described.push_back(name);
            }
        }
        EXPECT_EQ(described.size(), 3u) << help;
        for (const std::string& option : described)
            EXPECT_NE(usage.find(option), std::string::npos) << option << " in " << usage;
    }
    L10n::setLanguage(AppLanguage::system);
}

TEST(CommandLineTest, VersionLine) {
    EXPECT_EQ(commandLineVersion("1.2.3"), "Tavren 1.2.3\n");
    EXPECT_EQ(commandLineVersion(""), "Tavren unknown\n");
}

} // namespace
} // namespace tavren
