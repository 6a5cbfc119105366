// Pictures of the Dictation models page and the History page in each of their states, light and
// dark, in English and German, for people to look at (never compared by pixel):
// <build>/gallery/<page>-<state>-<variant>.
#include "app/appmodelharness.h"
#include "app/models/modellibrary.h"
#include "core/dictationhistorystore.h"
#include "core/l10ntable.h"
#include "core/paths.h"
#include "core/text.h"
#include "engine/enginetestsupport.h"
#include "engine/speech/bundledmodellocator.h"
#include "engine/speech/hubdownloader.h"
#include "ui/gallerysupport.h"
#include "ui/history/historypage.h"
#include "ui/kit/largerapplicationfont.h"
#include "ui/kit/settingskit.h"
#include "ui/models/dictationmodelspage.h"
#include "ui/models/selectablewrappedtext.h"
#include "ui/window/mainwindow.h"
#include "ui/window/mainwindowstate.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>

#include <chrono>

#include <gtest/gtest.h>

namespace tavren::test {
namespace {

constexpr auto kParakeet = DictationModelKind::parakeetV3;

class ModelsHistoryGalleryTest : public ::testing::Test {
protected:
    // The model over a temporary history and a hub that never answers (downloads wait in the
    // background queue), the main window shown on `section`.
    MainWindow& show(AppAppearance appearance, AppLanguage language, SettingsSection section) {
        window.reset();
        harness.model.reset();
        AppModelServices services = harness.services();
        services.historyStore = &store;
        services.modelDownloader = &downloader;
        services.modelDownloads = &harness.background;
        harness.model = std::make_unique<AppModel>(services);
        harness.model->start();
        harness.mainQueue.runPending();
        window = showWindow(harness, *harness.model, appearance, language);
        window->state().onboardingFinished();
        window->state().select(section);
        settle();
        return *window;
    }

    // The store answers from its own thread; its results wait in the manual main queue.
    void settle() {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            QCoreApplication::processEvents();
            harness.mainQueue.runPending();
            if (!harness.history().historyIsLoading())
                break;
            harness.mainQueue.waitUntilDue(std::chrono::milliseconds(500));
        } while (std::chrono::steady_clock::now() < limit);
        QCoreApplication::processEvents();
    }

    void save(const std::string& what, AppAppearance appearance, AppLanguage language) {
        EXPECT_TRUE(iconsCopied);
        // Nested layouts settle one level per pass of posted layout requests.
        for (int pass = 0; pass < 8; ++pass)
            QCoreApplication::processEvents();
        saveGalleryImage(window->grab().toImage(), what, galleryVariant(appearance, language));
    }

    void writeHistory() {
        const auto at = [](int n) { return WallTime(std::chrono::seconds(1'700'000'000 + n)); };
        DictationHistoryEntry dictation;
        dictation.id = makeUuid();
        dictation.createdAt = at(0);
        dictation.targetAppName = "Text Editor";
        dictation.originalText = "Meet me at the station at half past six, and bring the tickets.";
        dictation.finalText = dictation.originalText;
        dictation.dictationModel = kParakeet;
        DictationHistoryEntry markup = dictation;
        markup.id = makeUuid();
        markup.createdAt = at(30);
        markup.originalText = "<b>Not bold</b> and <a href=\"https://example.com\">no link</a>";
        markup.finalText = markup.originalText;
        DictationHistoryEntry translated = dictation;
        translated.id = makeUuid();
        translated.createdAt = at(60);
        translated.action = ShortcutAction::translate(TranslationLanguage::english());
        translated.inputSource = TextInputSource::selectedText;
        translated.originalText = "Wir sehen uns morgen um neun im Büro.";
        translated.finalText = "See you tomorrow at nine in the office.";
        translated.textActionProvider = TextActionProvider::openAI;
        translated.textActionRoute = TextActionRoute::backend;
        DictationHistoryEntry styled = dictation;
        styled.id = makeUuid();
        styled.createdAt = at(120);
        styled.action = ShortcutAction::style(TextStyle::aiPrompt);
        styled.originalText = "um so basically the build is broken again i think";
        styled.finalText = "The build appears to be broken again.";
        styled.textActionProvider = TextActionProvider::groq;
        DictationHistoryEntry longEntry = dictation;
        longEntry.id = makeUuid();
        longEntry.createdAt = at(-60);
        longEntry.finalText.clear();
        while (longEntry.finalText.size() < 20'000)
            longEntry.finalText += "A very long dictation that goes on and on. ";
        longEntry.originalText = longEntry.finalText;
        // Older short entries fill the first page, so the footer offers more.
        for (int n = 0; n < 25; ++n) {
            DictationHistoryEntry older = dictation;
            older.id = makeUuid();
            older.createdAt = at(-3600 - (24 - n) * 60); // oldest first, as appended
            older.originalText = "An earlier note, number " + std::to_string(n) + ".";
            older.finalText = older.originalText;
            ASSERT_TRUE(store.appendAndWait(older).ok());
        }
        for (const auto* e : {&longEntry, &dictation, &markup, &translated, &styled})
            ASSERT_TRUE(store.appendAndWait(*e).ok());
    }

    // The build's icons, copied into the temporary resource folder the model tree points to.
    std::filesystem::path icons = Paths::resourcesDir() / "icons";
    ModelTree tree;
    bool iconsCopied = [this] {
        std::error_code ec;
        std::filesystem::copy(icons, tree.root() / "resources" / "icons",
                              std::filesystem::copy_options::recursive, ec);
        return !ec;
    }();
    EnglishTable english;
    QTemporaryDir dir;
    MemoryDefaultsStore storeDefaults;
    DictationHistoryStore store{
        std::filesystem::path(dir.path().toStdString()) / "DictationHistory.jsonl", storeDefaults};
    FakeHttpClient http;
    HubDownloader downloader{http, {"http://127.0.0.1:9", 5, 1}};
    AppModelHarness harness;
    std::unique_ptr<MainWindow> window;
};

TEST_F(ModelsHistoryGalleryTest, TheModelsPageInEachState) {
    tree.shipWhisper();
    for (const auto& [appearance, language] : kGalleryVariants) {
        SCOPED_TRACE(galleryVariant(appearance, language));
        std::error_code ec;
        std::filesystem::remove_all(tree.dataModels(), ec);
        show(appearance, language, SettingsSection::dictationModels);
        save("models-rest", appearance, language);

        DictationModelRow* parakeet = window->dictationModelsPage()->row(kParakeet);
        parakeet->actionButton()->click(); // waits in the background queue
        save("models-downloading", appearance, language);
        harness.background.runAll(); // the hub has no answer: the download fails
        harness.mainQueue.runPending();
        save("models-failed", appearance, language);

        tree.addParakeet(std::string(BundledModelLocator::kParakeetFolderName));
        show(appearance, language, SettingsSection::dictationModels);
        window->dictationModelsPage()
            ->row(DictationModelKind::whisperTiny)
            ->actionButton()
            ->click();
        save("models-downloaded", appearance, language);
        window->dictationModelsPage()->row(kParakeet)->actionButton()->click();
        save("models-parakeet", appearance, language);
        window.reset();
        harness.model.reset();
    }
}

// Without the Whisper model: the row says it is missing, its download runs with Cancel, and a
// failed one shows where the file goes by hand and a button that opens that folder.
TEST_F(ModelsHistoryGalleryTest, TheModelsPageWithoutTheWhisperModel) {
    for (const auto& [appearance, language] : kGalleryVariants) {
        SCOPED_TRACE(galleryVariant(appearance, language));
        std::error_code ec;
        std::filesystem::remove_all(tree.dataModels(), ec);
        show(appearance, language, SettingsSection::dictationModels);
        ASSERT_FALSE(harness.model->modelLibrary().isDictationModelInstalled(
            DictationModelKind::whisperTiny));
        save("models-whisper-missing", appearance, language);

        DictationModelRow* whisper =
            window->dictationModelsPage()->row(DictationModelKind::whisperTiny);
        whisper->actionButton()->click(); // waits in the background queue
        EXPECT_TRUE(whisper->cancelButton()->isVisible());
        save("models-whisper-downloading", appearance, language);
        harness.background.runAll(); // the hub has no answer: the download fails
        harness.mainQueue.runPending();
        EXPECT_TRUE(whisper->openFolderButton()->isVisible());
        EXPECT_NE(whisper->manualInstallText()->accessibleName().indexOf(QString::fromStdString(
                      ModelLibrary::manualModelFile(DictationModelKind::whisperTiny).string())),
                  -1);
        save("models-whisper-failed", appearance, language);
        window.reset();
        harness.model.reset();
    }
}

// Without the Whisper model in a data folder of 200 characters (a clone at a deep path, a
// directory-service home): the path where the file goes wraps within its row, at the default
// window size and at the smallest, at the default font and at a larger one.
TEST_F(ModelsHistoryGalleryTest, TheModelsPageWithoutTheWhisperModelInADeepDataFolder) {
    std::string data = (tree.root() / "home" / "example.org" /
                        "first.lastname_of_a_directory_service_account_0123456789")
                           .string();
    while (data.size() < 200)
        data += "/deeper";
    data.resize(200);
    const ScopedEnv dataHome("XDG_DATA_HOME", data);
    for (const double fontScale : {1.0, 1.5}) {
        const LargerApplicationFont font(fontScale);
        for (const auto& [appearance, language] : kGalleryVariants) {
            SCOPED_TRACE(galleryVariant(appearance, language));
            show(appearance, language, SettingsSection::dictationModels);
            const std::string name = fontScale > 1 ? "models-whisper-missing-deep-largefont"
                                                   : "models-whisper-missing-deep";
            save(name, appearance, language);
            window->resize(window->minimumSize());
            save(name + "-smallest", appearance, language);
            window.reset();
            harness.model.reset();
        }
    }
}

// A damaged model file: the Whisper copy in the data folder (no shipped one), then a Parakeet
// download holding the other engine's file. Each row says so and offers Delete and Download.
TEST_F(ModelsHistoryGalleryTest, TheModelsPageWithADamagedModel) {
    const std::filesystem::path whisperFile =
        ModelLibrary::manualModelFile(DictationModelKind::whisperTiny);
    for (const auto& [appearance, language] : kGalleryVariants) {
        SCOPED_TRACE(galleryVariant(appearance, language));
        std::error_code ec;
        std::filesystem::remove_all(tree.dataModels(), ec);
        std::filesystem::remove_all(tree.resourceModels(), ec);
        std::filesystem::create_directories(whisperFile.parent_path());
        writeFile(whisperFile, {});
        show(appearance, language, SettingsSection::dictationModels);
        DictationModelRow* whisper =
            window->dictationModelsPage()->row(DictationModelKind::whisperTiny);
        EXPECT_TRUE(whisper->deleteButton()->isVisible());
        EXPECT_TRUE(whisper->openFolderButton()->isVisible());
        save("models-whisper-damaged", appearance, language);

        std::filesystem::remove_all(tree.dataModels(), ec);
        tree.shipWhisper();
        tree.addParakeet(std::string(BundledModelLocator::kParakeetFolderName), false,
                         whisperTestModel());
        show(appearance, language, SettingsSection::dictationModels);
        DictationModelRow* parakeet = window->dictationModelsPage()->row(kParakeet);
        EXPECT_TRUE(parakeet->deleteButton()->isVisible());
        EXPECT_EQ(parakeet->detailText()->text().toStdString(),
                  L10n::localizedString("dictationModels.detailDamaged"));
        save("models-parakeet-damaged", appearance, language);
        window.reset();
        harness.model.reset();
    }
}

TEST_F(ModelsHistoryGalleryTest, TheHistoryPageInEachState) {
    for (const auto& [appearance, language] : kGalleryVariants) {
        SCOPED_TRACE(galleryVariant(appearance, language));
        std::filesystem::remove(store.file());
        show(appearance, language, SettingsSection::history);
        save("history-empty", appearance, language);

        writeHistory();
        harness.history().loadHistory(true);
        save("history-loading", appearance, language);
        settle();
        save("history-entries", appearance, language);
        harness.settings().setBoolFeatureFlag(AppFeatureFlag::historyShowInfo, true);
        save("history-badges", appearance, language);
        // The long entry is the fifth newest: shown cut, its copy marked.
        HistoryPage* page = window->historyPage();
        ASSERT_GT(page->cards().size(), 4u);
        HistoryEntryCard* longCard = page->cards()[4];
        longCard->copyButton(HistoryCopyTarget::Part::final)->click();
        page->scrollView()->ensureWidgetVisible(longCard, 0, 0);
        save("history-long-copied", appearance, language);
        QScrollBar* bar = page->scrollView()->verticalScrollBar();
        bar->setValue(bar->maximum());
        save("history-bottom", appearance, language);
        harness.settings().setBoolFeatureFlag(AppFeatureFlag::historyShowInfo, false);

        // A history that cannot be read: the error line above what was loaded.
        std::filesystem::remove(store.file());
        std::filesystem::create_directory(store.file());
        harness.history().loadHistory(true);
        settle();
        bar->setValue(0);
        save("history-error", appearance, language);

        // A dictation that could not be saved (a History file that cannot be written), said on
        // the page opened after it even though the file reads again.
        DictationHistoryEntry lost;
        lost.id = makeUuid();
        lost.createdAt = WallTime(std::chrono::seconds(1'700'000'000));
        lost.originalText = lost.finalText = "Lost words";
        harness.history().saveHistoryEntry(lost);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!harness.history().historyCannotBeSaved() &&
               std::chrono::steady_clock::now() < limit) {
            harness.mainQueue.waitUntilDue(std::chrono::milliseconds(100));
            harness.mainQueue.runPending();
        }
        ASSERT_TRUE(harness.history().historyCannotBeSaved());
        std::filesystem::remove(store.file());
        window->state().select(SettingsSection::dictationModels);
        settle();
        window->state().select(SettingsSection::history);
        settle();
        EXPECT_TRUE(page->errorLabel()->isVisible());
        save("history-save-failed", appearance, language);
        window.reset();
        harness.model.reset();
    }
}

} // namespace
} // namespace tavren::test
