#include "platform/xdg/xdgautostart.h"

#include "core/desktopentry.h"
#include "core/l10n.h"
#include "core/paths.h"

#include <QString>

#include <system_error>
#include <unistd.h>

namespace tavren {

namespace {

constexpr std::string_view kReservedCharacters = " \t\n\"'\\><~|&;$*?#()`";

bool isValidUtf8(std::string_view text) {
    const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

Error autostartError(std::string_view code, std::string description) {
    return Error::make("LoginItemError", std::string(code), std::move(description));
}

struct EntryKeys {
    std::optional<std::string> exec;
    bool hidden = false;
    bool disabled = false;
};

EntryKeys readDesktopEntryGroup(std::string_view text) {
    EntryKeys keys;
    const auto values = desktopEntryGroupValues(text);
    if (!values)
        return keys;
    if (auto it = values->find("Exec"); it != values->end())
        keys.exec = it->second;
    if (auto it = values->find("Hidden"); it != values->end())
        keys.hidden = it->second == "true";
    if (auto it = values->find("X-GNOME-Autostart-enabled"); it != values->end())
        keys.disabled = it->second == "false";
    return keys;
}

} // namespace

XdgAutostart::XdgAutostart(std::filesystem::path entryFile, std::filesystem::path executable)
    : m_entryFile(std::move(entryFile)), m_executable(std::move(executable)) {}

std::filesystem::path XdgAutostart::defaultEntryFile() {
    return Paths::xdgConfigHome() / "autostart" / "tavren.desktop";
}

std::optional<std::string> XdgAutostart::execArgument(std::string_view argument) {
    if (!isValidUtf8(argument))
        return std::nullopt;
    for (unsigned char c : argument) {
        if (c < 0x20 || c == 0x7f)
            return std::nullopt;
    }
    const bool needsQuotes =
        argument.empty() || argument.find_first_of(kReservedCharacters) != std::string_view::npos;
    std::string quoted;
    if (needsQuotes)
        quoted.push_back('"');
    for (char c : argument) {
        if (needsQuotes && (c == '"' || c == '`' || c == '$' || c == '\\'))
            quoted.push_back('\\');
        quoted.push_back(c);
        if (c == '%')
            quoted.push_back('%');
    }
    if (needsQuotes)
        quoted.push_back('"');
    // The Exec value is also a string value, whose own rule escapes every backslash.
    std::string value;
    for (char c : quoted) {
        value.push_back(c);
        if (c == '\\')
            value.push_back('\\');
    }
    return value;
}

std::optional<std::string> XdgAutostart::execProgram(std::string_view execValue) {
    const auto arguments = splitExecArguments(execValue);
    if (!arguments || arguments->empty())
        return std::nullopt;
    // "%%" is a literal percent sign.
    const std::string& program = arguments->front();
    std::string unpercented;
    for (std::size_t i = 0; i < program.size(); ++i) {
        unpercented.push_back(program[i]);
        if (program[i] == '%' && i + 1 < program.size() && program[i + 1] == '%')
            ++i;
    }
    return unpercented;
}

std::optional<std::string> XdgAutostart::entryText(const std::filesystem::path& executable) {
    const auto exec = execArgument(executable.string());
    if (!exec)
        return std::nullopt;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tavren\n"
           "Comment=Dictation with a keyboard shortcut\n"
           "Exec=" +
           *exec +
           "\n"
           "Icon=app.tavren.Tavren\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

AutostartStatus XdgAutostart::status() const {
    std::error_code error;
    if (!std::filesystem::exists(m_entryFile, error))
        return error ? AutostartStatus::unknown : AutostartStatus::notRegistered;
    const Result<std::string> text = readWholeFile(m_entryFile);
    if (!text.ok())
        return AutostartStatus::unknown;
    const EntryKeys keys = readDesktopEntryGroup(*text);
    if (keys.hidden || keys.disabled)
        return AutostartStatus::disabledByUser;
    if (!keys.exec)
        return AutostartStatus::unknown;
    const auto program = execProgram(*keys.exec);
    if (!program || program->empty())
        return AutostartStatus::unknown;
    // A bare name is looked up on PATH by the session; only a path can be checked here.
    if (program->find('/') != std::string::npos && ::access(program->c_str(), X_OK) != 0)
        return AutostartStatus::notFound;
    return AutostartStatus::enabled;
}

Status XdgAutostart::registerEntry() {
    const auto text = entryText(m_executable);
    if (!text)
        return autostartError("unsupportedPath",
                              L10n::localizedString(l10nKey("loginItem.error.unsupportedPath")));
    std::error_code error;
    std::filesystem::create_directories(m_entryFile.parent_path(), error);
    if (error)
        return autostartError(
            "writeFailed",
            L10n::formattedString(l10nKey("loginItem.error.writeFailed"), {error.message()}));
    if (Status written = writeFileAtomically(m_entryFile, *text, 0644); !written.ok())
        return autostartError("writeFailed",
                              L10n::formattedString(l10nKey("loginItem.error.writeFailed"),
                                                    {written.error().localizedDescription}));
    return {};
}

bool XdgAutostart::startsThisProgram() const {
    const Result<std::string> text = readWholeFile(m_entryFile);
    if (!text.ok())
        return true;
    const EntryKeys keys = readDesktopEntryGroup(*text);
    const auto program = keys.exec ? execProgram(*keys.exec) : std::nullopt;
    if (!program || program->find('/') == std::string::npos)
        return true;
    std::error_code error;
    const auto resolved = [&error](const std::filesystem::path& path) {
        auto canonical = std::filesystem::weakly_canonical(path, error);
        return error ? path.lexically_normal() : canonical;
    };
    return resolved(*program) == resolved(m_executable);
}

Status XdgAutostart::unregisterEntry() {
    std::error_code error;
    std::filesystem::remove(m_entryFile, error);
    if (error)
        return autostartError(
            "removeFailed",
            L10n::formattedString(l10nKey("loginItem.error.removeFailed"), {error.message()}));
    return {};
}

} // namespace tavren
