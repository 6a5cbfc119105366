#pragma once

#include "core/result.h"

#include <filesystem>

namespace tavren {

// Structural checks of ggml model files, run before a file reaches whisper.cpp: its loaders
// abort the process on some damaged files (a truncated header, the other engine's file) and
// silently accept others (a file missing its tail). A file passes when its header values are
// in the ranges the engine handles, every tensor record is well formed and lies inside the
// file, the tensor count is what the header implies and nothing follows the last tensor.
// The check reads headers only and skips over tensor data. On failure: a "SpeechModelError"
// with code "damagedModel" (or "modelMissing" when the file cannot be opened).
Status checkWhisperModelFile(const std::filesystem::path& file);
Status checkParakeetModelFile(const std::filesystem::path& file);

} // namespace tavren
