#pragma once

#include "core/settingsenums.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavren::test {

// A WAV file image. `format` 1 (PCM, 16-bit) or 3 (float, 32-bit); `dataSize` overrides the
// data chunk's size field (0 and 0xFFFFFFFF are what interrupted writers leave).
struct WavSpec {
    int sampleRate = 16000;
    int channels = 1;
    int format = 3;
    bool extensible = false;
    std::optional<std::uint32_t> dataSize;
};
std::vector<std::uint8_t> makeWav(const WavSpec& spec, const std::vector<float>& interleaved);
void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// A sine tone of `seconds` at `rate`, interleaved over `channels`.
std::vector<float> tone(double seconds, int rate, int channels, double frequency = 440.0);

// Speech from espeak-ng (22.05 kHz 16-bit mono) written to `path`; false when it fails.
bool speak(const std::string& text, const std::filesystem::path& path);

// The generated test models (paths compiled in by CMake); the Whisper one decodes end-of-text
// at once and so always answers with empty text, quickly.
std::filesystem::path whisperTestModel();
std::filesystem::path parakeetTestModel();
// One of the further generated Whisper models by name (tests/support/models/CMakeLists.txt):
// "one-word-f16" says "benchmark" to anything, "one-word-q4_0" is its q4_0 conversion...
std::filesystem::path whisperTestFixture(const std::string& name);
// The generated test model of `kind`, whole: a file of these passes the model check (it counts
// as installed).
std::vector<std::uint8_t> modelFileBytes(DictationModelKind kind);
// Its first bytes only (the header without its tensors): a file of these is damaged.
std::vector<std::uint8_t> modelFileHead(DictationModelKind kind);

// Sets an environment variable for the life of the object and restores it afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// A temporary data folder and resource folder, pointed to by XDG_DATA_HOME and
// TAVREN_RESOURCE_DIR, with helpers that lay out model folders in them.
class ModelTree {
public:
    ModelTree();
    ~ModelTree();

    std::filesystem::path root() const { return m_root; }
    std::filesystem::path dataModels() const;     // <data>/Tavren/Models
    std::filesystem::path resourceModels() const; // <resources>/Models

    // Shipped Whisper folder holding `model` (the generated test model when none).
    void shipWhisper(const std::optional<std::filesystem::path>& model = std::nullopt);
    // A Parakeet folder `name` under the downloaded (or shipped) Parakeet folder, holding
    // `model` (the generated test model when none).
    std::filesystem::path
    addParakeet(const std::string& name, bool shipped = false,
                const std::optional<std::filesystem::path>& model = std::nullopt);

private:
    std::filesystem::path m_root;
    ScopedEnv m_data;
    ScopedEnv m_resources;
};

} // namespace tavren::test
