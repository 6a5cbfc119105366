#pragma once

#include "core/result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace tavren {

// Where Tavren keeps things, following the XDG base directories. Folders are created on demand
// with mode 0700; files holding user data are written 0600.
struct Paths {
    // $XDG_DATA_HOME/Tavren, default ~/.local/share/Tavren. Not created here.
    static std::filesystem::path dataDir();
    // $XDG_CONFIG_HOME/Tavren, default ~/.config/Tavren. Not created here.
    static std::filesystem::path configDir();
    // $XDG_CONFIG_HOME itself (the autostart folder lives below it).
    static std::filesystem::path xdgConfigHome();
    // The user's own runtime folder, the same for every process of the user:
    // $XDG_RUNTIME_DIR/Tavren, else <temp>/Tavren-<uid>. A folder that is a link, not ours or not
    // exactly 0700 is refused and logged, and the next choice tried. Empty when neither can be
    // used.
    static std::filesystem::path runtimeDir();
    // A private folder for recordings and reports: runtimeDir(), else a mkdtemp folder made once
    // per process. Empty on failure.
    static std::filesystem::path privateTempDir();
    // Read-only resources: $TAVREN_RESOURCE_DIR, else <executable>/../share/tavren, else the
    // build tree's resource folder.
    static std::filesystem::path resourcesDir();

    // Creates `dir` and its parents; the last component gets mode 0700. An existing folder that
    // we own loses its group and other bits; its owner bits stay (a read-only folder stays so).
    static Status ensurePrivateDir(const std::filesystem::path& dir);
    // Creates `dir` (its parent must exist) 0700, or accepts an existing one only when it is a
    // real folder owned by this user with mode 0700. Error codes: "notAFolder", "notOurs",
    // "notPrivate", "createFolderFailed".
    static Status ensureOwnPrivateDir(const std::filesystem::path& dir);
};

// Replaces `path` with `data` in one step: a temporary file in the same folder, flushed and
// renamed over the target, mode `mode`. When `path` is a symbolic link, its final target is
// replaced and the link kept. Anything but a regular file at the target is refused. On failure the
// old file is untouched.
// `path` with its chain of symbolic links followed (to a target that may not exist yet).
Result<std::filesystem::path> resolveFileLinks(const std::filesystem::path& path);
Status writeFileAtomically(const std::filesystem::path& path, std::string_view data,
                           unsigned mode = 0600);
// Reads a whole regular file (following links); an error when it is missing, unreadable or not
// a regular file ("notRegularFile": a FIFO, a device, a folder), without blocking on a FIFO.
Result<std::string> readWholeFile(const std::filesystem::path& path);

} // namespace tavren
