// The model catalog's rows against what they describe: the engine each factory makes, the
// folders the locator finds, the texts the views show. A row that names the wrong engine, a
// folder the locator cannot find or a text that does not exist fails here.
#include "core/l10n.h"
#include "engine/enginetestsupport.h"
#include "engine/speech/bundledmodellocator.h"
#include "engine/speech/hubdownloader.h"
#include "engine/speech/speechmodelcatalog.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace tavren {
namespace {

namespace fs = std::filesystem;
using Locator = BundledModelLocator;

// The small generated model of each kind's engine.
fs::path testModel(DictationModelKind kind) {
    return kind == DictationModelKind::parakeetV3 ? test::parakeetTestModel()
                                                  : test::whisperTestModel();
}

TEST(SpeechModelCatalogTest, everyModelKindHasOneRowAndIdsRoundTrip) {
    std::set<DictationModelKind> seen;
    for (const SpeechModelRow& row : speechModels()) {
        EXPECT_TRUE(seen.insert(row.id).second) << rawValue(row.id) << " twice";
        EXPECT_EQ(&speechModel(row.id), &row);
        EXPECT_EQ(dictationModelKindFromRaw(rawValue(row.id)), row.id);
    }
    for (const DictationModelKind kind : allDictationModelKinds())
        EXPECT_TRUE(seen.count(kind)) << rawValue(kind) << " has no row";
}

TEST(SpeechModelCatalogTest, oneShippedFallbackAndDownloadStateOnlyForDownloadableRows) {
    int shipped = 0;
    std::set<std::string_view> names;
    for (const SpeechModelRow& row : speechModels()) {
        shipped += row.isShipped() ? 1 : 0;
        // Worker threads and log lines are told apart by these names.
        EXPECT_TRUE(names.insert(row.engineName).second) << row.engineName;
        EXPECT_TRUE(names.insert(row.logName).second) << row.logName;
        EXPECT_EQ(row.downloadRequestedKey.empty(), row.isShipped()) << rawValue(row.id);
        EXPECT_EQ(row.downloadProgressKey.empty(), row.isShipped()) << rawValue(row.id);
        if (row.isDownloadable()) {
            EXPECT_NE(row.downloadRequestedKey, row.downloadProgressKey);
        }
    }
    EXPECT_EQ(shipped, 1);
    EXPECT_TRUE(shippedSpeechModel().isShipped());
    EXPECT_TRUE(offeredSpeechModel().isDownloadable());
}

// Each factory makes the engine of its own model: it loads that model's file and refuses the
// other's as damaged.
TEST(SpeechModelCatalogTest, everyFactoryMakesItsModelsEngine) {
    for (const SpeechModelRow& row : speechModels()) {
        const auto engine = row.makeEngine(true);
        ASSERT_TRUE(engine) << rawValue(row.id);
        const auto own = engine->load(testModel(row.id));
        EXPECT_TRUE(own.ok()) << rawValue(row.id) << ": " << (own ? "" : own.error().code);
        for (const SpeechModelRow& other : speechModels()) {
            if (testModel(other.id) == testModel(row.id))
                continue;
            const auto foreign = engine->load(testModel(other.id));
            ASSERT_FALSE(foreign.ok()) << rawValue(row.id) << " loaded " << rawValue(other.id);
            EXPECT_EQ(foreign.error().code, "damagedModel");
        }
        const auto unsupported = row.makeEngine(false)->load(testModel(row.id));
        ASSERT_FALSE(unsupported.ok());
        EXPECT_EQ(unsupported.error().code, "cpuUnsupported");
    }
}

// The file placed under each of a row's folder names, in the data folder, is found: the
// current name as the installed model, every name as a folder to list and delete.
TEST(SpeechModelCatalogTest, theLocatorFindsEveryFolderNameOfARow) {
    for (const SpeechModelRow& row : speechModels()) {
        std::vector<std::string_view> names = {row.folderName};
        names.insert(names.end(), row.legacyFolderNames.begin(), row.legacyFolderNames.end());
        for (const std::string_view name : names) {
            test::ModelTree tree;
            const fs::path folder = tree.dataModels() / row.familyFolder / name;
            fs::create_directories(folder);
            test::writeFile(folder / row.modelFileName, test::modelFileBytes(row.id));
            EXPECT_EQ(Locator::downloadedExistingPaths(row.id), std::vector<fs::path>{folder})
                << name;
            if (name == row.folderName) {
                EXPECT_EQ(Locator::installedPath(row.id), folder);
                // The download writes where the locator looks.
                const HubModelSpec spec = HubModelSpec::of(row.id);
                EXPECT_EQ(Locator::downloadDestinationPath(row.id) / spec.folderName, folder);
                EXPECT_EQ(spec.files, std::vector<std::string>{std::string(row.modelFileName)});
            }
            ASSERT_TRUE(Locator::deleteDownloaded(row.id).ok());
            EXPECT_FALSE(fs::exists(folder)) << name;
        }
    }
}

TEST(SpeechModelCatalogTest, theShippedFolderIsFoundInTheResources) {
    for (const SpeechModelRow& row : speechModels()) {
        test::ModelTree tree;
        const fs::path folder = tree.resourceModels() / row.familyFolder / row.folderName;
        fs::create_directories(folder);
        test::writeFile(folder / row.modelFileName, test::modelFileBytes(row.id));
        EXPECT_EQ(Locator::installedPath(row.id), folder) << rawValue(row.id);
        // A shipped folder is never listed for deletion.
        EXPECT_TRUE(Locator::downloadedExistingPaths(row.id).empty());
    }
}

TEST(SpeechModelCatalogTest, everyTextKeyOfARowIsTranslated) {
    const test::ModelTree tree; // points the text tables at the resources
    const nlohmann::json english = L10n::table("en");
    ASSERT_FALSE(english.empty());
    for (const SpeechModelRow& row : speechModels()) {
        std::vector<std::string_view> suffixes = {"title", "subtitle", "detail"};
        if (row.isShipped()) {
            suffixes.push_back("subtitleMissing");
            suffixes.push_back("detailMissing");
        }
        for (const std::string_view suffix : suffixes) {
            const std::string key = speechModelTextKey(row.id, suffix);
            EXPECT_TRUE(english.contains(key)) << key;
        }
        EXPECT_FALSE(row.symbol.empty()) << rawValue(row.id);
    }
}

} // namespace
} // namespace tavren
