#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace tavren {

// What the kernel tells of a process that tells one program from another, read from
// /proc/<pid>.
struct ProcessIdentity {
    std::uint32_t user = 0;
    // The file name of the executable the process runs, without its folder (wine64-preloader).
    std::string executable;
    // The name the process gives itself (/proc/<pid>/comm): Wine names each process after the
    // Windows program it runs (explorer.exe).
    std::string name;
    // For a process of Wine's loader: its prefix folder (WINEPREFIX, else ~/.wine) as device
    // and inode. One wineserver serves each prefix of a user: that is one Wine session.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> winePrefix;

    bool operator==(const ProcessIdentity&) const = default;
};

// Reads it; nothing where the process cannot be looked at (gone, another user's). `procRoot`
// stands for /proc (a test's own tree).
[[nodiscard]] std::optional<ProcessIdentity>
readProcessIdentity(std::int64_t process, const std::filesystem::path& procRoot = "/proc");

// Whether a process runs under Wine's loader (wine, wine64, or either's preloader).
[[nodiscard]] bool runsUnderWine(const ProcessIdentity& process);

// Whether `reader` reads the clipboard for `target`'s windows. Only Wine does that: its desktop
// process (explorer.exe) serves the clipboard of every Windows program of its Wine session,
// whichever loader each runs under (a 32-bit program under the 32-bit loader, wine or
// wine-preloader, the desktop process under the 64-bit one). Another process that merely runs
// the same executable or interpreter as the target (python3, java, node, a system electron) is
// another program.
[[nodiscard]] bool servesClipboardFor(const ProcessIdentity& reader, const ProcessIdentity& target);

// The same for two processes, looked at in /proc: the reader only where the target runs under
// Wine. False where either cannot be looked at.
[[nodiscard]] bool servesClipboardFor(std::int64_t reader, std::int64_t target,
                                      const std::filesystem::path& procRoot = "/proc");

} // namespace tavren
