#pragma once

#include "core/result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct soxr;

namespace tavren {

// Turns captured audio into what the speech engines take, while it is captured: the channels
// averaged, resampled to 16 kHz (libsoxr, high quality), 32-bit float. The conversion is the one
// WavReader::toSpeechSamples applies to a finished file (non-finite samples read as silence), so
// that the end of a recording leaves only the resampler's short tail to do. One feeder at a time.
class SpeechResampler {
public:
    static constexpr std::uint32_t kSpeechSampleRate = 16000;

    // An "AudioFileError" when the rate or the channel count is 0 or libsoxr refuses the rate.
    static Result<std::unique_ptr<SpeechResampler>> create(std::uint32_t inputRate,
                                                           std::uint32_t channels);
    ~SpeechResampler();
    SpeechResampler(const SpeechResampler&) = delete;
    SpeechResampler& operator=(const SpeechResampler&) = delete;

    // Takes whole interleaved frames; never blocks and allocates only a block now and then.
    void append(const float* interleaved, std::size_t frames);
    // The resampler's tail, then every sample in one vector. Later appends are ignored.
    std::vector<float> finish();

private:
    SpeechResampler(soxr* resampler, std::uint32_t channels, double ratio);
    // Room for at least `wanted` samples at the end of the last block.
    std::vector<float>& blockWithRoom(std::size_t wanted);
    void resample(const float* mono, std::size_t frames);

    soxr* m_soxr; // none at 16 kHz: the samples are taken as they are
    std::uint32_t m_channels;
    double m_ratio; // output samples per input frame
    bool m_finished = false;
    std::vector<float> m_mono;
    // Blocks rather than one growing vector: a long recording never copies what it holds on the
    // capture thread.
    std::vector<std::vector<float>> m_blocks;
};

} // namespace tavren
