#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavren {

// What a start's arguments ask for before anything else runs. Help, the version and a wrong
// option are answered at once, as every command-line program answers them: without a display,
// the running instance or the speech engines. A "tavren:" URL and Qt's own options start the app.
enum class CommandLineRequest { run, help, version, usageError };

struct CommandLine {
    CommandLineRequest request = CommandLineRequest::run;
    bool verbose = false;      // --verbose: every log line to stderr
    std::string unknownOption; // usageError: the first option not understood
    std::string displayName;   // Qt's -display option; empty: $DISPLAY
    std::string platform;      // Qt's -platform option; empty: $QT_QPA_PLATFORM
};

// `arguments` without the program name. The first of "--help", "-h" and "--version" wins over
// everything else; then an option that neither Tavren nor Qt knows (or one that lacks its value)
// is a usage error. Nothing after "--" is an option.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);
CommandLineRequest commandLineRequest(const std::vector<std::string>& arguments);

// The usage text in the interface language, ending in a line feed.
std::string commandLineHelp();
// For a wrong option: a line naming it, then the usage text.
std::string commandLineUsageError(std::string_view option);
// The one line printed when no X display can be opened; `displayName` is the one tried (empty
// when DISPLAY is not set).
std::string commandLineNoDisplay(std::string_view displayName);
// "Tavren <version>" and a line feed; "unknown" for an empty version.
std::string commandLineVersion(std::string_view version);

} // namespace tavren
