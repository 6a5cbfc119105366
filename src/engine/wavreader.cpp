#include "engine/wavreader.h"

#include "core/l10n.h"

#include <soxr.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

namespace tavren {

namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr int kMaxChannels = 64;
constexpr int kMinSampleRate = 1000;
constexpr int kMaxSampleRate = 768000;
// A recording of several hours is still far below this; it keeps a corrupt header from
// making us allocate without bound.
constexpr std::uint64_t kMaxFileBytes = 4ull << 30;

Error unreadable() {
    return Error::make("AudioFileError", "unreadable",
                       L10n::localizedString("audioFile.unreadable"));
}

Error unsupported() {
    return Error::make("AudioFileError", "unsupportedFormat",
                       L10n::localizedString("audioFile.unsupportedFormat"));
}

std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) |
           (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

bool tagIs(std::span<const std::uint8_t> b, std::size_t at, const char* tag) {
    return std::memcmp(b.data() + at, tag, 4) == 0;
}

struct Format {
    std::uint16_t encoding = 0;
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
};

} // namespace

Result<WavAudio> WavReader::read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return unreadable();
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::streamoff>(in.tellg());
    if (size < 0 || static_cast<std::uint64_t>(size) > kMaxFileBytes)
        return unreadable();
    in.seekg(0);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size))
        return unreadable();
    return parse(bytes);
}

Result<WavAudio> WavReader::parse(std::span<const std::uint8_t> b) {
    if (b.size() < 12 || !tagIs(b, 0, "RIFF") || !tagIs(b, 8, "WAVE"))
        return unsupported();

    std::optional<Format> format;
    std::size_t pos = 12;
    while (pos + 8 <= b.size()) {
        const std::uint32_t chunkSize = u32(b, pos + 4);
        const std::size_t body = pos + 8;
        const std::size_t available = b.size() - body;
        if (tagIs(b, pos, "fmt ")) {
            if (chunkSize < 16 || available < 16)
                return unsupported();
            Format f;
            f.encoding = u16(b, body);
            f.channels = u16(b, body + 2);
            f.sampleRate =
                static_cast<int>(std::min<std::uint32_t>(u32(b, body + 4), kMaxSampleRate + 1));
            f.bitsPerSample = u16(b, body + 14);
            if (f.encoding == kFormatExtensible) {
                // The sub-format GUID starts with the plain format code.
                if (chunkSize < 40 || available < 40)
                    return unsupported();
                f.encoding = u16(b, body + 24);
            }
            format = f;
        } else if (tagIs(b, pos, "data")) {
            if (!format)
                return unsupported();
            const Format& f = *format;
            const bool pcm16 = f.encoding == kFormatPcm && f.bitsPerSample == 16;
            const bool float32 = f.encoding == kFormatFloat && f.bitsPerSample == 32;
            if ((!pcm16 && !float32) || f.channels < 1 || f.channels > kMaxChannels ||
                f.sampleRate < kMinSampleRate || f.sampleRate > kMaxSampleRate)
                return unsupported();
            // A writer that never finished leaves 0 or 0xFFFFFFFF here; a cut file leaves a
            // size larger than what is there. Either way the samples run to the end of file.
            std::size_t dataBytes = chunkSize;
            if (chunkSize == 0 || chunkSize == 0xFFFFFFFFu || chunkSize > available)
                dataBytes = available;
            const std::size_t bytesPerSample = static_cast<std::size_t>(f.bitsPerSample / 8);
            const std::size_t frameBytes = bytesPerSample * static_cast<std::size_t>(f.channels);
            const std::size_t frames = dataBytes / frameBytes;

            WavAudio audio;
            audio.sampleRate = f.sampleRate;
            audio.channels = f.channels;
            audio.interleaved.resize(frames * static_cast<std::size_t>(f.channels));
            const std::uint8_t* src = b.data() + body;
            for (std::size_t i = 0; i < audio.interleaved.size(); ++i) {
                if (pcm16) {
                    const auto v = static_cast<std::int16_t>(u16(b, body + i * 2));
                    audio.interleaved[i] = static_cast<float>(v) / 32768.0f;
                } else {
                    float v;
                    std::memcpy(&v, src + i * 4, 4);
                    // A NaN would poison the whole mel spectrogram.
                    audio.interleaved[i] = std::isfinite(v) ? v : 0.0f;
                }
            }
            return audio;
        }
        // Chunks are padded to an even size.
        const std::uint64_t next = static_cast<std::uint64_t>(body) + chunkSize + (chunkSize & 1u);
        if (next > b.size())
            break;
        pos = static_cast<std::size_t>(next);
    }
    return format ? unreadable() : unsupported();
}

Result<std::vector<float>> WavReader::toSpeechSamples(const WavAudio& audio) {
    const std::size_t frames = audio.frameCount();
    std::vector<float> mono(frames);
    const auto channels = static_cast<std::size_t>(std::max(audio.channels, 1));
    for (std::size_t i = 0; i < frames; ++i) {
        float sum = 0.0f;
        for (std::size_t c = 0; c < channels; ++c)
            sum += audio.interleaved[i * channels + c];
        mono[i] = sum / static_cast<float>(channels);
    }
    if (audio.sampleRate == kSpeechSampleRate || frames == 0)
        return mono;

    const double ratio = static_cast<double>(kSpeechSampleRate) / audio.sampleRate;
    std::vector<float> out(static_cast<std::size_t>(std::ceil(frames * ratio)) + 16);
    std::size_t produced = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_error_t error =
        soxr_oneshot(audio.sampleRate, kSpeechSampleRate, 1, mono.data(), frames, nullptr,
                     out.data(), out.size(), &produced, &io, &quality, nullptr);
    if (error != nullptr)
        return unsupported();
    out.resize(produced);
    return out;
}

Result<std::vector<float>> WavReader::readSpeechSamples(const std::filesystem::path& file) {
    auto audio = read(file);
    if (!audio)
        return audio.error();
    return toSpeechSamples(*audio);
}

} // namespace tavren
