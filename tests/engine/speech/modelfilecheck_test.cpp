#include "engine/enginetestsupport.h"
#include "engine/speech/modelfilecheck.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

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
