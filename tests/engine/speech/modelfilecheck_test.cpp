#include "engine/enginetestsupport.h"
#include "engine/speech/modelfilecheck.h"

#include <gtest/gtest.h>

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

// The cheap check behind "is the model there": it reads the header only, so a damaged file is
// refused before a dictation records anything, not after.
TEST(ModelFileCheckTest, theHeaderCheckTellsMissingDamagedAndUsableFilesApart) {
    using Condition = ModelFileCondition;
    using HeaderCheck = ModelFileCondition (*)(const fs::path&);
    struct EngineCase {
        const char* name;
        HeaderCheck check;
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
        struct Case {
            const char* name;
            std::optional<std::vector<std::uint8_t>> bytes; // none: no file
            Condition expected;
        };
        const Case cases[] = {
            {"the generated model", good, Condition::usable},
            {"its first bytes only (fails when it loads)",
             {{good.begin(), good.begin() + 256}},
             Condition::usable},
            {"no file", std::nullopt, Condition::missing},
            {"empty", std::vector<std::uint8_t>{}, Condition::damaged},
            {"truncated in the header", {{good.begin(), good.begin() + 30}}, Condition::damaged},
            {"truncated after the magic", {{good.begin(), good.begin() + 4}}, Condition::damaged},
            {"the other engine's model", readBytes(engine.otherModel), Condition::damaged},
            {"an error page", {{html.begin(), html.end()}}, Condition::damaged},
            {"absurd header values", badHeader, Condition::damaged},
        };
        for (const auto& c : cases) {
            const fs::path file =
                tree.root() / (std::string(engine.name) + "-header-" + c.name + ".bin");
            if (c.bytes)
                test::writeFile(file, *c.bytes);
            EXPECT_EQ(engine.check(file), c.expected) << c.name;
        }
        // A folder under the file's name is no file.
        fs::create_directories(tree.root() / "folder.bin");
        EXPECT_EQ(engine.check(tree.root() / "folder.bin"), Condition::missing);
    }
}

} // namespace
} // namespace tavren
