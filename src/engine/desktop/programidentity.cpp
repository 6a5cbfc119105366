#include "engine/desktop/programidentity.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <string_view>
#include <system_error>

#include <pwd.h>
#include <sys/stat.h>

namespace tavren {
namespace {

// Wine's loader and the preloader it runs under, in its 32-bit and 64-bit builds.
constexpr std::array<std::string_view, 4> kWineLoaders = {"wine", "wine64", "wine-preloader",
                                                          "wine64-preloader"};
// Wine's desktop process, which serves the clipboard of every Windows program of its session.
constexpr std::string_view kWineDesktopProcess = "explorer.exe";
// /proc/<pid>/environ of a process that has set a huge environment is read no further.
constexpr std::size_t kMaxEnvironmentBytes = 1 << 20;

std::string readFile(const std::filesystem::path& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::string data;
    data.resize(limit);
    in.read(data.data(), static_cast<std::streamsize>(limit));
    data.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return data;
}

// The value of `name` in a NUL-separated environment block; nothing where it is not set.
std::optional<std::string> environmentValue(std::string_view block, std::string_view name) {
    while (!block.empty()) {
        const auto end = block.find('\0');
        const std::string_view entry = block.substr(0, end);
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
            return std::string(entry.substr(name.size() + 1));
        if (end == std::string_view::npos)
            break;
        block.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::optional<std::string> homeOfUser(std::uint32_t user) {
    std::array<char, 4096> buffer{};
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir)
        return std::nullopt;
    return std::string(found->pw_dir);
}

// The prefix a Wine process uses, as Wine itself finds it: WINEPREFIX, else ~/.wine.
std::optional<std::pair<std::uint64_t, std::uint64_t>>
winePrefixOf(const std::filesystem::path& processDir, std::uint32_t user) {
    const std::string environment = readFile(processDir / "environ", kMaxEnvironmentBytes);
    std::optional<std::string> prefix = environmentValue(environment, "WINEPREFIX");
    if (!prefix || prefix->empty()) {
        auto home = environmentValue(environment, "HOME");
        if (!home || home->empty())
            home = homeOfUser(user);
        if (!home)
            return std::nullopt;
        prefix = *home + "/.wine";
    }
    // Wine refuses a prefix that is not an absolute path.
    if (!prefix->starts_with('/'))
        return std::nullopt;
    struct stat info {};
    if (::stat(prefix->c_str(), &info) != 0)
        return std::nullopt;
    return std::pair<std::uint64_t, std::uint64_t>{info.st_dev, info.st_ino};
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

std::optional<ProcessIdentity> readProcessIdentity(std::int64_t process,
                                                   const std::filesystem::path& procRoot) {
    if (process <= 0)
        return std::nullopt;
    const std::filesystem::path dir = procRoot / std::to_string(process);
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0)
        return std::nullopt;
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink(dir / "exe", error);
    if (error)
        return std::nullopt; // gone, or another user's
    ProcessIdentity identity;
    identity.user = info.st_uid;
    identity.executable = executable.filename().string();
    // The kernel names a file replaced since the process started "<path> (deleted)".
    if (identity.executable.ends_with(" (deleted)"))
        identity.executable.resize(identity.executable.size() -
                                   std::string_view(" (deleted)").size());
    identity.name = readFile(dir / "comm", 64);
    while (!identity.name.empty() && (identity.name.back() == '\n' || identity.name.back() == '\0'))
        identity.name.pop_back();
    if (runsUnderWine(identity))
        identity.winePrefix = winePrefixOf(dir, identity.user);
    return identity;
}

bool runsUnderWine(const ProcessIdentity& process) {
    return std::find(kWineLoaders.begin(), kWineLoaders.end(), process.executable) !=
           kWineLoaders.end();
}

bool servesClipboardFor(const ProcessIdentity& reader, const ProcessIdentity& target) {
    return runsUnderWine(reader) && runsUnderWine(target) &&
           equalsIgnoringCase(reader.name, kWineDesktopProcess) && reader.user == target.user &&
           reader.winePrefix && reader.winePrefix == target.winePrefix;
}

bool servesClipboardFor(std::int64_t reader, std::int64_t target,
                        const std::filesystem::path& procRoot) {
    // Most targets are no Windows program: their readers need no look at all.
    const auto targetIdentity = readProcessIdentity(target, procRoot);
    if (!targetIdentity || !runsUnderWine(*targetIdentity))
        return false;
    const auto readerIdentity = readProcessIdentity(reader, procRoot);
    return readerIdentity && servesClipboardFor(*readerIdentity, *targetIdentity);
}

} // namespace tavren
