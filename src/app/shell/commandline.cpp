#include "app/shell/commandline.h"

#include "core/l10n.h"

namespace tavren {

CommandLineRequest commandLineRequest(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--")
            break;
        if (argument == "--help" || argument == "-h")
            return CommandLineRequest::help;
        if (argument == "--version")
            return CommandLineRequest::version;
    }
    return CommandLineRequest::run;
}

std::string commandLineHelp() {
    std::string text = L10n::localizedString("cli.help");
    if (text.empty() || text.back() != '\n')
        text += '\n';
    return text;
}

std::string commandLineVersion(std::string_view version) {
    return "Tavren " + std::string(version.empty() ? "unknown" : version) + "\n";
}

} // namespace tavren
