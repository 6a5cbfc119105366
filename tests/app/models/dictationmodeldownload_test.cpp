// The models page's download figure and text, and the analytics length label.
#include "app/dictation/lengthbucket.h"
#include "app/models/dictationmodeldownload.h"
#include "core/l10n.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>

namespace tavren {
namespace {

using Progress = DictationModelDownloadProgress;

HubDownloadProgress downloading(double fraction, int done = 0, int total = 1) {
    return {HubDownloadPhase::downloading, fraction, done, total, {}};
}

HubDownloadProgress compiling(std::string name, double fraction = 0.5) {
    return {HubDownloadPhase::compiling, fraction, 1, 1, std::move(name)};
}

TEST(DictationModelDownloadProgressTest, figureNeverGoesBackAndFollowsThePhase) {
    const HubDownloadProgress listing{HubDownloadPhase::listing, 0.9, 0, 0, {}};
    struct Case {
        const char* what;
        HubDownloadProgress report;
        double lower;
        double expected;
    };
    const Case cases[] = {
        {"a quarter of the bytes", downloading(0.25), 0, 0.36},
        {"half the bytes fill the download share", downloading(0.5), 0, 0.72},
        {"the second half adds nothing", downloading(0.8), 0, 0.72},
        {"a restored figure is not undercut", downloading(0.1), 0.432, 0.432},
        {"no file count keeps the figure", downloading(0.4, 0, 0), 0.3, 0.3},
        {"listing keeps the figure", listing, 0.2, 0.2},
        {"preprocessor", compiling("Preprocessor.mlmodelc"), 0.72, 0.72},
        {"encoder", compiling("Encoder.mlmodelc"), 0.72, 0.79},
        {"decoder", compiling("Decoder.mlmodelc"), 0.79, 0.86},
        {"joint decision", compiling("JointDecisionv3.mlmodelc"), 0.86, 0.9299999999999999},
        {"another named step takes the fraction", compiling("Other.mlmodelc", 0.95), 0.86, 0.95},
        {"verification without a name keeps the figure", compiling(""), 0.72, 0.72},
        {"fractions past 1 are clamped", compiling("Other", 3), 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(Progress::normalized(c.report, c.lower), c.expected) << c.what;
    EXPECT_LT(Progress::normalized(compiling("JointDecisionv3.mlmodelc"), 0), 0.93);
}

TEST(DictationModelDownloadProgressTest, messageAndLogWordFollowThePhase) {
    EXPECT_EQ(Progress::message(downloading(0.1, 0, 1)),
              L10n::formattedString("download.downloadingFiles", {"0", "1"}));
    EXPECT_EQ(Progress::message(downloading(0.1, 0, 0)),
              L10n::localizedString("download.preparing"));
    EXPECT_EQ(Progress::message(compiling("Encoder.mlmodelc")),
              L10n::formattedString("download.preparingModel", {"Encoder.mlmodelc"}));
    EXPECT_EQ(Progress::message(compiling("")), L10n::localizedString("download.finishing"));
    EXPECT_EQ(Progress::message({}), L10n::localizedString("download.preparing"));
    EXPECT_EQ(Progress::phaseName(HubDownloadPhase::compiling), "compiling");
}

TEST(DictationModelDownloadProgressTest, filesOnDiskRestoreTheirShareOfTheDownload) {
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    const std::vector<std::string> required = {"a", "b", "c", "d", "e"};
    EXPECT_DOUBLE_EQ(Progress::onDisk(folder, required), 0);
    for (const char* name : {"a", "c", "e"})
        std::ofstream(folder / name) << "x";
    EXPECT_DOUBLE_EQ(Progress::onDisk(folder, required), 0.432);
    EXPECT_DOUBLE_EQ(Progress::onDisk(folder, {"a"}), 0.72);
    EXPECT_DOUBLE_EQ(Progress::onDisk(folder / "missing", required), 0);
}

TEST(DictationModelDownloadRunTest, abortingForDeletionStopsTheRunningDownloadOnly) {
    DictationModelDownloadRun run;
    run.abortForDeletion();
    EXPECT_FALSE(run.deletionAwaitsEnd());
    const std::uint64_t id = run.begin();
    const std::stop_token token = run.stopToken();
    EXPECT_TRUE(run.isCurrent(id));
    run.abortForDeletion();
    EXPECT_TRUE(token.stop_requested());
    EXPECT_TRUE(run.deletionAwaitsEnd());
    run.end();
    EXPECT_FALSE(run.isCurrent(id));
    // A new run has a fresh token and another id.
    const std::uint64_t next = run.begin();
    EXPECT_NE(next, id);
    EXPECT_FALSE(run.stopToken().stop_requested());
    EXPECT_FALSE(run.deletionAwaitsEnd());
}

TEST(DictationModelDownloadRunTest, destroyingARunningRunStopsItsDownload) {
    std::stop_token token;
    {
        DictationModelDownloadRun run;
        run.begin();
        token = run.stopToken();
    }
    EXPECT_TRUE(token.stop_requested());
}

TEST(LengthBucketTest, labelsByUserPerceivedCharacters) {
    const std::string accented = "e\xCC\x81"; // e + combining acute: one character
    struct Case {
        std::string text;
        const char* label;
    };
    const Case cases[] = {
        {"", "0"},
        {std::string(50, 'a'), "1_50"},
        {std::string(49, 'a') + accented, "1_50"},
        {std::string(51, 'a'), "51_200"},
        {std::string(200, 'a'), "51_200"},
        {std::string(201, 'a'), "201_1000"},
        {std::string(1000, 'a'), "201_1000"},
        {std::string(1001, 'a'), "1000_plus"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lengthBucket(c.text), c.label) << c.text.size();
}

} // namespace
} // namespace tavren
