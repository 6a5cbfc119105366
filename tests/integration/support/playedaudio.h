#pragma once

// Audio played into the virtual microphone, found again in a recording the application made:
// where in the played audio the recording begins and whether the rest of it is there, judged
// from the sound itself rather than from anyone's clock. The two are lined up by their loudness
// in 10 ms steps, which the sound server's resampling and the recorder's format leave alone.
// For the tests and benchmarks that run inside scripts/desktop-session.sh.

#include "engine/enginetestsupport.h"
#include "engine/speech/wavreader.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

namespace tavren::test {

struct PlayedInRecording {
    // How alike the loudness of the two is where they overlap (a correlation, -1 to 1).
    double similarity = 0;
    // The place in the played audio where the recording begins: greater than 0 when the
    // recording missed that much of its beginning, less than 0 when it began that much before
    // the played audio reached the microphone.
    long long startMs = 0;
    // Where the played audio's first and last sounds are, in the played audio.
    long long soundFromMs = 0;
    long long soundToMs = 0;
    long long recordedMs = 0;

    // How much of the played sound (not of its silence before) the recording missed.
    long long soundMissedAtStartMs() const { return std::max(0LL, startMs - soundFromMs); }
    // Whether the recording still ran when the played sound ended.
    bool heardToTheEnd() const { return startMs + recordedMs >= soundToMs; }
};

namespace playedaudio {

inline constexpr std::size_t kStepSamples = WavReader::kSpeechSampleRate / 100; // 10 ms
inline constexpr long long kStepMs = 10;

// Loudness (root mean square) of each 10 ms of a file, mixed to one channel at 16 kHz.
inline std::optional<std::vector<double>> loudness(const std::filesystem::path& file) {
    auto samples = WavReader::readSpeechSamples(file);
    if (!samples)
        return std::nullopt;
    std::vector<double> steps;
    for (std::size_t at = 0; at + kStepSamples <= samples->size(); at += kStepSamples) {
        double sum = 0;
        for (std::size_t i = at; i < at + kStepSamples; ++i)
            sum += double((*samples)[i]) * double((*samples)[i]);
        steps.push_back(std::sqrt(sum / double(kStepSamples)));
    }
    return steps;
}

// The correlation of a[i] and b[i + offset] over the steps both have; nothing when they share
// fewer than `minimumOverlap` steps or one of them is flat there.
inline std::optional<double> correlation(const std::vector<double>& a, const std::vector<double>& b,
                                         long long offset, long long minimumOverlap) {
    const long long from = std::max(0LL, -offset);
    const long long to = std::min<long long>(static_cast<long long>(a.size()),
                                             static_cast<long long>(b.size()) - offset);
    const long long n = to - from;
    if (n < minimumOverlap)
        return std::nullopt;
    double meanA = 0, meanB = 0;
    for (long long i = from; i < to; ++i) {
        meanA += a[std::size_t(i)];
        meanB += b[std::size_t(i + offset)];
    }
    meanA /= double(n);
    meanB /= double(n);
    double ab = 0, aa = 0, bb = 0;
    for (long long i = from; i < to; ++i) {
        const double x = a[std::size_t(i)] - meanA;
        const double y = b[std::size_t(i + offset)] - meanB;
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    if (aa <= 0 || bb <= 0)
        return std::nullopt;
    return ab / std::sqrt(aa * bb);
}

} // namespace playedaudio

// Finds `played` (a file played into the microphone) in `recorded` (the application's
// recording of it). Nothing when a file cannot be read, the played file is silent, or no
// placement overlaps most of the played sound.
inline std::optional<PlayedInRecording>
findPlayedInRecording(const std::filesystem::path& played, const std::filesystem::path& recorded) {
    using namespace playedaudio;
    const auto source = loudness(played);
    const auto heard = loudness(recorded);
    if (!source || !heard || source->empty() || heard->empty())
        return std::nullopt;
    // The sound: every step louder than a tenth of the loudest one.
    const double loudest = *std::max_element(source->begin(), source->end());
    if (loudest <= 0)
        return std::nullopt;
    long long first = -1, last = -1;
    for (std::size_t i = 0; i < source->size(); ++i) {
        if ((*source)[i] > loudest / 10) {
            if (first < 0)
                first = static_cast<long long>(i);
            last = static_cast<long long>(i);
        }
    }
    // A placement must share at least half the sound with the recording, so that a few
    // syllables lined up by chance never win.
    const long long minimumOverlap = std::max(10LL, (last - first + 1) / 2);
    std::optional<double> best;
    long long bestOffset = 0;
    for (long long offset = -static_cast<long long>(heard->size());
         offset < static_cast<long long>(source->size()); ++offset) {
        const auto value = correlation(*heard, *source, offset, minimumOverlap);
        if (value && (!best || *value > *best)) {
            best = value;
            bestOffset = offset;
        }
    }
    if (!best)
        return std::nullopt;
    PlayedInRecording found;
    found.similarity = *best;
    found.startMs = bestOffset * kStepMs;
    found.soundFromMs = first * kStepMs;
    found.soundToMs = (last + 1) * kStepMs;
    found.recordedMs = static_cast<long long>(heard->size()) * kStepMs;
    return found;
}

// Writes the mono WAV file `speech` from its first sound on (espeak-ng starts with a moment of
// silence), then `silenceSeconds` of silence, to `played`. False when it cannot be read.
inline bool writeFromFirstSound(const std::filesystem::path& speech,
                                const std::filesystem::path& played, double silenceSeconds) {
    auto audio = WavReader::read(speech);
    if (!audio || audio->channels != 1)
        return false;
    std::vector<float>& samples = audio->interleaved;
    const auto first = std::find_if(samples.begin(), samples.end(),
                                    [](float sample) { return std::abs(sample) > 0.02f; });
    samples.erase(samples.begin(), first);
    samples.resize(samples.size() + std::size_t(silenceSeconds * audio->sampleRate), 0.0f);
    writeFile(played, makeWav({audio->sampleRate, 1, 1}, samples));
    return true;
}

} // namespace tavren::test
