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

// Whether a model file is there and looks like a model of its engine.
enum class ModelFileCondition { missing, damaged, usable };

// The cheap check asked whenever the application wants to know whether a model is there (the
// models page, the start of a dictation): the ggml magic, the header values and the shape of
// the mel filter table, a few dozen bytes. Not a regular file: missing; unreadable or failing
// the header: damaged. A file that passes may still fail the full check above when it loads
// (a cut tail). Logs nothing: it runs on every look at the models.
ModelFileCondition whisperModelFileCondition(const std::filesystem::path& file);
ModelFileCondition parakeetModelFileCondition(const std::filesystem::path& file);

} // namespace tavren
