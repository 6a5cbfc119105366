#include "engine/enginetestsupport.h"
#include "engine/speech/bundledmodellocator.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tavren {
namespace {

namespace fs = std::filesystem;
using Locator = BundledModelLocator;

constexpr auto kCurrent = Locator::kParakeetFolderName;
constexpr auto kLegacy = Locator::kLegacyParakeetFolderName;

class BundledModelLocatorTest : public ::testing::Test {
protected:
    test::ModelTree tree;
    fs::path downloads() const { return tree.dataModels() / "Parakeet"; }
};

TEST_F(BundledModelLocatorTest, foldersFollowTheDataAndResourceFolders) {
    EXPECT_EQ(Locator::dataModelsPath(), tree.dataModels());
    EXPECT_EQ(Locator::parakeetDownloadDestinationPath(), downloads());
    EXPECT_EQ(Locator::whisperTinyPath(),
              tree.resourceModels() / "Whisper" / "openai_whisper-tiny");
    EXPECT_EQ(Locator::bundledParakeetV3Path(), tree.resourceModels() / "Parakeet" / kCurrent);
    EXPECT_EQ(Locator::legacyBundledParakeetV3Path(), tree.resourceModels() / "Parakeet" / kLegacy);
}

TEST_F(BundledModelLocatorTest, withoutResourceFolderShippedFoldersAreAbsent) {
    test::ScopedEnv noResources("TAVREN_RESOURCE_DIR", (tree.root() / "missing").string());
    EXPECT_FALSE(Locator::whisperTinyPath());
    EXPECT_FALSE(Locator::bundledParakeetV3Path());
    EXPECT_FALSE(Locator::legacyBundledParakeetV3Path());
    EXPECT_FALSE(Locator::modelExists(Locator::whisperTinyPath()));
}

TEST_F(BundledModelLocatorTest, onlyTheDownloadedFolderIsListedOnce) {
    const fs::path folder = tree.addParakeet(std::string(kCurrent));
    EXPECT_EQ(Locator::parakeetV3Path(), folder);
    // The older name resolves to the same folder and is dropped as a duplicate.
    EXPECT_EQ(Locator::downloadedParakeetV3ExistingPaths(), std::vector<fs::path>{folder});
}

TEST_F(BundledModelLocatorTest, olderFolderAloneFailsTheCheckButIsListedAndDeleted) {
    const fs::path legacy = tree.addParakeet(std::string(kLegacy));
    EXPECT_FALSE(Locator::parakeetV3Path());
    EXPECT_EQ(Locator::downloadedParakeetV3ExistingPaths(), std::vector<fs::path>{legacy});
    ASSERT_TRUE(Locator::deleteDownloadedParakeetV3().ok());
    EXPECT_FALSE(fs::exists(legacy));
    EXPECT_TRUE(Locator::downloadedParakeetV3ExistingPaths().empty());
}

TEST_F(BundledModelLocatorTest, bothNamesAreListedNewerFirstAndDeleted) {
    const fs::path legacy = tree.addParakeet(std::string(kLegacy));
    const fs::path current = tree.addParakeet(std::string(kCurrent));
    EXPECT_EQ(Locator::downloadedParakeetV3ExistingPaths(),
              (std::vector<fs::path>{current, legacy}));
    EXPECT_EQ(Locator::parakeetV3Path(), current);
    ASSERT_TRUE(Locator::deleteDownloadedParakeetV3().ok());
    EXPECT_FALSE(fs::exists(current));
    EXPECT_FALSE(fs::exists(legacy));
}

TEST_F(BundledModelLocatorTest, incompleteDownloadLosesToAShippedModel) {
    const fs::path downloaded = tree.addParakeet(std::string(kCurrent));
    // An empty model file does not count: the check wants a non-empty file.
    test::writeFile(downloaded / Locator::kParakeetModelFileName, {});
    const fs::path shipped = tree.addParakeet(std::string(kCurrent), true);
    EXPECT_EQ(Locator::parakeetV3Path(), shipped);
    // Deleting never touches the shipped folder.
    ASSERT_TRUE(Locator::deleteDownloadedParakeetV3().ok());
    EXPECT_TRUE(fs::exists(shipped));
    EXPECT_EQ(Locator::parakeetV3Path(), shipped);
}

TEST_F(BundledModelLocatorTest, nothingAnywhere) {
    EXPECT_FALSE(Locator::parakeetV3Path());
    EXPECT_TRUE(Locator::downloadedParakeetV3ExistingPaths().empty());
    EXPECT_TRUE(Locator::deleteDownloadedParakeetV3().ok());
    EXPECT_FALSE(Locator::existingDirectory(std::nullopt));
    EXPECT_FALSE(Locator::modelExists(std::nullopt));
}

TEST_F(BundledModelLocatorTest, olderShippedFolderPassesThroughItsSibling) {
    const fs::path legacy = tree.addParakeet(std::string(kLegacy), true);
    EXPECT_FALSE(Locator::parakeetV3Path());
    const fs::path sibling = tree.addParakeet(std::string(kCurrent), true);
    // The shipped folder comes before the older shipped one in the candidate order.
    EXPECT_EQ(Locator::parakeetV3Path(), sibling);
    EXPECT_EQ(Locator::parakeetModelFile(legacy), sibling / Locator::kParakeetModelFileName);
}

TEST_F(BundledModelLocatorTest, existingDirectoryFallsBackToTheSibling) {
    EXPECT_FALSE(Locator::existingDirectory(downloads() / kLegacy));
    const fs::path current = tree.addParakeet(std::string(kCurrent));
    EXPECT_EQ(Locator::existingDirectory(downloads() / kLegacy), current);
    EXPECT_EQ(Locator::existingDirectory(current), current);
}

TEST_F(BundledModelLocatorTest, whisperFolderNeedsTheModelFile) {
    const auto url = Locator::whisperTinyPath();
    EXPECT_FALSE(Locator::modelExists(url));
    fs::create_directories(*url);
    EXPECT_FALSE(Locator::modelExists(url));
    tree.shipWhisper();
    EXPECT_TRUE(Locator::modelExists(url));
    // A plain file in place of the folder counts as no folder.
    fs::remove_all(*url);
    test::writeFile(*url, {1, 2, 3});
    EXPECT_FALSE(Locator::modelExists(url));
    EXPECT_FALSE(Locator::existingDirectory(url));
}

// Without the shipped model, the copy in the data folder (downloaded or put there by hand) is
// the one to load; a shipped model wins when both exist.
TEST_F(BundledModelLocatorTest, whisperIsAlsoFoundInTheDataFolder) {
    const fs::path downloaded = tree.dataModels() / "Whisper" / "openai_whisper-tiny";
    EXPECT_EQ(Locator::downloadedWhisperTinyPath(), downloaded);
    EXPECT_EQ(Locator::whisperDownloadDestinationPath(), tree.dataModels() / "Whisper");
    EXPECT_FALSE(Locator::modelExists(Locator::whisperTinyPath()));

    fs::create_directories(downloaded);
    test::writeFile(downloaded / Locator::kWhisperModelFileName, {1, 2, 3});
    EXPECT_EQ(Locator::whisperTinyPath(), downloaded);
    EXPECT_TRUE(Locator::modelExists(Locator::whisperTinyPath()));
    {
        test::ScopedEnv noResources("TAVREN_RESOURCE_DIR", (tree.root() / "missing").string());
        EXPECT_EQ(Locator::whisperTinyPath(), downloaded);
    }

    tree.shipWhisper();
    EXPECT_EQ(Locator::whisperTinyPath(), Locator::shippedWhisperTinyPath());
    EXPECT_EQ(Locator::shippedWhisperTinyPath(),
              tree.resourceModels() / "Whisper" / "openai_whisper-tiny");
}

TEST_F(BundledModelLocatorTest, deletionStopsAtTheFirstFailure) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root removes folders regardless of permissions";
    const fs::path current = tree.addParakeet(std::string(kCurrent));
    const fs::path legacy = tree.addParakeet(std::string(kLegacy));
    ::chmod(downloads().c_str(), 0500);
    const auto status = Locator::deleteDownloadedParakeetV3();
    ::chmod(downloads().c_str(), 0700);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().typeName, "FileError");
    EXPECT_EQ(status.error().localizedDescription.find(tree.root().string()), std::string::npos);
    EXPECT_TRUE(fs::exists(legacy));
}

} // namespace
} // namespace tavren
