#include "engine/speech/modelfilecheck.h"

#include "core/diagnosticlog.h"
#include "core/l10n.h"
#include "core/text.h"

#include <ggml.h>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

namespace tavren {

namespace {

constexpr std::uint32_t kGgmlMagic = 0x67676D6C;
constexpr std::int32_t kMaxNameLength = 512;
constexpr std::int32_t kMaxTokenLength = 1024;

Error damaged(const std::string& why) {
    // The reason goes to the log only: the user learns that the model is damaged.
    DiagnosticLog::transcription().error(concat("model file check failed: ", why));
    return Error::make("SpeechModelError", "damagedModel",
                       L10n::localizedString("speechModel.damaged"));
}

class Reader {
public:
    explicit Reader(const std::filesystem::path& file) : m_in(file, std::ios::binary) {
        if (m_in) {
            m_in.seekg(0, std::ios::end);
            m_size = static_cast<std::uint64_t>(m_in.tellg());
            m_in.seekg(0);
        }
    }
    bool isOpen() const { return static_cast<bool>(m_in); }
    std::uint64_t size() const { return m_size; }
    // Kept here: the stream's tellg() is a system call, once per vocabulary entry.
    std::uint64_t position() const { return m_position; }
    std::uint64_t remaining() const { return m_size - m_position; }

    bool readI32(std::int32_t& value) { return readRaw(&value, sizeof value); }
    bool readU32(std::uint32_t& value) { return readRaw(&value, sizeof value); }
    bool skip(std::uint64_t bytes) {
        if (bytes > remaining())
            return false;
        // A seek drops the stream's buffer: the tens of thousands of short vocabulary entries
        // are read through it instead, and only tensor data is seeked over.
        if (bytes < kSeekThreshold)
            m_in.ignore(static_cast<std::streamsize>(bytes));
        else
            m_in.seekg(static_cast<std::streamoff>(bytes), std::ios::cur);
        m_position += bytes;
        return static_cast<bool>(m_in);
    }

private:
    bool readRaw(void* value, std::size_t bytes) {
        if (!m_in.read(static_cast<char*>(value), static_cast<std::streamsize>(bytes)))
            return false;
        m_position += bytes;
        return true;
    }

    static constexpr std::uint64_t kSeekThreshold = 4096;
    std::ifstream m_in;
    std::uint64_t m_size = 0;
    std::uint64_t m_position = 0;
};

bool inRange(std::int32_t value, std::int32_t low, std::int32_t high) {
    return value >= low && value <= high;
}

// The vocabulary: a count, then length-prefixed byte strings. On failure the reason.
std::string skipVocabulary(Reader& in, std::int32_t maxCount) {
    std::int32_t count = 0;
    if (!in.readI32(count) || !inRange(count, 0, maxCount))
        return "vocabulary size";
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint32_t length = 0;
        if (!in.readU32(length) || length > static_cast<std::uint32_t>(kMaxTokenLength) ||
            !in.skip(length))
            return "vocabulary entry";
    }
    return {};
}

// Walks the tensor records to the end of the file and checks their count; on failure the
// reason.
std::string checkTensors(Reader& in, std::int64_t expectedCount) {
    std::int64_t count = 0;
    while (in.remaining() > 0) {
        std::array<std::int32_t, 3> head{}; // dimensions, name length, type
        for (auto& value : head) {
            if (!in.readI32(value))
                return "truncated tensor header";
        }
        const auto [dims, nameLength, type] = head;
        if (!inRange(dims, 1, 4) || !inRange(nameLength, 1, kMaxNameLength) ||
            !inRange(type, 0, GGML_TYPE_COUNT - 1))
            return "tensor header values";
        const auto ggmlType = static_cast<ggml_type>(type);
        const std::int64_t block = ggml_blck_size(ggmlType);
        const std::uint64_t typeSize = ggml_type_size(ggmlType);
        if (block <= 0 || typeSize == 0)
            return "tensor type";
        std::uint64_t elements = 1;
        for (std::int32_t d = 0; d < dims; ++d) {
            std::int32_t extent = 0;
            if (!in.readI32(extent) || extent < 1)
                return "tensor shape";
            elements *= static_cast<std::uint64_t>(extent);
            if (elements > in.size())
                return "tensor larger than the file";
        }
        if (elements % static_cast<std::uint64_t>(block) != 0)
            return "tensor shape does not fit its type";
        if (!in.skip(static_cast<std::uint64_t>(nameLength)) ||
            !in.skip(elements / static_cast<std::uint64_t>(block) * typeSize))
            return "truncated tensor data";
        ++count;
    }
    if (count != expectedCount)
        return concat("tensor count ", count, " expected ", expectedCount);
    return {};
}

// ggml_ftype_to_ggml_type aborts the process on a value it does not map (4 to 6, past the
// last): the range is checked here, and the loaders see only files that pass.
bool validFileType(std::int32_t ftype, bool allowF32) {
    const std::int32_t base = ftype % GGML_QNT_VERSION_FACTOR;
    if (base < GGML_FTYPE_ALL_F32 || base > GGML_FTYPE_MOSTLY_Q1_0 ||
        (base >= GGML_FTYPE_MOSTLY_Q4_1_SOME_F16 && base < GGML_FTYPE_MOSTLY_Q8_0))
        return false;
    return base != GGML_FTYPE_ALL_F32 || allowF32;
}

struct WhisperHeader {
    std::int32_t vocab = 0;
    std::int32_t audioLayers = 0;
    std::int32_t textLayers = 0;
    std::int32_t mels = 0;
};

// The header values and the shape of the mel filter table that follows them; on failure the
// reason. Reads 52 bytes after the magic.
std::string readWhisperHeader(Reader& in, WhisperHeader& out) {
    // n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer, n_text_ctx,
    // n_text_state, n_text_head, n_text_layer, n_mels, ftype.
    std::array<std::int32_t, 11> h{};
    for (auto& value : h) {
        if (!in.readI32(value))
            return "truncated whisper header";
    }
    const auto [vocab, audioCtx, audioState, audioHeads, audioLayers, textCtx, textState, textHeads,
                textLayers, mels, ftype] = h;
    // The special token ids are fixed from 51864 on; contexts are Whisper's fixed windows.
    const bool sane = inRange(vocab, 51864, 52000) && audioCtx == 1500 && textCtx == 448 &&
                      inRange(audioState, 1, 8192) && inRange(textState, 1, 8192) &&
                      inRange(audioHeads, 1, 128) && inRange(textHeads, 1, 128) &&
                      audioState % audioHeads == 0 && textState % textHeads == 0 &&
                      inRange(audioLayers, 1, 64) && inRange(textLayers, 1, 64) &&
                      (mels == 80 || mels == 128);
    if (!sane)
        return "whisper header values";
    // An all-f32 model aborts inside whisper_full.
    if (!validFileType(ftype, false))
        return "whisper weight type";
    std::int32_t filterMels = 0;
    std::int32_t filterBins = 0;
    if (!in.readI32(filterMels) || !in.readI32(filterBins) || filterMels != mels ||
        filterBins != 201)
        return "whisper mel filters";
    out = {vocab, audioLayers, textLayers, mels};
    return {};
}

struct ParakeetHeader {
    std::int32_t vocab = 0;
    std::int32_t layers = 0;
    std::int32_t fft = 0;
    std::int32_t predLayers = 0;
    std::int32_t durations = 0;
    std::int32_t filterMels = 0;
    std::int32_t filterBins = 0;
};

// As readWhisperHeader: 68 bytes after the magic.
std::string readParakeetHeader(Reader& in, ParakeetHeader& out) {
    // n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer, n_mels, ftype, n_fft,
    // subsampling_factor, n_subsampling_channels, n_conv_kernel, n_pred_dim, n_pred_layers,
    // n_tdt_durations, n_max_tokens.
    std::array<std::int32_t, 15> h{};
    for (auto& value : h) {
        if (!in.readI32(value))
            return "truncated parakeet header";
    }
    const auto [vocab, audioCtx, state, heads, layers, mels, ftype, fft, subsampling, channels,
                kernel, predDim, predLayers, durations, maxTokens] = h;
    // The encoder graph has three stride-2 convolutions, hence the subsampling factor of 8.
    const bool sane =
        inRange(vocab, 4, 65536) && inRange(audioCtx, 100, 100000) && inRange(state, 1, 8192) &&
        inRange(heads, 1, 128) && state % heads == 0 && inRange(layers, 1, 128) &&
        inRange(mels, 8, 512) && mels % 8 == 0 && inRange(fft, 16, 8192) && subsampling == 8 &&
        inRange(channels, 1, 4096) && inRange(kernel, 1, 63) && inRange(predDim, 1, 8192) &&
        inRange(predLayers, 1, 16) && inRange(durations, 1, 64) && inRange(maxTokens, 1, 1000);
    if (!sane)
        return "parakeet header values";
    if (!validFileType(ftype, true))
        return "parakeet weight type";
    std::int32_t filterMels = 0;
    std::int32_t filterBins = 0;
    if (!in.readI32(filterMels) || !in.readI32(filterBins) || filterMels != mels ||
        filterBins != fft / 2 + 1)
        return "parakeet mel filters";
    out = {vocab, layers, fft, predLayers, durations, filterMels, filterBins};
    return {};
}

// The whole walk of a Whisper file opened at its start: the magic, the header, the mel filters,
// the vocabulary and every tensor record up to the file's end. On failure the reason.
std::string walkWhisperModel(Reader& in) {
    std::uint32_t magic = 0;
    if (!in.readU32(magic) || magic != kGgmlMagic)
        return "whisper magic";
    WhisperHeader h;
    if (std::string problem = readWhisperHeader(in, h); !problem.empty())
        return problem;
    if (!in.skip(static_cast<std::uint64_t>(h.mels) * 201 * sizeof(float)))
        return "whisper mel filters";
    if (std::string problem = skipVocabulary(in, h.vocab); !problem.empty())
        return problem;
    const std::int64_t expected =
        7 + 15 * std::int64_t{h.audioLayers} + 4 + 24 * std::int64_t{h.textLayers};
    return checkTensors(in, expected);
}

// As walkWhisperModel, for Parakeet's layout (its loader reads the header, the mel filters,
// the window, the durations and the vocabulary before the tensors).
std::string walkParakeetModel(Reader& in) {
    std::uint32_t magic = 0;
    if (!in.readU32(magic) || magic != kGgmlMagic)
        return "parakeet magic";
    ParakeetHeader h;
    if (std::string problem = readParakeetHeader(in, h); !problem.empty())
        return problem;
    if (!in.skip(static_cast<std::uint64_t>(h.filterMels) * h.filterBins * sizeof(float)))
        return "parakeet mel filters";
    std::int32_t window = 0;
    if (!in.readI32(window) || !inRange(window, 1, h.fft) ||
        !in.skip(static_cast<std::uint64_t>(window) * sizeof(float)))
        return "parakeet window";
    if (!in.skip(static_cast<std::uint64_t>(h.durations) * sizeof(std::uint32_t)))
        return "parakeet durations";
    if (std::string problem = skipVocabulary(in, h.vocab); !problem.empty())
        return problem;
    // Pre-encoder 12, 29 per conformer layer, embedding plus 3 per LSTM layer, joint 6.
    const std::int64_t expected =
        12 + 29 * std::int64_t{h.layers} + 1 + 3 * std::int64_t{h.predLayers} + 6;
    return checkTensors(in, expected);
}

using Walk = std::string (*)(Reader&);

Status checkModelFile(const std::filesystem::path& file, Walk walk) {
    Reader in(file);
    if (!in.isOpen())
        return Error::make("SpeechModelError", "modelMissing",
                           L10n::localizedString("speechModel.missing"));
    if (const std::string problem = walk(in); !problem.empty())
        return damaged(problem);
    return {};
}

bool readRefusedByPermissions(const std::filesystem::path& file) {
    return ::access(file.c_str(), R_OK) != 0 && (errno == EACCES || errno == EPERM);
}

ModelFileCondition walkedCondition(const std::filesystem::path& file, Walk walk) {
    Reader in(file);
    if (!in.isOpen())
        return readRefusedByPermissions(file) ? ModelFileCondition::unreadable
                                              : ModelFileCondition::damaged;
    return walk(in).empty() ? ModelFileCondition::usable : ModelFileCondition::damaged;
}

// What makes a file's condition: the same file (device, inode) with the same size, contents time
// and status time (a permission change moves the last) has the same condition.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The pages and the start ask for a model's condition often (every download progress report
// repaints them): an unchanged file is walked once.
ModelFileCondition modelFileCondition(const std::filesystem::path& file, Walk walk) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return ModelFileCondition::missing;
    const FileIdentity identity{status.st_dev, status.st_ino, status.st_size,
                                nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
    struct Known {
        FileIdentity identity;
        Walk walk;
        ModelFileCondition condition;
    };
    static std::mutex mutex;
    static std::map<std::filesystem::path, Known> known;
    {
        std::lock_guard lock(mutex);
        if (auto it = known.find(file);
            it != known.end() && it->second.identity == identity && it->second.walk == walk)
            return it->second.condition;
    }
    const ModelFileCondition condition = walkedCondition(file, walk);
    // The file system's clock is coarse: a file rewritten within the same tick can keep its
    // times, so only a file that has held still for a while is remembered.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t settled = nanoseconds(now) - 2'000'000'000;
    if (identity.modifiedNs < settled && identity.changedNs < settled) {
        std::lock_guard lock(mutex);
        known[file] = {identity, walk, condition};
    }
    return condition;
}

} // namespace

Status checkWhisperModelFile(const std::filesystem::path& file) {
    return checkModelFile(file, walkWhisperModel);
}

Status checkParakeetModelFile(const std::filesystem::path& file) {
    return checkModelFile(file, walkParakeetModel);
}

ModelFileCondition whisperModelFileCondition(const std::filesystem::path& file) {
    return modelFileCondition(file, walkWhisperModel);
}

ModelFileCondition parakeetModelFileCondition(const std::filesystem::path& file) {
    return modelFileCondition(file, walkParakeetModel);
}

} // namespace tavren
