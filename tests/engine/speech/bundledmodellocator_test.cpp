#include "core/l10n.h"
#include "engine/enginetestsupport.h"
#include "engine/speech/bundledmodellocator.h"
#include "engine/speech/modelerrors.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tavren {
namespace {

namespace fs = std::filesystem;
using Locator = BundledModelLocator;

constexpr auto kCurrent = Locator::kParakeetFolderName;
constexpr auto kLegacy = Locator::kLegacyParakeetFolderName;
constexpr auto kWhisper = DictationModelKind::whisperTiny;
constexpr auto kParakeet = DictationModelKind::parakeetV3;

class BundledModelLocatorTest : public ::testing::Test {
protected:
    test::ModelTree tree;
    fs::path downloads() const { return tree.dataModels() / "Parakeet"; }
};

TEST_F(BundledModelLocatorTest, foldersFollowTheDataAndResourceFolders) {
    EXPECT_EQ(Locator::dataModelsPath(), tree.dataModels());
    EXPECT_EQ(Locator::downloadDestinationPath(kParakeet), downloads());
    EXPECT_EQ(Locator::shippedPath(kWhisper),
              tree.resourceModels() / "Whisper" / "openai_whisper-tiny");
    EXPECT_EQ(Locator::shippedPath(kParakeet), tree.resourceModels() / "Parakeet" / kCurrent);
    // A downloadable model is looked for in the data folder first, each place under the
    // current name before the older one; a shipped model in the resources first.
    EXPECT_EQ(Locator::candidatePaths(kParakeet),
              (std::vector<fs::path>{downloads() / kCurrent, downloads() / kLegacy,
                                     tree.resourceModels() / "Parakeet" / kCurrent,
                                     tree.resourceModels() / "Parakeet" / kLegacy}));
    EXPECT_EQ(Locator::candidatePaths(kWhisper),
              (std::vector<fs::path>{tree.resourceModels() / "Whisper" / "openai_whisper-tiny",
                                     tree.dataModels() / "Whisper" / "openai_whisper-tiny"}));
}

TEST_F(BundledModelLocatorTest, withoutResourceFolderShippedFoldersAreAbsent) {
    test::ScopedEnv noResources("TAVREN_RESOURCE_DIR", (tree.root() / "missing").string());
    EXPECT_FALSE(Locator::shippedPath(kWhisper));
    EXPECT_FALSE(Locator::shippedPath(kParakeet));
    EXPECT_EQ(Locator::candidatePaths(kParakeet),
              (std::vector<fs::path>{downloads() / kCurrent, downloads() / kLegacy}));
    EXPECT_FALSE(Locator::installedPath(kWhisper));
}

TEST_F(BundledModelLocatorTest, onlyTheDownloadedFolderIsListedOnce) {
    const fs::path folder = tree.addParakeet(std::string(kCurrent));
    EXPECT_EQ(Locator::installedPath(kParakeet), folder);
    // The older name resolves to the same folder and is dropped as a duplicate.
    EXPECT_EQ(Locator::downloadedExistingPaths(kParakeet), std::vector<fs::path>{folder});
}

TEST_F(BundledModelLocatorTest, olderFolderAloneFailsTheCheckButIsListedAndDeleted) {
    const fs::path legacy = tree.addParakeet(std::string(kLegacy));
    EXPECT_FALSE(Locator::installedPath(kParakeet));
    EXPECT_EQ(Locator::downloadedExistingPaths(kParakeet), std::vector<fs::path>{legacy});
    ASSERT_TRUE(Locator::deleteDownloaded(kParakeet).ok());
    EXPECT_FALSE(fs::exists(legacy));
    EXPECT_TRUE(Locator::downloadedExistingPaths(kParakeet).empty());
}

TEST_F(BundledModelLocatorTest, bothNamesAreListedNewerFirstAndDeleted) {
    const fs::path legacy = tree.addParakeet(std::string(kLegacy));
    const fs::path current = tree.addParakeet(std::string(kCurrent));
    EXPECT_EQ(Locator::downloadedExistingPaths(kParakeet),
              (std::vector<fs::path>{current, legacy}));
    EXPECT_EQ(Locator::installedPath(kParakeet), current);
    ASSERT_TRUE(Locator::deleteDownloaded(kParakeet).ok());
    EXPECT_FALSE(fs::exists(current));
    EXPECT_FALSE(fs::exists(legacy));
}

TEST_F(BundledModelLocatorTest, incompleteDownloadLosesToAShippedModel) {
    const fs::path downloaded = tree.addParakeet(std::string(kCurrent));
    // An empty model file does not count: the check wants a non-empty file.
    test::writeFile(downloaded / Locator::kParakeetModelFileName, {});
    const fs::path shipped = tree.addParakeet(std::string(kCurrent), true);
    EXPECT_EQ(Locator::installedPath(kParakeet), shipped);
    // Deleting never touches the shipped folder.
    ASSERT_TRUE(Locator::deleteDownloaded(kParakeet).ok());
    EXPECT_TRUE(fs::exists(shipped));
    EXPECT_EQ(Locator::installedPath(kParakeet), shipped);
}

TEST_F(BundledModelLocatorTest, nothingAnywhere) {
    EXPECT_FALSE(Locator::installedPath(kParakeet));
    EXPECT_TRUE(Locator::downloadedExistingPaths(kParakeet).empty());
    EXPECT_TRUE(Locator::deleteDownloaded(kParakeet).ok());
    EXPECT_FALSE(Locator::existingDirectory(kParakeet, std::nullopt));
    EXPECT_FALSE(Locator::installedPath(kWhisper));
}

TEST_F(BundledModelLocatorTest, olderShippedFolderPassesThroughItsSibling) {
    const fs::path legacy = tree.addParakeet(std::string(kLegacy), true);
    EXPECT_FALSE(Locator::installedPath(kParakeet));
    const fs::path sibling = tree.addParakeet(std::string(kCurrent), true);
    // The shipped folder comes before the older shipped one in the candidate order.
    EXPECT_EQ(Locator::installedPath(kParakeet), sibling);
    EXPECT_EQ(Locator::modelFile(kParakeet, legacy), sibling / Locator::kParakeetModelFileName);
}

TEST_F(BundledModelLocatorTest, existingDirectoryFallsBackToTheSibling) {
    EXPECT_FALSE(Locator::existingDirectory(kParakeet, downloads() / kLegacy));
    const fs::path current = tree.addParakeet(std::string(kCurrent));
    EXPECT_EQ(Locator::existingDirectory(kParakeet, downloads() / kLegacy), current);
    EXPECT_EQ(Locator::existingDirectory(kParakeet, current), current);
}

TEST_F(BundledModelLocatorTest, whisperFolderNeedsTheModelFile) {
    const auto url = Locator::shippedPath(kWhisper);
    EXPECT_FALSE(Locator::passesModelCheck(kWhisper, *url));
    fs::create_directories(*url);
    EXPECT_FALSE(Locator::passesModelCheck(kWhisper, *url));
    // An empty file is no model, shipped or not.
    fs::create_directories(*url);
    test::writeFile(*url / Locator::kWhisperModelFileName, {});
    EXPECT_FALSE(Locator::passesModelCheck(kWhisper, *url));
    EXPECT_EQ(Locator::fileCondition(kWhisper, *url), ModelFileCondition::damaged);
    // A file with a Whisper header passes; the full check runs when it loads.
    tree.shipWhisper();
    EXPECT_TRUE(Locator::passesModelCheck(kWhisper, *url));
    EXPECT_EQ(Locator::installedPath(kWhisper), url);
    // A plain file in place of the folder counts as no folder.
    fs::remove_all(*url);
    test::writeFile(*url, {1, 2, 3});
    EXPECT_FALSE(Locator::passesModelCheck(kWhisper, *url));
    EXPECT_FALSE(Locator::existingDirectory(kWhisper, url));
}

// Without the shipped model, the copy in the data folder (downloaded or put there by hand) is
// the one to load; a shipped model wins when both exist.
TEST_F(BundledModelLocatorTest, whisperIsAlsoFoundInTheDataFolder) {
    const fs::path downloaded = tree.dataModels() / "Whisper" / "openai_whisper-tiny";
    EXPECT_EQ(Locator::downloadedPath(kWhisper), downloaded);
    EXPECT_EQ(Locator::downloadDestinationPath(kWhisper), tree.dataModels() / "Whisper");
    EXPECT_FALSE(Locator::installedPath(kWhisper));

    fs::create_directories(downloaded);
    test::writeFile(downloaded / Locator::kWhisperModelFileName,
                    test::modelFileBytes(DictationModelKind::whisperTiny));
    EXPECT_EQ(Locator::installedPath(kWhisper), downloaded);
    {
        test::ScopedEnv noResources("TAVREN_RESOURCE_DIR", (tree.root() / "missing").string());
        EXPECT_EQ(Locator::installedPath(kWhisper), downloaded);
    }

    tree.shipWhisper();
    EXPECT_EQ(Locator::installedPath(kWhisper), Locator::shippedPath(kWhisper));
    EXPECT_EQ(Locator::shippedPath(kWhisper),
              tree.resourceModels() / "Whisper" / "openai_whisper-tiny");
}

TEST_F(BundledModelLocatorTest, deletionStopsAtTheFirstFailure) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root removes folders regardless of permissions";
    const fs::path current = tree.addParakeet(std::string(kCurrent));
    const fs::path legacy = tree.addParakeet(std::string(kLegacy));
    ::chmod(downloads().c_str(), 0500);
    const auto status = Locator::deleteDownloaded(kParakeet);
    ::chmod(downloads().c_str(), 0700);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().typeName, "FileError");
    EXPECT_EQ(status.error().localizedDescription.find(tree.root().string()), std::string::npos);
    EXPECT_TRUE(fs::exists(legacy));
}

// A damaged file (an empty or cut copy, an error page saved under the model's name, the other
// engine's model) is not an installed model: the next candidate is used, and when none passes
// the damaged one is named so that it can be replaced.
TEST_F(BundledModelLocatorTest, aDamagedModelFileIsNotInstalled) {
    const fs::path shipped = *Locator::shippedPath(kWhisper);
    const fs::path downloaded = Locator::downloadedPath(kWhisper);
    fs::create_directories(shipped);
    test::writeFile(shipped / Locator::kWhisperModelFileName, {'<', 'h', 't', 'm', 'l', '>'});
    EXPECT_FALSE(Locator::installedPath(kWhisper));
    EXPECT_EQ(Locator::damagedPath(kWhisper), shipped);

    // A good copy in the data folder is used instead.
    fs::create_directories(downloaded);
    test::writeFile(downloaded / Locator::kWhisperModelFileName,
                    test::modelFileBytes(DictationModelKind::whisperTiny));
    EXPECT_EQ(Locator::installedPath(kWhisper), downloaded);
    EXPECT_FALSE(Locator::damagedPath(kWhisper));

    // Nothing there at all is missing, not damaged.
    fs::remove_all(shipped);
    fs::remove_all(downloaded);
    EXPECT_FALSE(Locator::damagedPath(kWhisper));

    // The other engine's file under Parakeet's name.
    const fs::path parakeet =
        tree.addParakeet(std::string(kCurrent), false, test::whisperTestModel());
    EXPECT_FALSE(Locator::installedPath(kParakeet));
    EXPECT_EQ(Locator::damagedPath(kParakeet), parakeet);
    EXPECT_EQ(Locator::downloadedExistingPaths(kParakeet), std::vector<fs::path>{parakeet});
}

// The refusal of a start without a usable model says why: a damaged file (of the chosen model
// first, else of the shipped one) or none at all. The code stays the missing-model one.
TEST_F(BundledModelLocatorTest, theRefusalSaysWhetherTheModelIsMissingOrDamaged) {
    const fs::path whisperFile = Locator::modelFile(kWhisper, Locator::downloadedPath(kWhisper));
    const fs::path parakeetFile = Locator::modelFile(kParakeet, Locator::downloadedPath(kParakeet));
    const auto head = test::modelFileHead(kWhisper);
    const auto whole = test::modelFileBytes(kWhisper);
    struct Case {
        const char* name;
        const std::vector<std::uint8_t>* whisper;  // in the data folder; null: none
        const std::vector<std::uint8_t>* parakeet; // null: none
        DictationModelKind requested;
        const char* text;
    };
    const Case cases[] = {
        {"nothing", nullptr, nullptr, kWhisper, "dictationError.noBundledModel"},
        {"whisper a header alone", &head, nullptr, kWhisper, "dictationError.modelDamaged"},
        {"parakeet chosen, whisper damaged", &head, nullptr, kParakeet,
         "dictationError.modelDamaged"},
        {"parakeet chosen and damaged", nullptr, &whole, kParakeet, "dictationError.modelDamaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(tree.dataModels());
        fs::remove_all(tree.resourceModels());
        for (const auto& [file, bytes] :
             {std::pair{whisperFile, c.whisper}, std::pair{parakeetFile, c.parakeet}}) {
            if (!bytes)
                continue;
            fs::create_directories(file.parent_path());
            test::writeFile(file, *bytes);
        }
        const Error refusal = unusableModelError(c.requested);
        EXPECT_EQ(refusal.typeName, "DictationError");
        EXPECT_EQ(refusal.code, "noBundledModel");
        EXPECT_EQ(refusal.localizedDescription, L10n::localizedString(c.text));
    }
}

} // namespace
} // namespace tavren
