#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavren {

// What a start's arguments ask for before anything else runs. Help and the version are answered
// at once, as every command-line program answers them: without a display, the running instance
// or the speech engines. Anything else (a "tavren:" URL, Qt's own options) starts the app.
enum class CommandLineRequest { run, help, version };

// `arguments` without the program name. The first of "--help", "-h" and "--version" wins;
// nothing after "--" is an option.
CommandLineRequest commandLineRequest(const std::vector<std::string>& arguments);

// The usage text in the interface language, ending in a line feed.
std::string commandLineHelp();
// "Tavren <version>" and a line feed; "unknown" for an empty version.
std::string commandLineVersion(std::string_view version);

} // namespace tavren
