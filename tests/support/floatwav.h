#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace tavren::test {

// A recording as the recorder writes it: a 44-byte header (format 3, 32-bit float) with both
// sizes patched at stop, then interleaved samples. Anything else reads as nothing.
struct FloatWav {
    std::uint32_t sampleRate = 0;
    std::uint16_t channels = 0;
    std::vector<float> samples;

    std::size_t frameCount() const { return channels ? samples.size() / channels : 0; }
    double seconds() const { return sampleRate ? double(frameCount()) / sampleRate : 0; }
};

inline std::optional<FloatWav> readFloatWav(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    auto u16 = [&](std::size_t at) {
        std::uint16_t v;
        std::memcpy(&v, bytes.data() + at, 2);
        return v;
    };
    if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVEfmt ", 8) != 0 ||
        std::memcmp(bytes.data() + 36, "data", 4) != 0 || u32(4) != bytes.size() - 8 ||
        u32(40) != bytes.size() - 44 || u16(20) != 3 || u16(34) != 32)
        return std::nullopt;
    FloatWav wav;
    wav.sampleRate = u32(24);
    wav.channels = u16(22);
    if (wav.channels == 0 || u32(28) != wav.sampleRate * wav.channels * 4u ||
        u16(32) != wav.channels * 4u)
        return std::nullopt;
    wav.samples.resize((bytes.size() - 44) / 4);
    std::memcpy(wav.samples.data(), bytes.data() + 44, wav.samples.size() * 4);
    return wav;
}

} // namespace tavren::test
