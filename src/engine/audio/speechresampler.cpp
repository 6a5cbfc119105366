#include "engine/audio/speechresampler.h"

#include "core/l10n.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace tavren {

namespace {

// Ten seconds of speech samples a block.
constexpr std::size_t kBlockSamples = 10 * SpeechResampler::kSpeechSampleRate;

} // namespace

Result<std::unique_ptr<SpeechResampler>> SpeechResampler::create(std::uint32_t inputRate,
                                                                 std::uint32_t channels) {
    const auto refused = [] {
        return Error::make("AudioFileError", "unsupportedFormat",
                           L10n::localizedString("audioFile.unsupportedFormat"));
    };
    if (inputRate == 0 || channels == 0)
        return refused();
    soxr_t resampler = nullptr;
    if (inputRate != kSpeechSampleRate) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        resampler = soxr_create(inputRate, kSpeechSampleRate, 1, &error, &io, &quality, nullptr);
        if (error != nullptr || resampler == nullptr) {
            soxr_delete(resampler);
            return refused();
        }
    }
    return std::unique_ptr<SpeechResampler>(
        new SpeechResampler(resampler, channels, double(kSpeechSampleRate) / double(inputRate)));
}

SpeechResampler::SpeechResampler(soxr* resampler, std::uint32_t channels, double ratio)
    : m_soxr(resampler), m_channels(channels), m_ratio(ratio) {}

SpeechResampler::~SpeechResampler() {
    soxr_delete(m_soxr);
}

std::vector<float>& SpeechResampler::blockWithRoom(std::size_t wanted) {
    if (m_blocks.empty() || m_blocks.back().capacity() - m_blocks.back().size() < wanted) {
        m_blocks.emplace_back();
        m_blocks.back().reserve(std::max(kBlockSamples, wanted));
    }
    return m_blocks.back();
}

void SpeechResampler::append(const float* interleaved, std::size_t frames) {
    if (m_finished || interleaved == nullptr || frames == 0)
        return;
    m_mono.resize(frames);
    const std::size_t channels = m_channels;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        float sum = 0.0f;
        for (std::size_t c = 0; c < channels; ++c) {
            const float v = interleaved[frame * channels + c];
            sum += std::isfinite(v) ? v : 0.0f;
        }
        m_mono[frame] = channels > 1 ? sum / static_cast<float>(channels) : sum;
    }
    resample(m_mono.data(), frames);
}

void SpeechResampler::resample(const float* mono, std::size_t frames) {
    if (m_soxr == nullptr) {
        std::vector<float>& block = blockWithRoom(frames);
        block.insert(block.end(), mono, mono + frames);
        return;
    }
    // Each call takes all the input there is room for; the output of a call is at most about
    // the input's length times the ratio, plus what the resampler held back.
    std::size_t taken = 0;
    do {
        // Room for what this call may produce, not the whole block: resizing fills it.
        const std::size_t expected =
            mono == nullptr ? 4096
                            : static_cast<std::size_t>(double(frames - taken) * m_ratio) + 256;
        std::vector<float>& block = blockWithRoom(std::min<std::size_t>(expected, 4096));
        const std::size_t used = block.size();
        const std::size_t room = std::min(block.capacity() - used, expected);
        block.resize(used + room);
        std::size_t consumed = 0;
        std::size_t produced = 0;
        const soxr_error_t error = soxr_process(m_soxr, mono == nullptr ? nullptr : mono + taken,
                                                mono == nullptr ? 0 : frames - taken, &consumed,
                                                block.data() + used, room, &produced);
        block.resize(used + produced);
        taken += consumed;
        if (error != nullptr)
            return;
        // Flushing: done once the tail is out. Feeding: done once all input is taken and the
        // output had room to spare.
        if (mono == nullptr ? produced == 0 : (taken >= frames && produced < room))
            return;
        if (mono != nullptr && consumed == 0 && produced == 0)
            return;
    } while (true);
}

std::vector<float> SpeechResampler::finish() {
    if (!m_finished && m_soxr != nullptr)
        resample(nullptr, 0);
    m_finished = true;
    std::size_t total = 0;
    for (const auto& block : m_blocks)
        total += block.size();
    if (m_blocks.size() == 1) {
        std::vector<float> only = std::move(m_blocks.front());
        m_blocks.clear();
        return only;
    }
    std::vector<float> samples;
    samples.reserve(total);
    for (const auto& block : m_blocks)
        samples.insert(samples.end(), block.begin(), block.end());
    m_blocks.clear();
    return samples;
}

} // namespace tavren
