#include "engine/speech/modelfilecheck.h"

#include "core/diagnosticlog.h"
#include "core/l10n.h"
#include "core/text.h"

#include <ggml.h>
#include <whisper.h>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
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
    bool readString(std::string& value, std::size_t bytes) {
        value.resize(bytes);
        return readRaw(value.data(), bytes);
    }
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
std::string skipVocabulary(Reader& in, std::int32_t maxCount, std::int32_t& count) {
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

// A tensor as the loader creates it from the header: ggml's extents (ne) and type.
struct ExpectedTensor {
    std::array<std::int64_t, 4> extents{1, 1, 1, 1};
    ggml_type type = GGML_TYPE_F32;
    bool loaded = false;
};

// Every tensor the loader creates, by name: it refuses a file without each of them.
class TensorTable {
public:
    void add(std::string name, std::initializer_list<std::int64_t> extents, ggml_type type) {
        ExpectedTensor tensor;
        std::copy(extents.begin(), extents.end(), tensor.extents.begin());
        tensor.type = type;
        m_tensors.insert_or_assign(std::move(name), tensor);
    }
    std::map<std::string, ExpectedTensor>& tensors() { return m_tensors; }

private:
    std::map<std::string, ExpectedTensor> m_tensors;
};

// Bytes of a tensor's data as ggml lays it out (rows of whole blocks); none when its first
// extent is no whole number of blocks, which ggml cannot size.
std::optional<std::uint64_t> dataBytes(const ExpectedTensor& tensor) {
    const std::int64_t block = ggml_blck_size(tensor.type);
    if (block <= 0 || tensor.extents[0] % block != 0)
        return std::nullopt;
    std::uint64_t bytes = ggml_row_size(tensor.type, tensor.extents[0]);
    for (std::size_t d = 1; d < tensor.extents.size(); ++d)
        bytes *= static_cast<std::uint64_t>(tensor.extents[d]);
    return bytes;
}

// Size of the record header that precedes every tensor: dimensions, name length, type.
constexpr std::uint64_t kTensorRecordHead = 3 * sizeof(std::int32_t);

// Walks the tensor records to the end of the file the way the engines' loaders read them, each
// held against the tensor of its name in `expected`; on failure the reason. The loaders stop at
// a record header they cannot read whole, so fewer bytes than one after the last tensor are
// left alone; every expected tensor must have come by then, once.
std::string checkTensors(Reader& in, TensorTable& expected) {
    for (const auto& [name, tensor] : expected.tensors()) {
        if (!dataBytes(tensor))
            return concat("tensor ", name, " is no whole number of blocks");
    }
    std::size_t loaded = 0;
    while (in.remaining() >= kTensorRecordHead) {
        std::array<std::int32_t, 3> head{}; // dimensions, name length, type
        for (auto& value : head) {
            if (!in.readI32(value))
                return "truncated tensor header";
        }
        const auto [dims, nameLength, type] = head;
        // More than four dimensions would overrun the loaders' extents.
        if (!inRange(dims, 1, 4) || !inRange(nameLength, 1, kMaxNameLength) ||
            !inRange(type, 0, GGML_TYPE_COUNT - 1))
            return "tensor header values";
        std::array<std::int64_t, 4> extents{1, 1, 1, 1};
        for (std::int32_t d = 0; d < dims; ++d) {
            std::int32_t extent = 0;
            if (!in.readI32(extent))
                return "tensor shape";
            extents[static_cast<std::size_t>(d)] = extent;
        }
        std::string name;
        if (!in.readString(name, static_cast<std::size_t>(nameLength)))
            return "truncated tensor name";
        const auto it = expected.tensors().find(name);
        if (it == expected.tensors().end())
            return concat("unknown tensor ", name);
        ExpectedTensor& tensor = it->second;
        if (tensor.loaded)
            return concat("tensor ", name, " twice");
        if (extents != tensor.extents)
            return concat("tensor ", name, " has another shape");
        // The loaders read the created tensor's bytes; the stored type must give as many.
        const std::uint64_t bytes = *dataBytes(tensor);
        std::uint64_t elements = 1;
        for (const std::int64_t extent : extents)
            elements *= static_cast<std::uint64_t>(extent);
        if (elements * ggml_type_size(static_cast<ggml_type>(type)) /
                static_cast<std::uint64_t>(ggml_blck_size(tensor.type)) !=
            bytes)
            return concat("tensor ", name, " has another size");
        if (!in.skip(bytes))
            return "truncated tensor data";
        tensor.loaded = true;
        ++loaded;
    }
    if (loaded != expected.tensors().size())
        return concat("tensor count ", loaded, " expected ", expected.tensors().size());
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
    std::int32_t audioCtx = 0;
    std::int32_t state = 0;
    std::int32_t audioLayers = 0;
    std::int32_t textCtx = 0;
    std::int32_t textLayers = 0;
    std::int32_t mels = 0;
    ggml_type weightType = GGML_TYPE_F16;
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
    // The special token ids are fixed from 51864 on; contexts are Whisper's fixed windows. The
    // cross-attention joins the encoder's width to the decoder's: the loader asserts they match.
    const bool sane =
        inRange(vocab, 51864, 52000) && audioCtx == 1500 && textCtx == 448 &&
        inRange(audioState, 1, 8192) && textState == audioState && inRange(audioHeads, 1, 128) &&
        inRange(textHeads, 1, 128) && audioState % audioHeads == 0 && textState % textHeads == 0 &&
        inRange(audioLayers, 1, 64) && inRange(textLayers, 1, 64) && (mels == 80 || mels == 128);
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
    out = {vocab,
           audioCtx,
           audioState,
           audioLayers,
           textCtx,
           textLayers,
           mels,
           ggml_ftype_to_ggml_type(static_cast<ggml_ftype>(ftype % GGML_QNT_VERSION_FACTOR))};
    return {};
}

// A multilingual model's header counts its language tokens (n_vocab - 51766); the loader names
// those the stored vocabulary lacks after whisper.cpp's languages and fails on a number it has
// no language for.
std::string checkWhisperLanguages(const WhisperHeader& h, std::int32_t storedTokens) {
    constexpr std::int32_t kFirstMultilingualVocab = 51865;
    constexpr std::int32_t kFirstLanguageToken = 50259;
    if (h.vocab < kFirstMultilingualVocab)
        return {};
    const std::int32_t languages = h.vocab - 51766;
    const std::int32_t known = whisper_lang_max_id() + 1;
    const std::int32_t firstUnknown = kFirstLanguageToken + known;
    const std::int32_t lastLanguage = kFirstLanguageToken + languages - 1;
    if (languages > known && storedTokens <= lastLanguage)
        return concat("whisper language tokens from ", std::max(firstUnknown, storedTokens),
                      " not in the vocabulary");
    return {};
}

// The tensors whisper.cpp's loader creates for a header (whisper_model_load).
TensorTable whisperTensors(const WhisperHeader& h) {
    const std::int64_t s = h.state;
    const ggml_type w = h.weightType;
    // The convolutions stay f16 unless everything is f32.
    const ggml_type conv = w == GGML_TYPE_F32 ? GGML_TYPE_F32 : GGML_TYPE_F16;
    const ggml_type f32 = GGML_TYPE_F32;
    TensorTable t;
    t.add("encoder.positional_embedding", {s, h.audioCtx}, f32);
    t.add("encoder.conv1.weight", {3, h.mels, s}, conv);
    t.add("encoder.conv1.bias", {1, s}, f32);
    t.add("encoder.conv2.weight", {3, s, s}, conv);
    t.add("encoder.conv2.bias", {1, s}, f32);
    t.add("encoder.ln_post.weight", {s}, f32);
    t.add("encoder.ln_post.bias", {s}, f32);
    const auto block = [&](const std::string& prefix, std::initializer_list<const char*> parts) {
        t.add(prefix + "mlp_ln.weight", {s}, f32);
        t.add(prefix + "mlp_ln.bias", {s}, f32);
        t.add(prefix + "mlp.0.weight", {s, 4 * s}, w);
        t.add(prefix + "mlp.0.bias", {4 * s}, f32);
        t.add(prefix + "mlp.2.weight", {4 * s, s}, w);
        t.add(prefix + "mlp.2.bias", {s}, f32);
        for (const char* part : parts) {
            t.add(concat(prefix, part, "_ln.weight"), {s}, f32);
            t.add(concat(prefix, part, "_ln.bias"), {s}, f32);
            t.add(concat(prefix, part, ".query.weight"), {s, s}, w);
            t.add(concat(prefix, part, ".query.bias"), {s}, f32);
            t.add(concat(prefix, part, ".key.weight"), {s, s}, w);
            t.add(concat(prefix, part, ".value.weight"), {s, s}, w);
            t.add(concat(prefix, part, ".value.bias"), {s}, f32);
            t.add(concat(prefix, part, ".out.weight"), {s, s}, w);
            t.add(concat(prefix, part, ".out.bias"), {s}, f32);
        }
    };
    for (std::int32_t i = 0; i < h.audioLayers; ++i)
        block(concat("encoder.blocks.", i, "."), {"attn"});
    t.add("decoder.positional_embedding", {s, h.textCtx}, f32);
    t.add("decoder.token_embedding.weight", {s, h.vocab}, w);
    t.add("decoder.ln.weight", {s}, f32);
    t.add("decoder.ln.bias", {s}, f32);
    for (std::int32_t i = 0; i < h.textLayers; ++i)
        block(concat("decoder.blocks.", i, "."), {"attn", "cross_attn"});
    return t;
}

struct ParakeetHeader {
    std::int32_t vocab = 0;
    std::int32_t state = 0;
    std::int32_t heads = 0;
    std::int32_t layers = 0;
    std::int32_t mels = 0;
    std::int32_t fft = 0;
    std::int32_t channels = 0;
    std::int32_t kernel = 0;
    std::int32_t predDim = 0;
    std::int32_t predLayers = 0;
    std::int32_t durations = 0;
    std::int32_t filterMels = 0;
    std::int32_t filterBins = 0;
    ggml_type weightType = GGML_TYPE_F16;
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
    out = {vocab,
           state,
           heads,
           layers,
           mels,
           fft,
           channels,
           kernel,
           predDim,
           predLayers,
           durations,
           filterMels,
           filterBins,
           ggml_ftype_to_ggml_type(static_cast<ggml_ftype>(ftype % GGML_QNT_VERSION_FACTOR))};
    return {};
}

// The tensors whisper.cpp's Parakeet loader creates for a header (parakeet_model_load).
TensorTable parakeetTensors(const ParakeetHeader& h) {
    const std::int64_t s = h.state;
    const std::int64_t ch = h.channels;
    const std::int64_t pred = h.predDim;
    const ggml_type w = h.weightType;
    const ggml_type f32 = GGML_TYPE_F32;
    // The prediction and joint networks stay f32 where their width is no whole number of the
    // weight type's blocks.
    const std::int64_t block = ggml_blck_size(w);
    const ggml_type predType = block > 1 && pred % block != 0 ? f32 : w;
    TensorTable t;
    t.add("encoder.pre_encode.out.weight", {h.mels / 8 * ch, s}, w);
    t.add("encoder.pre_encode.out.bias", {s}, f32);
    for (const char* conv : {"0", "2", "3", "5", "6"}) {
        const bool pointwise = conv == std::string_view("3") || conv == std::string_view("6");
        const std::string prefix = concat("encoder.pre_encode.conv.", conv);
        if (pointwise)
            t.add(prefix + ".weight", {1, 1, ch, ch}, f32);
        else
            t.add(prefix + ".weight", {3, 3, 1, ch}, f32);
        t.add(prefix + ".bias", {1, 1, ch, 1}, f32);
    }
    for (std::int32_t i = 0; i < h.layers; ++i) {
        const std::string p = concat("encoder.layers.", i, ".");
        for (const char* norm : {"norm_feed_forward1", "norm_conv", "norm_self_att",
                                 "norm_feed_forward2", "norm_out"}) {
            t.add(concat(p, norm, ".weight"), {s}, f32);
            t.add(concat(p, norm, ".bias"), {s}, f32);
        }
        for (const char* ff : {"feed_forward1", "feed_forward2"}) {
            t.add(concat(p, ff, ".linear1.weight"), {s, 4 * s}, w);
            t.add(concat(p, ff, ".linear2.weight"), {4 * s, s}, w);
        }
        t.add(p + "conv.pointwise_conv1.weight", {s, 2 * s}, w);
        t.add(p + "conv.depthwise_conv.weight", {h.kernel, s}, f32);
        for (const char* bn : {"weight", "bias", "running_mean", "running_var"})
            t.add(concat(p, "conv.batch_norm.", bn), {s}, f32);
        t.add(p + "conv.batch_norm.num_batches_tracked", {1}, GGML_TYPE_I32);
        t.add(p + "conv.pointwise_conv2.weight", {s, s}, w);
        t.add(p + "self_attn.pos_bias_u", {s / h.heads, h.heads}, f32);
        t.add(p + "self_attn.pos_bias_v", {s / h.heads, h.heads}, f32);
        for (const char* linear : {"q", "k", "v", "out", "pos"})
            t.add(concat(p, "self_attn.linear_", linear, ".weight"), {s, s}, w);
    }
    t.add("decoder.prediction.embed.weight", {pred, std::int64_t{h.vocab} + 1}, predType);
    for (std::int32_t i = 0; i < h.predLayers; ++i) {
        const std::string p = "decoder.prediction.dec_rnn.lstm.";
        t.add(concat(p, "weight_ih_l", i), {pred, 4 * pred}, predType);
        t.add(concat(p, "weight_hh_l", i), {pred, 4 * pred}, predType);
        t.add(concat(p, "bias_h_l", i), {4 * pred}, f32);
    }
    const std::int64_t jointOut = std::int64_t{h.vocab} + h.durations + 1;
    t.add("joint.pred.weight", {pred, pred}, predType);
    t.add("joint.pred.bias", {pred}, f32);
    t.add("joint.enc.weight", {s, pred}, w);
    t.add("joint.enc.bias", {pred}, f32);
    t.add("joint.joint_net.2.weight", {pred, jointOut}, predType);
    t.add("joint.joint_net.2.bias", {jointOut}, f32);
    return t;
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
    std::int32_t storedTokens = 0;
    if (std::string problem = skipVocabulary(in, h.vocab, storedTokens); !problem.empty())
        return problem;
    if (std::string problem = checkWhisperLanguages(h, storedTokens); !problem.empty())
        return problem;
    TensorTable expected = whisperTensors(h);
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
    std::int32_t storedTokens = 0;
    if (std::string problem = skipVocabulary(in, h.vocab, storedTokens); !problem.empty())
        return problem;
    TensorTable expected = parakeetTensors(h);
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

std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The pages and the start ask for a model's condition often (every download progress report
// repaints them): an unchanged file is walked once.
ModelFileCondition modelFileCondition(const std::filesystem::path& file, Walk walk) {
    // The same file with the same size and times has the same condition.
    const std::optional<FileIdentity> found = fileIdentity(file);
    if (!found)
        return ModelFileCondition::missing;
    const FileIdentity identity = *found;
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

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino, status.st_size, nanoseconds(status.st_mtim),
                        nanoseconds(status.st_ctim)};
}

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
