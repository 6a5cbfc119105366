#include "engine/enginetestsupport.h"
#include "engine/speech/modelfilecheck.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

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

} // namespace
} // namespace tavren
