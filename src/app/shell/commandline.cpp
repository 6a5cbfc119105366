#include "app/shell/commandline.h"

#include "core/l10n.h"

#include <algorithm>
#include <array>

namespace tavren {

namespace {

// Qt's own options (QGuiApplication, QApplication and the X11 plugin), which Qt takes out of the
// arguments itself, with one dash or two. Those that take the next argument as their value:
constexpr std::array<std::string_view, 16> kQtOptionsWithValue = {"platform",
                                                                  "platformpluginpath",
                                                                  "platformtheme",
                                                                  "plugin",
                                                                  "qwindowgeometry",
                                                                  "geometry",
                                                                  "qwindowtitle",
                                                                  "title",
                                                                  "qwindowicon",
                                                                  "icon",
                                                                  "session",
                                                                  "display",
                                                                  "name",
                                                                  "visual",
                                                                  "style",
                                                                  "stylesheet"};
constexpr std::array<std::string_view, 6> kQtFlags = {"reverse", "widgetcount", "sync",
                                                      "nograb",  "dograb",      "testability"};
// Added by the app to the command line of its own restart, with the old process id.
constexpr std::string_view kRelaunchOption = "--relaunch-after-pid";

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--")
            break;
        if (argument == "--help" || argument == "-h")
            return {CommandLineRequest::help, false, {}, {}, {}};
        if (argument == "--version")
            return {CommandLineRequest::version, false, {}, {}, {}};
        if (line.request == CommandLineRequest::usageError)
            continue; // help and the version still win
        if (argument.size() < 2 || argument.front() != '-')
            continue; // a URL, or a lone "-"
        if (argument == "--verbose") {
            line.verbose = true;
            continue;
        }
        const bool takesPid = argument == kRelaunchOption;
        std::string_view name(argument);
        name.remove_prefix(name.starts_with("--") ? 2 : 1);
        const auto equals = name.find('=');
        const bool inlineValue = equals != std::string_view::npos;
        const std::string_view bare = inlineValue ? name.substr(0, equals) : name;
        if (takesPid || (contains(kQtOptionsWithValue, bare) && !inlineValue)) {
            if (i + 1 >= arguments.size()) {
                line.request = CommandLineRequest::usageError;
                line.unknownOption = argument;
                continue;
            }
            if (bare == "display")
                line.displayName = arguments[i + 1];
            else if (bare == "platform")
                line.platform = arguments[i + 1];
            ++i;
            continue;
        }
        if ((inlineValue && (contains(kQtOptionsWithValue, bare) || bare == "qmljsdebugger")) ||
            contains(kQtFlags, name))
            continue;
        line.request = CommandLineRequest::usageError;
        line.unknownOption = argument;
    }
    return line;
}

CommandLineRequest commandLineRequest(const std::vector<std::string>& arguments) {
    return parseCommandLine(arguments).request;
}

std::string commandLineHelp() {
    std::string text = L10n::localizedString("cli.help");
    if (text.empty() || text.back() != '\n')
        text += '\n';
    text += L10n::localizedString("cli.verboseOption");
    if (text.back() != '\n')
        text += '\n';
    return text;
}

std::string commandLineUsageError(std::string_view option) {
    return "tavren: " + L10n::formattedString("cli.unknownOption", {std::string(option)}) + "\n\n" +
           commandLineHelp();
}

std::string commandLineNoDisplay(std::string_view displayName) {
    return "tavren: " + L10n::formattedString("cli.noDisplay", {std::string(displayName)}) + "\n";
}

std::string commandLineVersion(std::string_view version) {
    return "Tavren " + std::string(version.empty() ? "unknown" : version) + "\n";
}

} // namespace tavren
