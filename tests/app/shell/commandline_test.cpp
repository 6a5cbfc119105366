#include "app/shell/commandline.h"

#include "core/l10n.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavren {
namespace {

TEST(CommandLineTest, HelpAndVersionAreAnsweredAndEverythingElseRuns) {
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
        {{"--", "--help"}, R::run},
        {{"--helpful"}, R::run},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& argument : c.arguments)
            joined += argument + " ";
        SCOPED_TRACE(joined);
        EXPECT_EQ(commandLineRequest(c.arguments), c.expected);
    }
}

TEST(CommandLineTest, HelpNamesBothOptionsInEveryLanguage) {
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
        EXPECT_EQ(help.back(), '\n');
    }
    L10n::setLanguage(AppLanguage::system);
}

TEST(CommandLineTest, VersionLine) {
    EXPECT_EQ(commandLineVersion("1.2.3"), "Tavren 1.2.3\n");
    EXPECT_EQ(commandLineVersion(""), "Tavren unknown\n");
}

} // namespace
} // namespace tavren
