#include "engine/enginetestsupport.h"

#include "core/l10n.h"
#include "core/paths.h"
#include "engine/speech/bundledmodellocator.h"

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>

namespace tavren::test {

namespace fs = std::filesystem;

namespace {

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void putTag(std::vector<std::uint8_t>& out, const char* tag) {
    // Byte by byte: GCC 12 at -O2 takes a range insert into a vector still empty for a write
    // past its end (-Wstringop-overflow).
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(tag[i]));
}

// Test processes run side by side: one engine thread each keeps them from starving each other.
const bool kOneSpeechThread = [] {
    ::setenv("TAVREN_SPEECH_THREADS", "1", 0);
    return true;
}();

fs::path makeTempRoot() {
    std::string pattern = (fs::temp_directory_path() / "tavren-engine-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    return pattern;
}

} // namespace

std::vector<std::uint8_t> makeWav(const WavSpec& spec, const std::vector<float>& samples) {
    const int bytesPerSample = spec.format == 1 ? 2 : 4;
    std::vector<std::uint8_t> data;
    for (float s : samples) {
        if (spec.format == 1) {
            put16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(
                            std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f))));
        } else {
            std::uint32_t bits;
            std::memcpy(&bits, &s, 4);
            put32(data, bits);
        }
    }
    std::vector<std::uint8_t> out;
    putTag(out, "RIFF");
    put32(out, 0); // patched below
    putTag(out, "WAVE");
    // A chunk the reader must skip.
    putTag(out, "LIST");
    put32(out, 3);
    out.insert(out.end(), {'a', 'b', 'c', 0});
    putTag(out, "fmt ");
    put32(out, spec.extensible ? 40 : 16);
    put16(out, spec.extensible ? 0xFFFE : static_cast<std::uint16_t>(spec.format));
    put16(out, static_cast<std::uint16_t>(spec.channels));
    put32(out, static_cast<std::uint32_t>(spec.sampleRate));
    put32(out, static_cast<std::uint32_t>(spec.sampleRate * spec.channels * bytesPerSample));
    put16(out, static_cast<std::uint16_t>(spec.channels * bytesPerSample));
    put16(out, static_cast<std::uint16_t>(bytesPerSample * 8));
    if (spec.extensible) {
        put16(out, 22);
        put16(out, static_cast<std::uint16_t>(bytesPerSample * 8));
        put32(out, 0);
        put16(out, static_cast<std::uint16_t>(spec.format));
        const std::uint8_t guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        out.insert(out.end(), guidTail, guidTail + 14);
    }
    putTag(out, "data");
    put32(out, spec.dataSize.value_or(static_cast<std::uint32_t>(data.size())));
    out.insert(out.end(), data.begin(), data.end());
    const auto riff = static_cast<std::uint32_t>(out.size() - 8);
    std::memcpy(out.data() + 4, &riff, 4);
    return out;
}

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<float> tone(double seconds, int rate, int channels, double frequency) {
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> out(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const float v = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency *
                                                           static_cast<double>(i) / rate));
        for (int c = 0; c < channels; ++c)
            out[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = v;
    }
    return out;
}

bool speak(const std::string& text, const fs::path& path) {
    QProcess process;
    process.start("espeak-ng",
                  {"-w", QString::fromStdString(path.string()), QString::fromStdString(text)});
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0 && fs::exists(path);
}

fs::path whisperTestModel() {
    return TAVREN_TEST_WHISPER_MODEL_PATH;
}
fs::path whisperTestFixture(const std::string& name) {
    return fs::path(TAVREN_TEST_MODEL_DIR) / ("whisper-" + name + ".bin");
}
fs::path parakeetTestModel() {
    return TAVREN_TEST_PARAKEET_MODEL_PATH;
}

std::vector<std::uint8_t> modelFileBytes(DictationModelKind kind) {
    std::ifstream in(kind == DictationModelKind::parakeetV3 ? parakeetTestModel()
                                                            : whisperTestModel(),
                     std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> modelFileHead(DictationModelKind kind) {
    std::ifstream in(kind == DictationModelKind::parakeetV3 ? parakeetTestModel()
                                                            : whisperTestModel(),
                     std::ios::binary);
    std::vector<std::uint8_t> head(256);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name))
        m_old = old;
    ::setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (m_old)
        ::setenv(m_name.c_str(), m_old->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

namespace {
// The texts stay readable once the resource folder points elsewhere.
fs::path keepTextTables() {
    static const bool once = [] {
        L10n::setTableDirectory(Paths::resourcesDir() / "l10n");
        return true;
    }();
    (void)once;
    return makeTempRoot();
}
} // namespace

ModelTree::ModelTree()
    : m_root(keepTextTables()), m_data("XDG_DATA_HOME", (m_root / "data").string()),
      m_resources("TAVREN_RESOURCE_DIR", (m_root / "resources").string()) {
    fs::create_directories(m_root / "data");
    fs::create_directories(m_root / "resources");
}

ModelTree::~ModelTree() {
    std::error_code ec;
    fs::permissions(m_root, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_root, ec);
}

fs::path ModelTree::dataModels() const {
    return m_root / "data" / "Tavren" / "Models";
}
fs::path ModelTree::resourceModels() const {
    return m_root / "resources" / "Models";
}

void ModelTree::shipWhisper(const std::optional<fs::path>& model) {
    const fs::path folder = resourceModels() / "Whisper" / BundledModelLocator::kWhisperFolderName;
    fs::create_directories(folder);
    const fs::path file = folder / BundledModelLocator::kWhisperModelFileName;
    if (model)
        fs::copy_file(*model, file, fs::copy_options::overwrite_existing);
    else
        writeFile(file, modelFileBytes(DictationModelKind::whisperTiny));
}

fs::path ModelTree::addParakeet(const std::string& name, bool shipped,
                                const std::optional<fs::path>& model) {
    const fs::path folder = (shipped ? resourceModels() : dataModels()) / "Parakeet" / name;
    fs::create_directories(folder);
    const fs::path file = folder / BundledModelLocator::kParakeetModelFileName;
    if (model)
        fs::copy_file(*model, file, fs::copy_options::overwrite_existing);
    else
        writeFile(file, modelFileBytes(DictationModelKind::parakeetV3));
    return folder;
}

} // namespace tavren::test
