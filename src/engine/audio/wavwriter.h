#pragma once

#include "core/result.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace tavren {

// Streams interleaved 32-bit float samples into a WAV file. The header is written first with
// zero sizes (which readers take as "to the end of the file", so an interrupted recording stays
// readable) and patched by finish(). The RIFF sizes are 32-bit: the writer never accepts more
// data than they can describe.
class WavWriter {
public:
    // Largest data chunk whose RIFF size (36 + data) still fits 32 bits.
    static constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

    // Creates a new file (never replaces one) with mode 0600. An "AudioFileError" when the file
    // exists or cannot be created.
    static Result<std::unique_ptr<WavWriter>>
    create(const std::filesystem::path& path, std::uint32_t sampleRate, std::uint32_t channels);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Appends whole frames. An error, with nothing counted, when the write fails or the frames
    // would pass maxFrames().
    Status append(const float* interleaved, std::size_t frames);
    // Patches the sizes and closes the file. Further appends fail. Safe to call twice.
    Status finish();

    std::uint64_t framesWritten() const { return m_frames; }
    std::uint64_t maxFrames() const { return kMaxDataBytes / (std::uint64_t(m_channels) * 4); }
    std::uint32_t sampleRate() const { return m_sampleRate; }
    std::uint32_t channels() const { return m_channels; }

private:
    WavWriter(int fd, std::uint32_t sampleRate, std::uint32_t channels)
        : m_fd(fd), m_sampleRate(sampleRate), m_channels(channels) {}
    int m_fd;
    std::uint32_t m_sampleRate;
    std::uint32_t m_channels;
    std::uint64_t m_frames = 0;
};

} // namespace tavren
