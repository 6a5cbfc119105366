#include "core/text.h"
#include "engine/enginetestsupport.h"
#include "engine/speech/modelfilecheck.h"

#include <gtest/gtest.h>
#include <parakeet.h>
#include <whisper.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

namespace tavren {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using Check = Status (*)(const fs::path&);

struct Engine {
    const char* name;
    Check check;
    fs::path model;
    fs::path otherModel;
};

TEST(ModelFileCheckTest, generatedModelsPassAndDamagedOnesFail) {
    const Engine engines[] = {
        {"whisper", checkWhisperModelFile, test::whisperTestModel(), test::parakeetTestModel()},
        {"parakeet", checkParakeetModelFile, test::parakeetTestModel(), test::whisperTestModel()},
    };
    test::ModelTree tree;
    for (const auto& engine : engines) {
        SCOPED_TRACE(engine.name);
        ASSERT_TRUE(engine.check(engine.model).ok());
        const auto good = readBytes(engine.model);
        ASSERT_GT(good.size(), 1000u);

        auto f32 = good;
        // The ftype of a Whisper header (the 11th value): all-f32 models abort in whisper_full.
        f32[4 + 10 * 4] = 0;
        auto hugeVocabulary = good;
        hugeVocabulary[4] = 0xFF;
        hugeVocabulary[7] = 0x7F;
        // Weight types that ggml cannot map abort it when asked: the check must say damaged.
        const auto withFileType = [&](std::int32_t type) {
            auto bytes = good;
            const std::size_t at = 4 + (engine.check == checkWhisperModelFile ? 10 : 6) * 4;
            std::memcpy(bytes.data() + at, &type, sizeof type);
            return bytes;
        };
        struct Case {
            const char* name;
            std::vector<std::uint8_t> bytes;
            bool whisperOnly = false;
        };
        const Case cases[] = {
            {"empty", {}},
            {"headerCut", {good.begin(), good.begin() + 30}},
            {"tailCut", {good.begin(), good.end() - 100}},
            {"lastByteMissing", {good.begin(), good.end() - 1}},
            {"trailingBytes",
             [&] {
                 auto b = good;
                 b.insert(b.end(), 20, 0);
                 return b;
             }()},
            {"otherEngine", readBytes(engine.otherModel)},
            {"absurdHeader", hugeVocabulary},
            {"allF32Whisper", f32, true},
            {"fileType4", withFileType(4)},
            {"fileType6", withFileType(6)},
            {"fileType999", withFileType(999)},
        };
        for (const auto& c : cases) {
            if (c.whisperOnly && engine.check != checkWhisperModelFile)
                continue;
            const fs::path file = tree.root() / (std::string(engine.name) + "-" + c.name + ".bin");
            test::writeFile(file, c.bytes);
            const auto status = engine.check(file);
            ASSERT_FALSE(status.ok()) << c.name;
            EXPECT_EQ(status.error().typeName, "SpeechModelError") << c.name;
            EXPECT_EQ(status.error().code, "damagedModel") << c.name;
            EXPECT_EQ(status.error().localizedDescription.find(file.string()), std::string::npos);
        }
        const auto missing = engine.check(tree.root() / "missing.bin");
        ASSERT_FALSE(missing.ok());
        EXPECT_EQ(missing.error().code, "modelMissing");
    }
}

// Whether whisper.cpp's own loader takes the file.
bool whisperLoads(const fs::path& file) {
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false;
    whisper_context* context = whisper_init_from_file_with_params(file.c_str(), params);
    whisper_free(context);
    return context != nullptr;
}

bool parakeetLoads(const fs::path& file) {
    parakeet_context_params params = parakeet_context_default_params();
    params.use_gpu = false;
    parakeet_context* context = parakeet_init_from_file_with_params(file.c_str(), params);
    parakeet_free(context);
    return context != nullptr;
}

// `bytes` with the header's 32-bit values at these indexes (after the magic) replaced.
std::vector<std::uint8_t> withHeader(std::vector<std::uint8_t> bytes,
                                     std::initializer_list<std::pair<int, std::int32_t>> values) {
    for (const auto& [index, value] : values)
        std::memcpy(bytes.data() + 4 + 4 * index, &value, sizeof value);
    return bytes;
}

std::vector<std::uint8_t> withTail(std::vector<std::uint8_t> bytes, std::size_t count) {
    bytes.insert(bytes.end(), count, 0x5A);
    return bytes;
}

// `bytes` with the first occurrence of the tensor name `from` spelled `to` (of its length).
std::vector<std::uint8_t> renamed(std::vector<std::uint8_t> bytes, std::string_view from,
                                  std::string_view to) {
    const auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    EXPECT_NE(at, bytes.end()) << from;
    if (at != bytes.end())
        std::copy(to.begin(), to.end(), at);
    return bytes;
}

// The check takes the files whisper.cpp loads, whatever their weight type, and refuses the ones
// its loaders refuse: each case is also given to the loader itself, where that cannot abort the
// test (a header with unequal widths trips an assertion; a large-v3 header allocates gigabytes).
TEST(ModelFileCheckTest, takesTheFilesTheLoadersLoadAndRefusesTheOnesTheyRefuse) {
    const auto whisper = readBytes(test::whisperTestModel());
    const auto fixture = [](const std::string& name) {
        return readBytes(test::whisperTestFixture(name));
    };
    const auto largeV3 = fixture("mels128-vocab51866");
    // large-v3's widths over its layer counts of narrower tensors.
    const auto largeV3Header =
        withHeader(fixture("layers32-mels128"), {{2, 1280}, {3, 20}, {6, 1280}, {7, 20}});
    const auto parakeet = readBytes(test::parakeetTestModel());
    using Load = bool (*)(const fs::path&);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool loads;
        Check check = checkWhisperModelFile;
        Load load = whisperLoads; // none: not tried
    };
    const Case cases[] = {
        {"f16", fixture("one-word-f16"), true},
        {"q4_0", fixture("one-word-q4_0"), true},
        {"q5_0", fixture("one-word-q5_0"), true},
        {"q5_1", fixture("one-word-q5_1"), true},
        {"q8_0", fixture("one-word-q8_0"), true},
        {"q4_0, 256 wide", fixture("wide-q4_0"), true},
        {"q2_k", fixture("wide-q2_k"), true},
        {"128 mel bins, 51866 tokens", largeV3, true},
        {"1 byte after the last tensor", withTail(whisper, 1), true},
        {"11 bytes after the last tensor", withTail(whisper, 11), true},
        {"12 bytes after the last tensor", withTail(whisper, 12), false, checkWhisperModelFile,
         nullptr},
        {"51867 tokens over the usual vocabulary", fixture("vocab51867"), false},
        {"52000 tokens over the usual vocabulary", fixture("vocab52000"), false},
        {"f16 tensors under a q8_0 header", withHeader(fixture("one-word-f16"), {{10, 7}}), false},
        {"a tensor under a name the loader does not know",
         renamed(whisper, "decoder.ln.bias", "decoder.ln.biaz"), false},
        {"unequal text and audio widths", withHeader(whisper, {{6, 16}, {7, 2}}), false,
         checkWhisperModelFile, nullptr},
        {"a large-v3 header over tensors of other shapes", largeV3Header, false,
         checkWhisperModelFile, nullptr},
        {"a large-v3 header over fewer tensors",
         withHeader(largeV3, {{2, 1280}, {3, 20}, {4, 32}, {6, 1280}, {7, 20}, {8, 32}}), false,
         checkWhisperModelFile, nullptr},
        {"parakeet, 1 byte after the last tensor", withTail(parakeet, 1), true,
         checkParakeetModelFile, parakeetLoads},
        {"parakeet, 11 bytes after the last tensor", withTail(parakeet, 11), true,
         checkParakeetModelFile, parakeetLoads},
        {"parakeet, a tensor under a name the loader does not know",
         renamed(parakeet, "joint.pred.bias", "joint.pred.biaz"), false, checkParakeetModelFile,
         parakeetLoads},
    };
    test::ModelTree tree;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        const fs::path file = tree.root() / concat("case-", index++, ".bin");
        test::writeFile(file, c.bytes);
        const Status status = c.check(file);
        EXPECT_EQ(status.ok(), c.loads);
        if (!status.ok()) {
            EXPECT_EQ(status.error().code, "damagedModel");
        }
        const ModelFileCondition condition = c.check == checkWhisperModelFile
                                                 ? whisperModelFileCondition(file)
                                                 : parakeetModelFileCondition(file);
        EXPECT_EQ(condition, c.loads ? ModelFileCondition::usable : ModelFileCondition::damaged);
        if (c.load) {
            EXPECT_EQ(c.load(file), c.loads) << "the loader disagrees";
        }
    }
}

// The check behind "is the model there" walks the whole file, so that a cut, header-only or
// foreign file is refused before a dictation records anything, not after.
TEST(ModelFileCheckTest, theConditionTellsMissingDamagedAndUsableFilesApart) {
    using Condition = ModelFileCondition;
    using ConditionCheck = ModelFileCondition (*)(const fs::path&);
    struct EngineCase {
        const char* name;
        ConditionCheck check;
        fs::path model;
        fs::path otherModel;
    };
    const EngineCase engines[] = {
        {"whisper", whisperModelFileCondition, test::whisperTestModel(), test::parakeetTestModel()},
        {"parakeet", parakeetModelFileCondition, test::parakeetTestModel(),
         test::whisperTestModel()},
    };
    test::ModelTree tree;
    for (const auto& engine : engines) {
        SCOPED_TRACE(engine.name);
        const auto good = readBytes(engine.model);
        const std::string html = "<!DOCTYPE html><html><body>Not found</body></html>";
        auto badHeader = good;
        // Whisper n_text_layer, Parakeet subsampling_factor: out of their ranges.
        badHeader[4 + 8 * 4] = 81;
        auto gguf = good;
        std::memcpy(gguf.data(), "GGUF", 4);
        auto withTail = good;
        withTail.insert(withTail.end(), 4096, 0);
        struct Case {
            const char* name;
            std::optional<std::vector<std::uint8_t>> bytes; // none: no file
            Condition expected;
        };
        const Case cases[] = {
            {"the generated model", good, Condition::usable},
            {"no file", std::nullopt, Condition::missing},
            {"empty", std::vector<std::uint8_t>{}, Condition::damaged},
            {"a header alone", {{good.begin(), good.begin() + 256}}, Condition::damaged},
            {"cut half way", {{good.begin(), good.begin() + good.size() / 2}}, Condition::damaged},
            {"the last byte missing", {{good.begin(), good.end() - 1}}, Condition::damaged},
            {"bytes after the last tensor", withTail, Condition::damaged},
            {"truncated in the header", {{good.begin(), good.begin() + 30}}, Condition::damaged},
            {"truncated after the magic", {{good.begin(), good.begin() + 4}}, Condition::damaged},
            {"the other engine's model", readBytes(engine.otherModel), Condition::damaged},
            {"a GGUF header", gguf, Condition::damaged},
            {"an error page", {{html.begin(), html.end()}}, Condition::damaged},
            {"absurd header values", badHeader, Condition::damaged},
        };
        for (const auto& c : cases) {
            const fs::path file =
                tree.root() / (std::string(engine.name) + "-condition-" + c.name + ".bin");
            if (c.bytes)
                test::writeFile(file, *c.bytes);
            EXPECT_EQ(engine.check(file), c.expected) << c.name;
        }
        // A folder under the file's name is no file.
        fs::create_directories(tree.root() / "folder.bin");
        EXPECT_EQ(engine.check(tree.root() / "folder.bin"), Condition::missing);
    }
}

// The condition of `file` as an ordinary user would find it: the test forks and drops to
// "nobody" when it runs as root, who reads every file whatever its permissions.
ModelFileCondition conditionAsUser(ModelFileCondition (*check)(const fs::path&),
                                   const fs::path& file) {
    if (::geteuid() != 0)
        return check(file);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        ::_exit(static_cast<int>(check(file)));
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) == 100)
        ADD_FAILURE() << "the check did not run as an ordinary user";
    return static_cast<ModelFileCondition>(WEXITSTATUS(status));
}

// A model the user cannot read is not called damaged: changing its permissions mends it.
TEST(ModelFileCheckTest, aFileItsPermissionsKeepFromBeingReadIsUnreadable) {
    test::ModelTree tree;
    const fs::path folder = tree.root() / "shared";
    fs::create_directories(folder);
    for (fs::path step = folder; step != tree.root().parent_path(); step = step.parent_path())
        fs::permissions(step, fs::perms::others_exec, fs::perm_options::add);
    const fs::path whisper = folder / "whisper.bin";
    const fs::path parakeet = folder / "parakeet.bin";
    fs::copy_file(test::whisperTestModel(), whisper);
    fs::copy_file(test::parakeetTestModel(), parakeet);
    struct Case {
        fs::perms perms;
        ModelFileCondition expected;
    };
    const Case cases[] = {
        {fs::perms::none, ModelFileCondition::unreadable},
        {fs::perms::owner_write | fs::perms::others_write, ModelFileCondition::unreadable},
        {fs::perms::owner_read | fs::perms::others_read, ModelFileCondition::usable},
    };
    for (const Case& c : cases) {
        fs::permissions(whisper, c.perms);
        fs::permissions(parakeet, c.perms);
        EXPECT_EQ(conditionAsUser(whisperModelFileCondition, whisper), c.expected);
        EXPECT_EQ(conditionAsUser(parakeetModelFileCondition, parakeet), c.expected);
    }
}

} // namespace
} // namespace tavren
