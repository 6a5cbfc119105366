#include "engine/speech/wavreader.h"

#include "core/l10n.h"

#include <soxr.h>

#include <cmath>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

// With `mixToMono` the channels are averaged while decoding, so that no buffer of interleaved
// samples is made only to be mixed down.
Result<WavAudio> decode(std::span<const std::uint8_t> b, bool mixToMono) {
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

            const std::uint8_t* src = b.data() + body;
            const auto sample = [&](std::size_t i) {
                if (pcm16) {
                    const auto v = static_cast<std::int16_t>(u16(b, body + i * 2));
                    return static_cast<float>(v) / 32768.0f;
                }
                float v;
                std::memcpy(&v, src + i * 4, 4);
                // A NaN would poison the whole mel spectrogram.
                return std::isfinite(v) ? v : 0.0f;
            };
            WavAudio audio;
            audio.sampleRate = f.sampleRate;
            const auto channels = static_cast<std::size_t>(f.channels);
            if (mixToMono && channels > 1) {
                audio.channels = 1;
                audio.interleaved.resize(frames);
                for (std::size_t frame = 0; frame < frames; ++frame) {
                    float sum = 0.0f;
                    for (std::size_t c = 0; c < channels; ++c)
                        sum += sample(frame * channels + c);
                    audio.interleaved[frame] = sum / static_cast<float>(channels);
                }
                return audio;
            }
            audio.channels = f.channels;
            audio.interleaved.resize(frames * channels);
            for (std::size_t i = 0; i < audio.interleaved.size(); ++i)
                audio.interleaved[i] = sample(i);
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

Result<WavAudio> decodeFile(const std::filesystem::path& file, bool mixToMono) {
    // Mapped with its pages populated in one call rather than copied into fresh heap pages: a
    // page fault each made reading a 20 s recording cost tens of milliseconds of the time
    // between the end of a dictation and its text.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return unreadable();
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<std::uint64_t>(info.st_size) > kMaxFileBytes) {
        ::close(fd);
        return unreadable();
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    if (size == 0) {
        ::close(fd);
        return decode({}, mixToMono);
    }
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED)
        return unreadable();
    auto audio = decode({static_cast<const std::uint8_t*>(mapped), size}, mixToMono);
    ::munmap(mapped, size);
    return audio;
}

} // namespace

Result<WavAudio> WavReader::read(const std::filesystem::path& file) {
    return decodeFile(file, false);
}

Result<WavAudio> WavReader::parse(std::span<const std::uint8_t> bytes) {
    return decode(bytes, false);
}

Result<std::vector<float>> WavReader::toSpeechSamples(const WavAudio& audio) {
    const std::size_t frames = audio.frameCount();
    std::vector<float> mixed;
    const auto channels = static_cast<std::size_t>(std::max(audio.channels, 1));
    if (channels > 1) {
        mixed.resize(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            float sum = 0.0f;
            for (std::size_t c = 0; c < channels; ++c)
                sum += audio.interleaved[i * channels + c];
            mixed[i] = sum / static_cast<float>(channels);
        }
    }
    const std::span<const float> mono =
        channels > 1 ? std::span<const float>(mixed)
                     : std::span<const float>(audio.interleaved.data(), frames);
    if (audio.sampleRate == kSpeechSampleRate || frames == 0)
        return std::vector<float>(mono.begin(), mono.end());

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
    auto audio = decodeFile(file, true);
    if (!audio)
        return audio.error();
    return toSpeechSamples(*audio);
}

} // namespace tavren
