#pragma once

#include "core/result.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace tavren {

// Audio decoded from a WAV file: interleaved samples in -1...1.
struct WavAudio {
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> interleaved;

    std::size_t frameCount() const {
        return channels > 0 ? interleaved.size() / static_cast<std::size_t>(channels) : 0;
    }
    bool operator==(const WavAudio&) const = default;
};

// Reads recordings as the recorder writes them, and tolerates what an interrupted writer
// leaves behind: a data chunk whose size is 0, 0xFFFFFFFF or larger than the file is taken to
// run to the end of the file, and a partial last frame is dropped. Accepts 16-bit integer PCM
// and 32-bit float, plain or in the extensible format, at any rate and channel count.
class WavReader {
public:
    static constexpr int kSpeechSampleRate = 16000;

    // An "AudioFileError" (with a description that names no path) when the file cannot be read
    // or is not a WAV file of a supported format.
    static Result<WavAudio> read(const std::filesystem::path& file);
    static Result<WavAudio> parse(std::span<const std::uint8_t> bytes);

    // The average of the channels, resampled to 16 kHz (libsoxr, high quality). An error only
    // when the resampler refuses the rate.
    static Result<std::vector<float>> toSpeechSamples(const WavAudio& audio);

    // read() followed by toSpeechSamples().
    static Result<std::vector<float>> readSpeechSamples(const std::filesystem::path& file);
};

} // namespace tavren
