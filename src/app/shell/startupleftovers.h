#pragma once

#include <filesystem>

namespace tavren {

// Removes what earlier processes left in the private runtime folder: recordings ("Tavren-*.wav")
// of a process killed mid-recording or mid-transcription, and diagnostic reports attached to
// earlier e-mails. Call only as the single instance's primary, before the first recording: no
// other Tavren can then be writing there, so every such file belongs to a process that has
// ended. Only regular files (and links, not their targets) go. Returns how many were removed.
int removeStartupLeftovers(const std::filesystem::path& privateFolder);

// Removes only the recordings ("Tavren-*.wav") in the private folder; how many went. Logs nothing.
int removeRecordings(const std::filesystem::path& privateFolder);

} // namespace tavren
