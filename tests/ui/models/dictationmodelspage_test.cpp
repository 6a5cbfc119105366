// The Dictation models page on the model library over a temporary model tree: the rows follow
// the library's state and hand every press to it; Delete asks first.
#include "app/appmodelharness.h"
#include "app/models/modellibrary.h"
#include "core/l10ntable.h"
#include "engine/enginetestsupport.h"
#include "engine/speech/bundledmodellocator.h"
#include "engine/speech/hubdownloader.h"
#include "ui/kit/settingskit.h"
#include "ui/models/dictationmodelspage.h"
#include "ui/models/selectablewrappedtext.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace tavren::test {
namespace {

namespace fs = std::filesystem;

constexpr auto kWhisper = DictationModelKind::whisperTiny;
constexpr auto kParakeet = DictationModelKind::parakeetV3;

class DictationModelsPageTest : public ::testing::Test {
protected:
    void SetUp() override { tree.shipWhisper(); }

    // `downloader`: downloads wait in the harness's background queue instead of failing.
    DictationModelsPage& open(bool withDownloader = false) {
        AppModelServices services = harness.services();
        if (withDownloader) {
            services.modelDownloader = &downloader;
            services.modelDownloads = &harness.background;
        }
        harness.model = std::make_unique<AppModel>(services);
        harness.model->start();
        harness.mainQueue.runPending();
        DictationModelsPageEnvironment environment;
        if (!realDialog)
            environment.askDeletion = [this](const ModelDeleteConfirmation& question,
                                             std::function<void(ModelDeleteAnswer)> reply) {
                asked.push_back(question.message);
                reply(answer);
            };
        page = std::make_unique<DictationModelsPage>(harness.modelLibrary(), harness.settings(),
                                                     std::move(environment));
        page->resize(900, 700);
        page->show();
        harness.mainQueue.runPending();
        return *page;
    }

    DictationModelKind selected() { return harness.settings().settings().dictationModel; }

    void select(DictationModelKind kind) {
        AppSettings settings;
        settings.dictationModel = kind;
        harness.storeSettings(settings);
    }

    fs::path dataWhisperFile() const {
        return tree.dataModels() / "Whisper" / BundledModelLocator::kWhisperFolderName /
               BundledModelLocator::kWhisperModelFileName;
    }
    fs::path shippedWhisperFile() const {
        return tree.resourceModels() / "Whisper" / BundledModelLocator::kWhisperFolderName /
               BundledModelLocator::kWhisperModelFileName;
    }
    static QString text(const char* key) {
        return QString::fromStdString(L10n::localizedString(key));
    }

    fs::path downloadedParakeet() const {
        return tree.dataModels() / "Parakeet" / BundledModelLocator::kParakeetFolderName;
    }

    ModelTree tree;
    EnglishTable english;
    FakeHttpClient http;
    HubDownloader downloader{http, {"http://127.0.0.1:9", 5, 1}};
    AppModelHarness harness;
    std::unique_ptr<DictationModelsPage> page;
    std::vector<std::string> asked;
    ModelDeleteAnswer answer = ModelDeleteAnswer::cancelled;
    bool realDialog = false;
};

TEST_F(DictationModelsPageTest, RowsFollowWhatIsInstalledAndSelected) {
    struct Case {
        const char* name;
        bool parakeetDownloaded;
        DictationModelKind stored;
        DictationModelKind current;
        QString whisperAction;
        bool whisperActionEnabled;
        QString parakeetAction;
        bool parakeetDelete;
        QString status;
    };
    const Case cases[] = {
        {"only the shipped model", false, kWhisper, kWhisper, "Using", false, "Download", false,
         "Ready"},
        {"parakeet downloaded, whisper chosen", true, kWhisper, kWhisper, "Using", false, "Use",
         true, "Ready"},
        {"parakeet downloaded and chosen", true, kParakeet, kParakeet, "Use", true, "Using", true,
         "Ready"},
        // Showing the page falls back from a chosen Parakeet that is gone.
        {"parakeet chosen but missing", false, kParakeet, kWhisper, "Using", false, "Download",
         false, "Ready"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(tree.dataModels(), ec);
        if (c.parakeetDownloaded)
            tree.addParakeet(std::string(BundledModelLocator::kParakeetFolderName));
        select(c.stored);
        open();
        EXPECT_EQ(selected(), c.current);
        DictationModelRow* whisper = page->row(kWhisper);
        DictationModelRow* parakeet = page->row(kParakeet);
        ASSERT_TRUE(whisper && parakeet);
        EXPECT_EQ(whisper->actionButton()->text(), c.whisperAction);
        EXPECT_EQ(whisper->actionButton()->isEnabled(), c.whisperActionEnabled);
        EXPECT_EQ(parakeet->actionButton()->text(), c.parakeetAction);
        EXPECT_EQ(parakeet->deleteButton()->isVisible(), c.parakeetDelete);
        EXPECT_FALSE(whisper->deleteButton()->isVisible());
        EXPECT_EQ(whisper->currentBadge()->isVisible(), c.current == kWhisper);
        EXPECT_EQ(parakeet->currentBadge()->isVisible(), c.current == kParakeet);
        EXPECT_EQ(page->currentTitle()->text(), QString::fromStdString(L10n::localizedString(
                                                    dictationModelKey(c.current, "title"))));
        EXPECT_EQ(page->currentStatus()->text(), c.status);
        for (DictationModelRow* row : {whisper, parakeet})
            for (QPushButton* button : row->findChildren<QPushButton*>())
                EXPECT_FALSE(button->accessibleName().isEmpty())
                    << button->objectName().toStdString();
        page.reset();
        harness.model.reset();
    }
}

TEST_F(DictationModelsPageTest, UseMovesTheBadgeAndTheCurrentCard) {
    tree.addParakeet(std::string(BundledModelLocator::kParakeetFolderName));
    open();
    page->row(kParakeet)->actionButton()->click();
    harness.mainQueue.runPending();
    EXPECT_EQ(selected(), kParakeet);
    EXPECT_TRUE(page->row(kParakeet)->currentBadge()->isVisible());
    EXPECT_FALSE(page->row(kWhisper)->currentBadge()->isVisible());
    EXPECT_EQ(page->row(kWhisper)->actionButton()->text(), QStringLiteral("Use"));
    EXPECT_EQ(page->currentTitle()->text(), QStringLiteral("Parakeet v3"));
}

TEST_F(DictationModelsPageTest, ADownloadShowsProgressAndKeepsGoingWhileThePageIsHidden) {
    open(true);
    page->row(kParakeet)->actionButton()->click();
    DictationModelRow* parakeet = page->row(kParakeet);
    EXPECT_TRUE(parakeet->progressBar()->isVisible());
    EXPECT_FALSE(parakeet->actionButton()->isVisible());
    EXPECT_FALSE(parakeet->deleteButton()->isVisible());
    EXPECT_EQ(parakeet->messageText(),
              QString::fromStdString(L10n::localizedString("download.preparing")));

    // Hiding or closing the page leaves the download to the library.
    page->hide();
    page.reset();
    const auto& states = harness.modelLibrary().dictationModelDownloadStates();
    ASSERT_TRUE(states.count(kParakeet));
    EXPECT_EQ(states.at(kParakeet).kind, DictationModelDownloadState::Kind::downloading);
    EXPECT_GT(harness.background.pendingCount(), 0u);
}

TEST_F(DictationModelsPageTest, AFailedDownloadLeavesItsMessageAndRetry) {
    open(); // no downloader: the download fails at once
    DictationModelRow* parakeet = page->row(kParakeet);
    parakeet->actionButton()->click();
    harness.mainQueue.runPending();
    const auto state = harness.modelLibrary().dictationModelDownloadStates().at(kParakeet);
    ASSERT_EQ(state.kind, DictationModelDownloadState::Kind::failed);
    EXPECT_TRUE(parakeet->retryButton()->isVisible());
    EXPECT_FALSE(parakeet->actionButton()->isVisible());
    EXPECT_EQ(parakeet->messageText(), QString::fromStdString(state.message));
    EXPECT_FALSE(parakeet->retryButton()->accessibleName().isEmpty());
}

TEST_F(DictationModelsPageTest, DeleteAsksAndOnlyAConfirmationRemovesTheFolder) {
    const struct {
        ModelDeleteAnswer answer;
        bool removes;
    } cases[] = {{ModelDeleteAnswer::cancelled, false},
                 {ModelDeleteAnswer::dismissed, false},
                 {ModelDeleteAnswer::confirmed, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        tree.addParakeet(std::string(BundledModelLocator::kParakeetFolderName));
        select(kParakeet);
        open();
        asked.clear();
        answer = c.answer;
        page->row(kParakeet)->deleteButton()->click();
        harness.mainQueue.runPending();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_NE(asked[0].find("Parakeet v3"), std::string::npos);
        EXPECT_EQ(fs::exists(downloadedParakeet()), !c.removes);
        EXPECT_EQ(page->row(kParakeet)->deleteButton()->isVisible(), !c.removes);
        EXPECT_EQ(selected(), c.removes ? kWhisper : kParakeet);
        page.reset();
        harness.model.reset();
    }
}

// The warning dialog is modal to the application without blocking the press that opened it; its
// Delete button deletes, its Cancel button and closing it do not.
TEST_F(DictationModelsPageTest, TheDialogAnswersLaterAndOnlyItsDeleteButtonDeletes) {
    realDialog = true;
    const struct {
        const char* name;
        const char* press; // none: the dialog is closed
        bool removes;
    } cases[] = {
        {"cancel", "Cancel", false}, {"closed", nullptr, false}, {"delete", "Delete", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tree.addParakeet(std::string(BundledModelLocator::kParakeetFolderName));
        open();
        page->row(kParakeet)->deleteButton()->click(); // returns with the dialog open
        QMessageBox* dialog = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible())
                dialog = box;
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(dialog->textFormat(), Qt::PlainText);
        EXPECT_TRUE(fs::exists(downloadedParakeet()));
        QPushButton* pressed = nullptr;
        for (QAbstractButton* button : dialog->buttons()) {
            EXPECT_FALSE(button->accessibleName().isEmpty());
            if (c.press && button->text() == QLatin1String(c.press))
                pressed = qobject_cast<QPushButton*>(button);
        }
        if (c.press) {
            ASSERT_NE(pressed, nullptr);
            pressed->click();
        } else {
            dialog->close();
        }
        QCoreApplication::processEvents();
        harness.mainQueue.runPending();
        EXPECT_EQ(fs::exists(downloadedParakeet()), !c.removes);
        EXPECT_EQ(page->row(kParakeet)->deleteButton()->isVisible(), !c.removes);
        page.reset();
        harness.model.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The Whisper row says what is there: a missing model is not "built in", a damaged one is
// damaged; while it is not usable the row names the file to put in place by hand with Open
// Folder, and a damaged copy of our own (in the data folder) can be deleted.
TEST_F(DictationModelsPageTest, AMissingOrDamagedWhisperRowSaysWhatIsThere) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> shipped; // empty: no shipped file
        std::optional<std::vector<std::uint8_t>> inData;
        const char* status;
        const char* subtitle;
        const char* detail;
        bool deletes;
    };
    const std::vector<std::uint8_t> notAModel = {'<', 'h', 't', 'm', 'l', '>'};
    const Case cases[] = {
        {"missing",
         {},
         std::nullopt,
         "modelStatus.missing",
         "dictationModel.whisperTiny.subtitleMissing",
         "dictationModel.whisperTiny.detailMissing",
         false},
        {"empty file in the data folder",
         {},
         std::vector<std::uint8_t>{},
         "modelStatus.damaged",
         "dictationModel.whisperTiny.subtitleMissing",
         "dictationModels.detailDamaged",
         true},
        {"other file in the data folder",
         {},
         notAModel,
         "modelStatus.damaged",
         "dictationModel.whisperTiny.subtitleMissing",
         "dictationModels.detailDamaged",
         true},
        {"damaged shipped file", notAModel, std::nullopt, "modelStatus.damaged",
         "dictationModel.whisperTiny.subtitleMissing", "dictationModels.detailDamaged", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(tree.resourceModels(), ec);
        fs::remove_all(tree.dataModels(), ec);
        if (!c.shipped.empty()) {
            fs::create_directories(shippedWhisperFile().parent_path());
            writeFile(shippedWhisperFile(), c.shipped);
        }
        if (c.inData) {
            fs::create_directories(dataWhisperFile().parent_path());
            writeFile(dataWhisperFile(), *c.inData);
        }
        open();
        DictationModelRow* whisper = page->row(kWhisper);
        EXPECT_EQ(page->currentStatus()->text(), text(c.status));
        EXPECT_EQ(whisper->subtitleText()->text(), text(c.subtitle));
        EXPECT_EQ(whisper->detailText()->text(), text(c.detail));
        EXPECT_EQ(whisper->actionButton()->text(), QStringLiteral("Download"));
        EXPECT_TRUE(whisper->actionButton()->isVisible());
        EXPECT_EQ(whisper->deleteButton()->isVisible(), c.deletes);
        EXPECT_TRUE(whisper->openFolderButton()->isVisible());
        EXPECT_TRUE(whisper->manualInstallText()->isVisible());
        EXPECT_TRUE(whisper->manualInstallText()->accessibleName().contains(
            QString::fromStdString(dataWhisperFile().string())));
        page.reset();
        harness.model.reset();
    }
}

// Where the file goes by hand, in a data folder as deep as a clone's private test home or a
// directory-service home: the path wraps within the row at the page's narrowest, and what is
// copied of it, or read out, is the path as it is.
TEST_F(DictationModelsPageTest, TheManualPathWrapsAndIsCopiedAsItIs) {
    fs::remove_all(tree.resourceModels());
    const ScopedEnv deep("XDG_DATA_HOME",
                         (tree.root() / "home" / "example.org" /
                          "first.lastname_of_a_directory_service_account_0123456789" / "src" /
                          "tavren" / "build" / "debug" / "tests" / "test-home" / ".local" / "share")
                             .string());
    open();
    page->resize(734, 680); // the main window at its smallest, less the sidebar
    QApplication::processEvents();
    QApplication::processEvents();
    SelectableWrappedText* where = page->row(kWhisper)->manualInstallText();
    ASSERT_TRUE(where->isVisible());
    const QString file = QString::fromStdString(
        ModelLibrary::manualModelFile(DictationModelKind::whisperTiny).string());
    ASSERT_GT(file.size(), 150);
    const QString whole =
        QString::fromStdString(L10n::formattedString("dictationModels.manualInstall", {""})) + file;
    EXPECT_EQ(where->toPlainText(), whole);
    EXPECT_EQ(where->accessibleName(), whole);
    EXPECT_EQ(page->row(kWhisper)->openFolderButton()->accessibleDescription(), whole);
    EXPECT_LT(where->minimumSizeHint().width(), 300);
    EXPECT_GE(where->height(), 3 * where->fontMetrics().height()) << "not wrapped";
    EXPECT_LE(where->heightForWidth(where->width()), where->height());
    EXPECT_EQ(where->verticalScrollBar()->maximum(), 0) << "scrolls inside";
    EXPECT_FALSE(page->scrollView()->horizontalScrollBar()->isVisible());

    // The path alone, then the whole text, by the keyboard.
    QClipboard* clipboard = QApplication::clipboard();
    const qsizetype pathStart = whole.indexOf(QLatin1Char('/'));
    for (const auto& [start, expected] :
         {std::pair{pathStart, file}, std::pair{qsizetype(0), whole}}) {
        clipboard->clear();
        QTextCursor selection = where->textCursor();
        selection.setPosition(int(start));
        selection.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        where->setTextCursor(selection);
        QTest::keySequence(where, QKeySequence::Copy);
        EXPECT_EQ(clipboard->text(), expected);
    }
}

// One notch of the wheel down over `widget`, delivered as Qt delivers one from the mouse: to the
// widget, then to its parents while it is not taken.
void wheelDownOver(QWidget* widget, Qt::KeyboardModifiers modifiers) {
    const QPointF spot = widget->mapToGlobal(QPointF(widget->rect().center()));
    for (QWidget* target = widget; target; target = target->parentWidget()) {
        QWheelEvent wheel(target->mapFromGlobal(spot), spot, QPoint(), QPoint(0, -120),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        if ((QApplication::sendEvent(target, &wheel) && wheel.isAccepted()) || target->isWindow())
            return;
    }
}

// The wheel over the path scrolls the page, as over any label: the text has nothing to scroll
// of its own, and it does not zoom with Ctrl either.
TEST_F(DictationModelsPageTest, TheWheelOverThePathScrollsThePage) {
    fs::remove_all(tree.resourceModels());
    open();
    page->resize(734, 260);
    QApplication::processEvents();
    QApplication::processEvents();
    SelectableWrappedText* where = page->row(kWhisper)->manualInstallText();
    ASSERT_TRUE(where->isVisible());
    QScrollBar* pageBar = page->scrollView()->verticalScrollBar();
    ASSERT_GT(pageBar->maximum(), 0);
    const QFont font = where->font();
    for (const Qt::KeyboardModifiers modifiers : {Qt::NoModifier, Qt::ControlModifier}) {
        SCOPED_TRACE(modifiers == Qt::NoModifier ? "wheel" : "Ctrl+wheel");
        pageBar->setValue(0);
        wheelDownOver(where->viewport(), modifiers);
        EXPECT_GT(pageBar->value(), 0);
        EXPECT_EQ(where->font(), font);
    }
}

// Data on the clipboard that counts how often it is read.
class CountingMimeData final : public QMimeData {
public:
    explicit CountingMimeData(int& reads) : m_reads(reads) { setText(QStringLiteral("copied")); }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
        ++m_reads;
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    int& m_reads;
};

// The page never reads the clipboard, whoever changed it: the owner may be another program
// that answers late or never, and the read would wait on the main thread.
TEST_F(DictationModelsPageTest, AChangedClipboardIsNotReadByThePage) {
    fs::remove_all(tree.resourceModels()); // the path where the model goes by hand shows too
    open();
    ASSERT_TRUE(page->row(kWhisper)->manualInstallText()->isVisible());
    int reads = 0;
    QApplication::clipboard()->setMimeData(new CountingMimeData(reads));
    QApplication::processEvents();
    EXPECT_EQ(reads, 0);
    QApplication::clipboard()->clear();
}

TEST_F(DictationModelsPageTest, DeletingADamagedWhisperCopyLeavesTheModelMissing) {
    fs::remove_all(tree.resourceModels());
    fs::create_directories(dataWhisperFile().parent_path());
    writeFile(dataWhisperFile(), {});
    answer = ModelDeleteAnswer::confirmed;
    open();
    page->row(kWhisper)->deleteButton()->click();
    harness.mainQueue.runPending();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_FALSE(fs::exists(dataWhisperFile()));
    EXPECT_FALSE(page->row(kWhisper)->deleteButton()->isVisible());
    EXPECT_EQ(page->currentStatus()->text(), text("modelStatus.missing"));
}

// A model file put in place while the page shows turns the row Ready without leaving the page,
// also when the folders it goes into do not exist yet.
TEST_F(DictationModelsPageTest, AFilePutInPlaceWhileThePageShowsIsNoticed) {
    fs::remove_all(tree.resourceModels());
    open();
    ASSERT_EQ(page->currentStatus()->text(), text("modelStatus.missing"));
    fs::create_directories(dataWhisperFile().parent_path());
    fs::copy_file(whisperTestModel(), dataWhisperFile());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return page->currentStatus()->text() == text("modelStatus.ready"); }, 10000));
    EXPECT_EQ(page->row(kWhisper)->actionButton()->text(), QStringLiteral("Using"));
    EXPECT_FALSE(page->row(kWhisper)->openFolderButton()->isVisible());

    // Replaced by a damaged file, and removed: each is noticed too. A file that fails the check
    // just after it changed may still be arriving: it is called damaged once it holds still.
    writeFile(dataWhisperFile(), {1, 2, 3});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return page->currentStatus()->text() == text("modelStatus.beingWritten"); }, 10000));
    harness.mainQueue.advance(ModelLibrary::kModelFileSettleSeconds);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return page->currentStatus()->text() == text("modelStatus.damaged"); }, 10000));
    fs::remove(dataWhisperFile());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return page->currentStatus()->text() == text("modelStatus.missing"); }, 10000));
}

} // namespace
} // namespace tavren::test
