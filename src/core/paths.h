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
    // A private folder for recordings and reports: $XDG_RUNTIME_DIR/Tavren when the runtime dir
    // exists, else a mkdtemp folder made once per process. Created 0700; empty on failure.
    static std::filesystem::path privateTempDir();
    // Read-only resources: $TAVREN_RESOURCE_DIR, else <executable>/../share/tavren, else the
    // build tree's resource folder.
    static std::filesystem::path resourcesDir();

    // Creates `dir` and its parents; the last component gets mode 0700. An existing folder that
    // we own is tightened to 0700.
    static Status ensurePrivateDir(const std::filesystem::path& dir);
};

// Replaces `path` with `data` in one step: a temporary file in the same folder, flushed and
// renamed over the target, mode `mode`. On failure the old file is untouched.
Status writeFileAtomically(const std::filesystem::path& path, std::string_view data,
                           unsigned mode = 0600);
// Reads a whole file; an error when it is missing or unreadable.
Result<std::string> readWholeFile(const std::filesystem::path& path);

} // namespace tavren
