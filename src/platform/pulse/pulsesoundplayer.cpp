#include "platform/pulse/pulsesoundplayer.h"

#include "platform/pulse/pulseaudiobackend.h"
#include "platform/pulse/pulseconnection.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string_view>

namespace tavren {

namespace {

using Steady = std::chrono::steady_clock;

// A start sound is a fraction of a second; anything this large is no sound of ours.
constexpr std::uint32_t kMaxSoundBytes = 16u * 1024u * 1024u;

std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

Error soundError(std::string code, std::string detail) {
    return Error::make("SoundError", std::move(code), std::move(detail));
}

struct WavHeader {
    std::uint16_t format = 0; // 1 PCM, 3 float (the extensible form names its own)
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t byteRate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bits = 0;
    std::uint32_t dataBytes = 0;
};

// Walks the chunks up to the data chunk, leaving `in` at its first byte.
std::optional<WavHeader> readHeader(std::ifstream& in) {
    unsigned char riff[12];
    if (!in.read(reinterpret_cast<char*>(riff), sizeof riff) ||
        std::string_view(reinterpret_cast<char*>(riff), 4) != "RIFF" ||
        std::string_view(reinterpret_cast<char*>(riff) + 8, 4) != "WAVE")
        return std::nullopt;
    WavHeader header;
    bool hasFormat = false;
    for (int guard = 0; guard < 64; ++guard) {
        unsigned char chunk[8];
        if (!in.read(reinterpret_cast<char*>(chunk), sizeof chunk))
            return std::nullopt;
        const std::string_view id(reinterpret_cast<char*>(chunk), 4);
        const std::uint32_t size = le32(chunk + 4);
        if (id == "fmt ") {
            unsigned char fmt[40] = {};
            if (size < 16 ||
                !in.read(reinterpret_cast<char*>(fmt), std::min<std::uint32_t>(size, 40)))
                return std::nullopt;
            header.format = le16(fmt);
            header.channels = le16(fmt + 2);
            header.sampleRate = le32(fmt + 4);
            header.byteRate = le32(fmt + 8);
            header.blockAlign = le16(fmt + 12);
            header.bits = le16(fmt + 14);
            if (header.format == 0xFFFE && size >= 26)
                header.format = le16(fmt + 24); // the sub-format's first two bytes
            if (size > 40)
                in.seekg(size - 40, std::ios::cur);
            if (size & 1)
                in.seekg(1, std::ios::cur);
            hasFormat = true;
        } else if (id == "data") {
            if (!hasFormat || header.byteRate == 0)
                return std::nullopt;
            header.dataBytes = size;
            return header;
        } else {
            in.seekg(std::streamoff(size) + (size & 1), std::ios::cur);
        }
    }
    return std::nullopt;
}

pa_sample_format_t sampleFormat(PulseSoundPlayer::Sound::Encoding encoding) {
    switch (encoding) {
    case PulseSoundPlayer::Sound::Encoding::u8:
        return PA_SAMPLE_U8;
    case PulseSoundPlayer::Sound::Encoding::s16:
        return PA_SAMPLE_S16LE;
    case PulseSoundPlayer::Sound::Encoding::s24:
        return PA_SAMPLE_S24LE;
    case PulseSoundPlayer::Sound::Encoding::s32:
        return PA_SAMPLE_S32LE;
    case PulseSoundPlayer::Sound::Encoding::f32:
        return PA_SAMPLE_FLOAT32LE;
    }
    return PA_SAMPLE_S16LE;
}

} // namespace

double PulseSoundPlayer::Sound::seconds() const {
    const std::uint32_t bytesPerSample = encoding == Encoding::u8    ? 1
                                         : encoding == Encoding::s16 ? 2
                                         : encoding == Encoding::s24 ? 3
                                                                     : 4;
    const double frameBytes = double(bytesPerSample) * channels;
    return sampleRate > 0 && frameBytes > 0 ? double(bytes.size()) / frameBytes / sampleRate : 0;
}

std::optional<double> PulseSoundPlayer::wavDuration(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::optional<WavHeader> header = readHeader(in);
    if (!header)
        return std::nullopt;
    return double(header->dataBytes) / double(header->byteRate);
}

Result<PulseSoundPlayer::Sound> PulseSoundPlayer::readWav(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::optional<WavHeader> header = readHeader(in);
    if (!header)
        return soundError("loadFailed", "the sound cannot be loaded");
    Sound sound;
    if (header->format == 1 && header->bits == 8)
        sound.encoding = Sound::Encoding::u8;
    else if (header->format == 1 && header->bits == 16)
        sound.encoding = Sound::Encoding::s16;
    else if (header->format == 1 && header->bits == 24)
        sound.encoding = Sound::Encoding::s24;
    else if (header->format == 1 && header->bits == 32)
        sound.encoding = Sound::Encoding::s32;
    else if (header->format == 3 && header->bits == 32)
        sound.encoding = Sound::Encoding::f32;
    else
        return soundError("loadFailed", "the sound's encoding cannot be played");
    const std::uint32_t frameBytes = header->bits / 8u * header->channels;
    if (header->channels == 0 || header->channels > PA_CHANNELS_MAX || header->sampleRate == 0 ||
        header->sampleRate > PA_RATE_MAX || header->blockAlign != frameBytes ||
        header->dataBytes > kMaxSoundBytes)
        return soundError("loadFailed", "the sound's format cannot be played");
    sound.sampleRate = header->sampleRate;
    sound.channels = header->channels;
    sound.bytes.resize(header->dataBytes);
    in.read(reinterpret_cast<char*>(sound.bytes.data()), std::streamsize(sound.bytes.size()));
    // A file cut short plays what it holds, in whole frames.
    const auto got = static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0));
    sound.bytes.resize(got - got % frameBytes);
    if (sound.bytes.empty())
        return soundError("loadFailed", "the sound holds no samples");
    return sound;
}

// One sound on the server. Its callbacks run on the loop thread with the lock held; everything
// else touches it with the lock held too.
struct PulseSoundPlayer::Playback {
    pa_threaded_mainloop* loop = nullptr;
    std::shared_ptr<const Sound> sound;
    pa_stream* stream = nullptr;
    std::size_t written = 0;
    pa_operation* drain = nullptr;
    // Given up before the server answered: it must never play, and goes once the server has
    // heard of it (a stream the server has not yet made cannot be taken back before that).
    bool abandoned = false;

    static void onState(pa_stream* s, void* data) {
        auto* self = static_cast<Playback*>(data);
        pa_threaded_mainloop_signal(self->loop, 0);
        if (self->abandoned && pa_stream_get_state(s) == PA_STREAM_READY)
            pa_stream_disconnect(s);
    }

    static void onWrite(pa_stream* s, std::size_t requested, void* data) {
        auto* self = static_cast<Playback*>(data);
        if (self->abandoned)
            return;
        const std::vector<std::uint8_t>& bytes = self->sound->bytes;
        const std::size_t count = std::min(requested, bytes.size() - self->written);
        if (count > 0 && pa_stream_write(s, bytes.data() + self->written, count, nullptr, 0,
                                         PA_SEEK_RELATIVE) == 0)
            self->written += count;
        if (self->written < bytes.size() || self->drain != nullptr)
            return;
        pa_stream_set_write_callback(s, nullptr, nullptr);
        // All of it is on the server: draining starts a sound shorter than the server's
        // pre-buffer, and the stream is closed once it has played.
        self->drain = pa_stream_drain(
            s,
            [](pa_stream* drained, int, void*) {
                if (pa_stream_get_state(drained) == PA_STREAM_READY)
                    pa_stream_disconnect(drained);
            },
            nullptr);
    }

    // The server has heard of the stream: it can be closed for good.
    bool isKnownToServer() const {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        return state != PA_STREAM_UNCONNECTED && state != PA_STREAM_CREATING;
    }

    // Stops the sound. False when the server has not answered for the stream yet: it stays
    // (abandoned) until it does.
    bool close() {
        if (stream == nullptr)
            return true;
        if (drain != nullptr) {
            pa_operation_cancel(drain);
            pa_operation_unref(drain);
            drain = nullptr;
        }
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        if (!isKnownToServer()) {
            abandoned = true;
            return false;
        }
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        if (pa_stream_get_state(stream) == PA_STREAM_READY)
            pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
        return true;
    }
};

PulseSoundPlayer::PulseSoundPlayer(PulseAudioBackend& backend)
    : m_connection(backend.m_connection) {}

PulseSoundPlayer::~PulseSoundPlayer() {
    if (m_connection->loop == nullptr)
        return;
    PulseLoopLock lock(m_connection->loop);
    stopLocked();
    // What the server never answered for goes with the player; its stream goes with the
    // connection.
    for (auto& playback : m_abandoned) {
        pa_stream_set_state_callback(playback->stream, nullptr, nullptr);
        pa_stream_unref(playback->stream);
        playback->stream = nullptr;
    }
    m_abandoned.clear();
}

Result<std::shared_ptr<const PulseSoundPlayer::Sound>>
PulseSoundPlayer::load(const std::filesystem::path& file) {
    std::lock_guard lock(m_soundsMutex);
    if (const auto it = m_sounds.find(file); it != m_sounds.end())
        return it->second;
    Result<Sound> read = readWav(file);
    if (!read)
        return read.error();
    auto sound = std::make_shared<const Sound>(std::move(read.value()));
    m_sounds.emplace(file, sound);
    return sound;
}

Result<double> PulseSoundPlayer::length(const std::filesystem::path& file) {
    auto sound = load(file);
    if (!sound)
        return sound.error();
    return (*sound)->seconds();
}

Status PulseSoundPlayer::play(const std::filesystem::path& file, double volume, double deadline) {
    const Steady::time_point until =
        Steady::now() + std::chrono::microseconds(static_cast<long long>(deadline * 1e6));
    const auto left = [until] {
        return static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Steady::now()).count());
    };
    auto sound = load(file);
    if (!sound)
        return sound.error();
    PulseConnection& c = *m_connection;
    if (c.loop == nullptr)
        return soundError("unavailable", "PulseAudio: no main loop");
    PulseLoopLock lock(c.loop);
    stopLocked();
    if (!c.readyWithin(left()))
        return soundError(c.context != nullptr ? "timeout" : "unavailable",
                          "PulseAudio: the sound server did not answer in time");

    auto playback = std::make_unique<Playback>();
    playback->loop = c.loop;
    playback->sound = *sound;
    const pa_sample_spec spec{sampleFormat((*sound)->encoding), (*sound)->sampleRate,
                              static_cast<std::uint8_t>((*sound)->channels)};
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
    pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, file.filename().string().c_str());
    playback->stream =
        pa_stream_new_with_proplist(c.context, "Tavren sound", &spec, nullptr, properties);
    pa_proplist_free(properties);
    if (playback->stream == nullptr)
        return soundError("refused", "PulseAudio: the sound's stream cannot be made");
    pa_stream_set_state_callback(playback->stream, &Playback::onState, playback.get());
    pa_stream_set_write_callback(playback->stream, &Playback::onWrite, playback.get());
    pa_cvolume channelVolumes;
    pa_cvolume_set(&channelVolumes, spec.channels,
                   pa_sw_volume_from_linear(std::clamp(volume, 0.0, 1.0)));
    if (pa_stream_connect_playback(playback->stream, nullptr, nullptr, PA_STREAM_NOFLAGS,
                                   &channelVolumes, nullptr) < 0) {
        pa_stream_set_state_callback(playback->stream, nullptr, nullptr);
        pa_stream_set_write_callback(playback->stream, nullptr, nullptr);
        pa_stream_unref(playback->stream);
        return soundError("refused", "PulseAudio: the sound's stream cannot be connected");
    }
    pa_stream* stream = playback->stream;
    c.waitFor(
        [stream] {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        },
        left());
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
        m_current = std::move(playback);
        return {};
    }
    if (!playback->close())
        m_abandoned.push_back(std::move(playback));
    return PA_STREAM_IS_GOOD(state)
               ? soundError("timeout",
                            "PulseAudio: the sound server did not take the sound in time")
               : soundError("refused", "PulseAudio: the sound server refused the sound");
}

void PulseSoundPlayer::stopLocked() {
    // Abandoned streams the server has since answered for are closed now.
    std::erase_if(m_abandoned, [](std::unique_ptr<Playback>& playback) {
        if (!playback->isKnownToServer())
            return false;
        playback->abandoned = false;
        playback->close();
        return true;
    });
    if (!m_current)
        return;
    if (!m_current->close())
        m_abandoned.push_back(std::move(m_current));
    m_current.reset();
}

void PulseSoundPlayer::stop() {
    if (m_connection->loop == nullptr)
        return;
    PulseLoopLock lock(m_connection->loop);
    stopLocked();
}

void PulseSoundPlayer::beep() {
    PulseConnection& c = *m_connection;
    if (c.loop == nullptr)
        return;
    PulseLoopLock lock(c.loop);
    if (c.context == nullptr || pa_context_get_state(c.context) != PA_CONTEXT_READY)
        return;
    if (pa_operation* operation = pa_context_play_sample(c.context, kBellSample, nullptr,
                                                         PA_VOLUME_NORM, nullptr, nullptr))
        pa_operation_unref(operation);
}

} // namespace tavren
