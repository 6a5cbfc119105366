#pragma once

#include "core/result.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tavren {

// What tells one file from another at the same path: a copy renamed into place has another
// inode; one written over the old has another size or contents time; a permission change moves
// the status time.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};
// None when the path is not a regular file that can be looked at.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& file);

// Structural checks of ggml model files, run before a file reaches whisper.cpp: its loaders
// abort the process on some damaged files (a truncated header, the other engine's file),
// silently accept others (a file missing its tail) and refuse the rest only when a dictation
// needs the model. A file passes when its loader would load it whole: header values in the
// ranges the engine handles, and every tensor the header implies stored once, under its name,
// in its shape, with as many data bytes as ggml's type and block sizes give, inside the file;
// what follows the last tensor is shorter than a tensor record's header (which the loaders
// read as the end). The check reads headers only and skips over tensor data. On failure: a
// "SpeechModelError" with code "damagedModel" (or "modelMissing" when the file cannot be
// opened).
Status checkWhisperModelFile(const std::filesystem::path& file);
Status checkParakeetModelFile(const std::filesystem::path& file);

// Whether a model file is there and is a whole model of its engine.
enum class ModelFileCondition {
    missing,
    damaged,
    // There, but its permissions do not let Tavren read it.
    unreadable,
    // Failing the check while its size or time still changes between two looks: a copy in
    // progress. Only the model library, which looks twice, reports it.
    beingWritten,
    usable,
};

// The check asked whenever the application wants to know whether a model is there (the models
// page, the start of a dictation): the same walk as the full check above, over the headers of
// every tensor with seeks over their data (a few milliseconds, no weights read), so that a cut,
// header-only or foreign file is refused before a dictation records anything. Not a regular
// file: missing; a read refused for its permissions: unreadable; failing the walk: damaged.
// Logs nothing: it runs on every look at the models.
ModelFileCondition whisperModelFileCondition(const std::filesystem::path& file);
ModelFileCondition parakeetModelFileCondition(const std::filesystem::path& file);

} // namespace tavren
