#include "core/l10ntable.h"
#include "ui/models/dictationmodelslogic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavren {
namespace {

using Controls = DictationModelRowControls;
using Layout = DictationModelRowControls::Layout;
using Action = DictationModelRowControls::Action;
using State = DictationModelDownloadState;
constexpr auto kWhisper = DictationModelKind::whisperTiny;
constexpr auto kParakeet = DictationModelKind::parakeetV3;
constexpr auto kUsable = ModelFileCondition::usable;
constexpr auto kMissing = ModelFileCondition::missing;
constexpr auto kDamaged = ModelFileCondition::damaged;

ModelFileCondition condition(bool installed) {
    return installed ? kUsable : kMissing;
}

TEST(DictationModelsLogicTest, TrailingControlsFollowInstallSelectionDownloadAndFolders) {
    struct Case {
        const char* name;
        DictationModelKind kind;
        bool installed;
        bool selected;
        State state;
        bool foldersExist;
        Controls expected;
    };
    const Case cases[] = {
        {"whisper in use",
         kWhisper,
         true,
         true,
         State::idle(),
         false,
         {Layout::buttons, 0, "", Action::usingNow, false}},
        {"whisper installed, not chosen",
         kWhisper,
         true,
         false,
         State::idle(),
         true,
         {Layout::buttons, 0, "", Action::use, false}},
        {"parakeet missing",
         kParakeet,
         false,
         false,
         State::idle(),
         false,
         {Layout::buttons, 0, "", Action::download, false}},
        {"parakeet missing but a partial folder exists",
         kParakeet,
         false,
         false,
         State::idle(),
         true,
         {Layout::buttons, 0, "", Action::download, true}},
        {"parakeet downloaded, not chosen",
         kParakeet,
         true,
         false,
         State::idle(),
         true,
         {Layout::buttons, 0, "", Action::use, true}},
        {"parakeet in use",
         kParakeet,
         true,
         true,
         State::idle(),
         true,
         {Layout::buttons, 0, "", Action::usingNow, true}},
        {"parakeet bundled, no downloaded folder",
         kParakeet,
         true,
         true,
         State::idle(),
         false,
         {Layout::buttons, 0, "", Action::usingNow, false}},
        {"downloading hides every button",
         kParakeet,
         false,
         false,
         State::downloading(0.42, "Downloading files (1 of 3)…"),
         true,
         {Layout::progress, 0.42, "Downloading files (1 of 3)…", Action::none, false, true}},
        {"progress out of range is clamped",
         kParakeet,
         false,
         false,
         State::downloading(1.7, "Finishing…"),
         true,
         {Layout::progress, 1.0, "Finishing…", Action::none, false, true}},
        {"failure offers retry only",
         kParakeet,
         true,
         false,
         State::failed("Disk full"),
         true,
         {Layout::failure, 0, "Disk full", Action::none, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dictationModelRowControls(c.kind, condition(c.installed), c.selected, c.state,
                                            c.foldersExist),
                  c.expected);
    }
}

// A missing Whisper model: Download, Cancel while it runs, and in every state the place where
// the file can go by hand; the detail line never promises a model that is not there.
TEST(DictationModelsLogicTest, AMissingWhisperModelCanBeDownloadedOrPutInPlace) {
    const std::string file = "/home/u/.local/share/Tavren/Models/Whisper/x/ggml-tiny.bin";
    struct Case {
        const char* name;
        DictationModelKind kind;
        bool installed;
        State state;
        Controls expected;
    };
    const Case cases[] = {
        {"missing",
         kWhisper,
         false,
         State::idle(),
         {Layout::buttons, 0, "", Action::download, false, false, file}},
        {"downloading",
         kWhisper,
         false,
         State::downloading(0.1, "Preparing"),
         {Layout::progress, 0.1, "Preparing", Action::none, false, true, file}},
        {"failed",
         kWhisper,
         false,
         State::failed("No network"),
         {Layout::failure, 0, "No network", Action::none, false, false, file}},
        {"failed but there now",
         kWhisper,
         true,
         State::failed("No network"),
         {Layout::failure, 0, "No network", Action::none, false, false, ""}},
        {"parakeet failed",
         kParakeet,
         false,
         State::failed("No network"),
         {Layout::failure, 0, "No network", Action::none, false, false, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            dictationModelRowControls(c.kind, condition(c.installed), false, c.state, false, file),
            c.expected);
    }
}

// The description and the detail line say what is there: the shipped model's "built in" only
// while it is there and is Tavren's own copy (not one in the user's data folder), a damaged,
// unreadable or arriving file as such whichever model it is.
TEST(DictationModelsLogicTest, TextsFitWhatIsThere) {
    EnglishTable english;
    constexpr auto kUnreadable = ModelFileCondition::unreadable;
    constexpr auto kBeingWritten = ModelFileCondition::beingWritten;
    struct Case {
        DictationModelKind kind;
        ModelFileCondition condition;
        bool inDataFolder;
        const char* subtitle;
        const char* detail;
    };
    const Case cases[] = {
        {kWhisper, kUsable, false, "dictationModel.whisperTiny.subtitle",
         "dictationModel.whisperTiny.detail"},
        {kWhisper, kUsable, true, "dictationModel.whisperTiny.subtitleInDataFolder",
         "dictationModel.whisperTiny.detailInDataFolder"},
        {kWhisper, kMissing, false, "dictationModel.whisperTiny.subtitleMissing",
         "dictationModel.whisperTiny.detailMissing"},
        {kWhisper, kDamaged, false, "dictationModel.whisperTiny.subtitleMissing",
         "dictationModels.detailDamaged"},
        {kWhisper, kUnreadable, false, "dictationModel.whisperTiny.subtitleMissing",
         "dictationModels.detailUnreadable"},
        {kWhisper, kBeingWritten, false, "dictationModel.whisperTiny.subtitleMissing",
         "dictationModels.detailBeingWritten"},
        {kParakeet, kUsable, false, "dictationModel.parakeetV3.subtitle",
         "dictationModel.parakeetV3.detail"},
        {kParakeet, kUsable, true, "dictationModel.parakeetV3.subtitle",
         "dictationModel.parakeetV3.detail"},
        {kParakeet, kMissing, false, "dictationModel.parakeetV3.subtitle",
         "dictationModel.parakeetV3.detail"},
        {kParakeet, kDamaged, false, "dictationModel.parakeetV3.subtitle",
         "dictationModels.detailDamaged"},
        {kParakeet, kUnreadable, true, "dictationModel.parakeetV3.subtitle",
         "dictationModels.detailUnreadable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.kind)) + " " + std::to_string(int(c.condition)) +
                     (c.inDataFolder ? " in the data folder" : ""));
        EXPECT_EQ(dictationModelSubtitleKey(c.kind, c.condition, c.inDataFolder), c.subtitle);
        EXPECT_EQ(dictationModelDetailKey(c.kind, c.condition, c.inDataFolder), c.detail);
        // Every key the page may show has its text.
        EXPECT_NE(
            L10n::localizedString(dictationModelSubtitleKey(c.kind, c.condition, c.inDataFolder)),
            dictationModelSubtitleKey(c.kind, c.condition, c.inDataFolder));
        EXPECT_NE(
            L10n::localizedString(dictationModelDetailKey(c.kind, c.condition, c.inDataFolder)),
            dictationModelDetailKey(c.kind, c.condition, c.inDataFolder));
    }
}

// A damaged file: Download to replace it, Delete where the file is ours to remove (a shipped
// model's copy in the data folder, a downloaded model's folder), and for the shipped model the
// place where a good copy goes by hand.
TEST(DictationModelsLogicTest, ADamagedModelOffersDeleteAndDownload) {
    const std::string file = "/home/u/.local/share/Tavren/Models/Whisper/x/ggml-tiny.bin";
    struct Case {
        const char* name;
        DictationModelKind kind;
        bool selected;
        bool deletable;
        Controls expected;
    };
    const Case cases[] = {
        {"whisper damaged in the data folder",
         kWhisper,
         true,
         true,
         {Layout::buttons, 0, "", Action::download, true, false, file}},
        {"whisper damaged in the resources",
         kWhisper,
         true,
         false,
         {Layout::buttons, 0, "", Action::download, false, false, file}},
        {"parakeet damaged",
         kParakeet,
         false,
         true,
         {Layout::buttons, 0, "", Action::download, true, false, ""}},
        {"parakeet damaged and chosen",
         kParakeet,
         true,
         true,
         {Layout::buttons, 0, "", Action::download, true, false, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dictationModelRowControls(c.kind, kDamaged, c.selected, State::idle(),
                                            c.deletable, file),
                  c.expected);
    }
    // An installed shipped model is never offered for deletion.
    EXPECT_FALSE(
        dictationModelRowControls(kWhisper, kUsable, true, State::idle(), true, file).showsDelete);
}

TEST(DictationModelsLogicTest, CurrentModelStatusIsReadyMissingOrDamaged) {
    EXPECT_EQ(currentModelStatus(kUsable),
              (CurrentModelStatus{"modelStatus.ready", "checkmark.circle.fill", true}));
    EXPECT_EQ(currentModelStatus(kMissing),
              (CurrentModelStatus{"modelStatus.missing", "exclamationmark.triangle.fill", false}));
    EXPECT_EQ(currentModelStatus(kDamaged),
              (CurrentModelStatus{"modelStatus.damaged", "exclamationmark.triangle.fill", false}));
    EXPECT_EQ(
        currentModelStatus(ModelFileCondition::unreadable),
        (CurrentModelStatus{"modelStatus.unreadable", "exclamationmark.triangle.fill", false}));
    EXPECT_EQ(currentModelStatus(ModelFileCondition::beingWritten),
              (CurrentModelStatus{"modelStatus.beingWritten", "arrow.down.circle.fill", false}));
}

TEST(DictationModelsLogicTest, DeletesOnlyOnConfirmation) {
    EnglishTable english;
    struct Case {
        ModelDeleteAnswer answer;
        bool deletes;
    };
    const Case cases[] = {
        {ModelDeleteAnswer::confirmed, true},
        {ModelDeleteAnswer::cancelled, false},
        {ModelDeleteAnswer::dismissed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        std::vector<ModelDeleteConfirmation> asked;
        std::vector<DictationModelKind> deleted;
        std::function<void(ModelDeleteAnswer)> reply;
        confirmModelDeletion(
            kParakeet,
            [&](const ModelDeleteConfirmation& question,
                std::function<void(ModelDeleteAnswer)> answer) {
                asked.push_back(question);
                reply = std::move(answer);
            },
            [&](DictationModelKind kind) { deleted.push_back(kind); });
        EXPECT_TRUE(deleted.empty()); // nothing before the answer
        ASSERT_TRUE(reply);
        reply(c.answer);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].confirmButton, "Delete");
        EXPECT_EQ(asked[0].cancelButton, "Cancel");
        EXPECT_NE(asked[0].message.find("Parakeet v3"), std::string::npos);
        EXPECT_EQ(deleted, c.deletes ? std::vector{kParakeet} : std::vector<DictationModelKind>{});
    }
}

} // namespace
} // namespace tavren
