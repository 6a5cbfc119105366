// The Dictation models and History pages of the running tavren executable, driven through AT-SPI
// against a loopback model hub (TAVREN_HUB_URL) that serves the generated Parakeet model: the
// download with its progress, a hub that breaks off half way and Retry resuming from there, Use,
// a dictation on the downloaded model, Delete with its confirmation; the History page listing
// dictations newest first, copying the exact text, and paging a long history with a corrupt
// line to its end. Run inside scripts/desktop-session.sh with its window manager.
#include "integration/support/audiotestsupport.h"
#include "integration/support/desktoptestsupport.h"
#include "integration/support/dictationtestsupport.h"
#include "integration/support/loopbackmodelhub.h"
#include "integration/support/storedsettings.h"
#include "integration/support/tavrenprocess.h"
#include "integration/support/texts.h"

#include "core/dictationhistorystore.h"
#include "core/l10n.h"
#include "core/text.h"
#include "engine/enginetestsupport.h"
#include "engine/speech/bundledmodellocator.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>

// Last: Xlib's macros (Status, Bool) break Qt headers included after them.
#include "integration/support/runningapptest.h"

using namespace tavren;
using namespace tavren::test;

namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kUiLimit{15};
constexpr std::chrono::seconds kDownloadLimit{60};

// A control's accessible name on the models page: "<button> – <model>".
std::string rowButton(std::string_view button, DictationModelKind kind) {
    return text(button) + " – " +
           text(std::string("dictationModel.") + std::string(rawValue(kind)) + ".title");
}

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ModelsHistoryPagesTest : public RunningAppTest {
protected:
    void SetUp() override {
        RunningAppTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_FALSE(env("TAVREN_TEST_MIC").empty()) << "run inside the desktop session";
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_home.installModel(DictationModelKind::whisperTiny, whisperTestModel()));
    }

    fs::path downloadedParakeet() const {
        return m_home.root() / "data" / "Tavren" / "Models" / "Parakeet" /
               BundledModelLocator::kParakeetFolderName;
    }

    // Presses the control once it shows; says what was missing, and whether the application
    // still runs, when it does not.
    bool press(TavrenProcess& tavren, const std::string& name,
               std::chrono::milliseconds limit = kUiLimit) {
        Accessible control = waitForControl(tavren.pid(), ATSPI_ROLE_PUSH_BUTTON, name, limit);
        if (!control)
            ADD_FAILURE() << "no control \"" << name << "\" (running: " << tavren.isRunning()
                          << ")\n"
                          << tavren.log().right(4000).toStdString();
        return control && control.act();
    }

    bool shows(TavrenProcess& tavren, AtspiRole role, const std::string& name,
               std::chrono::milliseconds limit = kUiLimit) {
        return static_cast<bool>(waitForControl(tavren.pid(), role, name, limit));
    }

    // One dictation with the default shortcut (a tap to start, a tap to stop) of spoken text.
    void dictate(TavrenProcess& tavren, const std::string& words) {
        Speech speech;
        ASSERT_TRUE(speech.say(QString::fromStdString(words)));
        const std::size_t before = m_home.historyLines().size();
        // The text goes into a field of its own, focused as a user's editor would be.
        TextField field;
        ASSERT_TRUE(waitForFocusedField(field));
        injector.tap(kXRightCtrl);
        ASSERT_TRUE(pumpUntil(
            [&] {
                const ToolResult outputs = runTool("pactl", {"list", "source-outputs"});
                return outputs.output.contains("application.process.id = \"" +
                                               QByteArray::number(tavren.pid()) + "\"");
            },
            kRecordingLimit))
            << tavren.log().toStdString();
        ASSERT_TRUE(speech.play());
        injector.tap(kXRightCtrl);
        ASSERT_TRUE(
            pumpUntil([&] { return m_home.historyLines().size() > before; }, kTranscriptionLimit))
            << tavren.log().toStdString();
        EXPECT_TRUE(pumpUntil([&] { return !field.text().isEmpty(); }, kUiLimit));
    }

    // The dictation cards of the History page from top to bottom: their shown texts.
    std::vector<std::string> cardTexts(TavrenProcess& tavren) {
        Accessible app = application(tavren.pid());
        const auto named = [](const Accessible& object) {
            return object.role() != ATSPI_ROLE_LABEL && object.role() != ATSPI_ROLE_PUSH_BUTTON &&
                   object.name() == text("history.title");
        };
        // The page's scroll frame carries the page's title too; the list lies inside it.
        Accessible list = findIn(app.get(), named);
        if (list) {
            if (Accessible inner = findIn(list.get(), named))
                list = std::move(inner);
        }
        if (!list)
            return {};
        // The list holds its cards in blocks, one a page.
        std::vector<std::pair<int, std::string>> cards;
        std::function<void(const Accessible&, int)> collect = [&](const Accessible& node,
                                                                  int depth) {
            const int parts = node.childCount();
            for (int j = 0; j < parts; ++j) {
                Accessible part = node.child(j);
                if (part && part.role() == ATSPI_ROLE_LABEL &&
                    part.description() == text("history.insertedText")) {
                    cards.emplace_back(node.screenRect().y(), part.name());
                    return;
                }
            }
            for (int j = 0; j < parts && depth < 2; ++j) {
                if (Accessible child = node.child(j))
                    collect(child, depth + 1);
            }
        };
        collect(list, 0);
        std::stable_sort(cards.begin(), cards.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> texts;
        for (auto& [y, text] : cards)
            texts.push_back(std::move(text));
        return texts;
    }

    QTemporaryDir m_dir;
};

TEST_F(ModelsHistoryPagesTest, DownloadRetryUseDictateAndDelete) {
    LoopbackModelHub hub(parakeetTestModel());
    ASSERT_TRUE(hub.server.isListening());
    ASSERT_FALSE(hub.body.empty());
    ASSERT_TRUE(m_home.writeSettings(DictationModelKind::whisperTiny));
    TavrenProcess tavren(m_home,
                         {{}, {}, {{"TAVREN_HUB_URL", QString::fromStdString(hub.baseUrl())}}});
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(tavren.waitUntilShortcutMonitorRuns()) << log();
    constexpr auto kParakeet = DictationModelKind::parakeetV3;
    constexpr auto kWhisper = DictationModelKind::whisperTiny;

    // A hub that breaks off half way, every time: the download ends failed, with Retry.
    ASSERT_TRUE(openPage(tavren, "section.dictationModels")) << log();
    hub.setMode(LoopbackModelHub::Mode::breakHalfWay);
    ASSERT_TRUE(press(tavren, rowButton("button.download", kParakeet))) << log();
    ASSERT_TRUE(
        shows(tavren, ATSPI_ROLE_PUSH_BUTTON, rowButton("button.retry", kParakeet), kDownloadLimit))
        << log();
    EXPECT_FALSE(fs::exists(downloadedParakeet() / BundledModelLocator::kParakeetModelFileName));
    ASSERT_FALSE(hub.fileStarts().empty());

    // Retry goes on from where it stopped; the bar shows while the hub holds the rest, and the
    // download goes on while another page shows.
    hub.setMode(LoopbackModelHub::Mode::holdHalfWay);
    const std::size_t answersBefore = hub.fileStarts().size();
    ASSERT_TRUE(press(tavren, rowButton("button.retry", kParakeet))) << log();
    Accessible bar = waitForControl(tavren.pid(), ATSPI_ROLE_PROGRESS_BAR,
                                    text("dictationModel.parakeetV3.title"), kDownloadLimit);
    ASSERT_TRUE(bar) << log();
    ASSERT_TRUE(pumpUntil([&] { return hub.fileStarts().size() > answersBefore; }, kUiLimit));
    EXPECT_EQ(hub.fileStarts().at(answersBefore), hub.body.size() / 2);
    EXPECT_GT(bar.value(), 0) << "no progress shown";
    ASSERT_TRUE(openPage(tavren, "section.generalSettings")) << log();
    hub.release();
    ASSERT_TRUE(pumpUntil([&] { return storedSettings(m_home).dictationModel == kParakeet; },
                          kDownloadLimit))
        << log();
    EXPECT_EQ(fileBytes(downloadedParakeet() / BundledModelLocator::kParakeetModelFileName),
              hub.body);

    // Back on the page: ready and in use.
    ASSERT_TRUE(openPage(tavren, "section.dictationModels")) << log();
    EXPECT_TRUE(shows(tavren, ATSPI_ROLE_LABEL, text("modelStatus.ready"))) << log();
    EXPECT_TRUE(shows(tavren, ATSPI_ROLE_PUSH_BUTTON, rowButton("button.using", kParakeet)));

    // Use: Whisper, then Parakeet again; the next dictation runs on Parakeet.
    ASSERT_TRUE(press(tavren, rowButton("button.use", kWhisper))) << log();
    ASSERT_TRUE(
        pumpUntil([&] { return storedSettings(m_home).dictationModel == kWhisper; }, kUiLimit));
    ASSERT_TRUE(press(tavren, rowButton("button.use", kParakeet))) << log();
    ASSERT_TRUE(
        pumpUntil([&] { return storedSettings(m_home).dictationModel == kParakeet; }, kUiLimit));
    dictate(tavren, "Please write this down.");
    const auto history = m_home.historyLines();
    ASSERT_FALSE(history.empty());
    const auto entry = decodeHistoryLine(history.back());
    ASSERT_TRUE(entry) << history.back();
    EXPECT_EQ(entry->dictationModel, kParakeet);

    // Delete asks first; confirming removes the folder and falls back to Whisper.
    ASSERT_TRUE(press(tavren, rowButton("button.delete", kParakeet))) << log();
    ASSERT_TRUE(press(tavren, text("button.delete"))) << log();
    ASSERT_TRUE(pumpUntil([&] { return !fs::exists(downloadedParakeet()); }, kUiLimit)) << log();
    EXPECT_TRUE(
        pumpUntil([&] { return storedSettings(m_home).dictationModel == kWhisper; }, kUiLimit));
    EXPECT_TRUE(shows(tavren, ATSPI_ROLE_PUSH_BUTTON, rowButton("button.download", kParakeet)));
    EXPECT_TRUE(shows(tavren, ATSPI_ROLE_PUSH_BUTTON, rowButton("button.using", kWhisper)));

    EXPECT_TRUE(quitsCleanly(tavren));
}

// Without the Whisper model (a new clone without internet): the page says it is missing and
// offers its download; a failed download shows the exact file path and opens its folder; the
// download from the hub makes it ready. A Parakeet download held half way stops at once on
// Cancel, keeps its part and offers Download again.
TEST_F(ModelsHistoryPagesTest, AMissingWhisperModelIsDownloadedOrPutThereByHandAndCancelStops) {
    fs::remove(m_home.root() / "resources" / "Models" / "Whisper" /
               BundledModelLocator::kWhisperFolderName /
               BundledModelLocator::kWhisperModelFileName);
    LoopbackModelHub hub(parakeetTestModel());
    hub.offerWhisper(whisperTestModel());
    hub.refuseWhisper = true;
    ASSERT_TRUE(m_home.writeSettings(DictationModelKind::whisperTiny));
    // A file manager that notes what it was asked to open.
    const fs::path tools(m_dir.filePath(QStringLiteral("tools")).toStdString());
    const fs::path opened = tools / "opened";
    fs::create_directories(tools);
    {
        std::ofstream script(tools / "xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
    }
    fs::permissions(tools / "xdg-open", fs::perms::owner_all);
    TavrenProcess tavren(m_home, {{},
                                  {},
                                  {{"TAVREN_HUB_URL", QString::fromStdString(hub.baseUrl())},
                                   {"PATH", QString::fromStdString(tools.string()) + ":" +
                                                qEnvironmentVariable("PATH")}}});
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(tavren.waitUntilShortcutMonitorRuns()) << log();
    constexpr auto kParakeet = DictationModelKind::parakeetV3;
    constexpr auto kWhisper = DictationModelKind::whisperTiny;
    const fs::path whisperFile = m_home.root() / "data" / "Tavren" / "Models" / "Whisper" /
                                 BundledModelLocator::kWhisperFolderName /
                                 BundledModelLocator::kWhisperModelFileName;

    ASSERT_TRUE(openPage(tavren, "section.dictationModels")) << log();
    EXPECT_TRUE(shows(tavren, ATSPI_ROLE_LABEL, text("modelStatus.missing"))) << log();
    EXPECT_TRUE(shows(tavren, ATSPI_ROLE_LABEL, text("dictationModel.whisperTiny.detailMissing")));
    ASSERT_TRUE(press(tavren, rowButton("button.download", kWhisper))) << log();
    ASSERT_TRUE(
        shows(tavren, ATSPI_ROLE_PUSH_BUTTON, rowButton("button.retry", kWhisper), kDownloadLimit))
        << log();
    const std::string whereText =
        L10n::formattedString("dictationModels.manualInstall", {whisperFile.string()});
    // Shown whole, however it wraps; selected with the mouse (a triple click takes the whole
    // text), the primary selection holds the text as it is.
    const Accessible where = waitForNamed(tavren.pid(), {}, whereText, kUiLimit);
    ASSERT_TRUE(where) << describeTree(tavren.pid()) << log();
    EXPECT_EQ(where.contents(), whereText);
    const QRect whereBox = where.screenRect();
    ASSERT_FALSE(whereBox.isEmpty());
    injector.tripleClick(whereBox.center().x(), whereBox.center().y());
    std::string primary;
    EXPECT_TRUE(pumpUntil(
        [&] {
            primary = runTool("xclip", {"-o", "-selection", "primary"}).output.toStdString();
            return primary == whereText;
        },
        kUiLimit))
        << primary;
    EXPECT_FALSE(fs::exists(whisperFile.parent_path())); // nothing half made is left
    ASSERT_TRUE(press(tavren, rowButton("dictationModels.openFolder", kWhisper))) << log();
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(opened); }, kUiLimit)) << log();
    EXPECT_EQ(fileBytes(opened), "file://" + whisperFile.parent_path().string() + "\n");

    hub.refuseWhisper = false;
    ASSERT_TRUE(press(tavren, rowButton("button.retry", kWhisper))) << log();
    ASSERT_TRUE(
        shows(tavren, ATSPI_ROLE_PUSH_BUTTON, rowButton("button.using", kWhisper), kDownloadLimit))
        << log();
    EXPECT_EQ(fileBytes(whisperFile), hub.whisperBody);
    EXPECT_TRUE(shows(tavren, ATSPI_ROLE_LABEL, text("modelStatus.ready"))) << log();

    // Cancel while the hub holds the Parakeet file half way.
    hub.setMode(LoopbackModelHub::Mode::holdHalfWay);
    ASSERT_TRUE(press(tavren, rowButton("button.download", kParakeet))) << log();
    ASSERT_TRUE(pumpUntil([&] { return !hub.fileStarts().empty(); }, kUiLimit)) << log();
    const fs::path part =
        downloadedParakeet() / (std::string(BundledModelLocator::kParakeetModelFileName) + ".part");
    ASSERT_TRUE(pumpUntil(
        [&] {
            std::error_code ec;
            return fs::file_size(part, ec) == hub.body.size() / 2;
        },
        kUiLimit))
        << log();
    ASSERT_TRUE(press(tavren, rowButton("button.cancel", kParakeet))) << log();
    EXPECT_TRUE(shows(tavren, ATSPI_ROLE_PUSH_BUTTON, rowButton("button.download", kParakeet)))
        << log();
    EXPECT_EQ(fs::file_size(part), hub.body.size() / 2);
    EXPECT_TRUE(pumpUntil(
        [&] {
            return !fs::exists(
                downloadedParakeet().parent_path() /
                ("." + std::string(BundledModelLocator::kParakeetFolderName) + ".lock"));
        },
        kUiLimit));

    EXPECT_TRUE(quitsCleanly(tavren));
}

// Without internet and without a file manager: the page names the file to put in place and the
// folder it goes into from the start; Open Folder failing says so with the path; a file copied
// there while the page shows turns the row Ready; a damaged file is shown as damaged with
// Delete and Download, and a dictation started with it is refused at once with the Models
// button instead of recording.
TEST_F(ModelsHistoryPagesTest, AModelPutThereByHandIsSeenAtOnceAndADamagedOneRefusedAtOnce) {
    fs::remove(m_home.root() / "resources" / "Models" / "Whisper" /
               BundledModelLocator::kWhisperFolderName /
               BundledModelLocator::kWhisperModelFileName);
    ASSERT_TRUE(m_home.writeSettings(DictationModelKind::whisperTiny));
    // xdg-open without any file manager to hand the folder to.
    const fs::path tools(m_dir.filePath(QStringLiteral("tools")).toStdString());
    fs::create_directories(tools);
    {
        std::ofstream script(tools / "xdg-open");
        script << "#!/bin/sh\necho 'xdg-open: no method available for opening' >&2\nexit 3\n";
    }
    fs::permissions(tools / "xdg-open", fs::perms::owner_all);
    TavrenProcess tavren(m_home, {{},
                                  {},
                                  {{"PATH", QString::fromStdString(tools.string()) + ":" +
                                                qEnvironmentVariable("PATH")}}});
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(tavren.waitUntilShortcutMonitorRuns()) << log();
    constexpr auto kWhisper = DictationModelKind::whisperTiny;
    const fs::path whisperFile = m_home.root() / "data" / "Tavren" / "Models" / "Whisper" /
                                 BundledModelLocator::kWhisperFolderName /
                                 BundledModelLocator::kWhisperModelFileName;

    ASSERT_TRUE(openPage(tavren, "section.dictationModels")) << log();
    EXPECT_TRUE(shows(tavren, ATSPI_ROLE_LABEL, text("modelStatus.missing"))) << log();
    EXPECT_TRUE(
        shows(tavren, ATSPI_ROLE_LABEL, text("dictationModel.whisperTiny.subtitleMissing")));
    EXPECT_TRUE(waitForNamed(
        tavren.pid(), {},
        L10n::formattedString("dictationModels.manualInstall", {whisperFile.string()}), kUiLimit))
        << log();
    ASSERT_TRUE(press(tavren, rowButton("dictationModels.openFolder", kWhisper))) << log();
    const Accessible retry = waitForControl(tavren.pid(), ATSPI_ROLE_PUSH_BUTTON,
                                            rowButton("button.retry", kWhisper), kUiLimit);
    ASSERT_TRUE(retry) << log();
    EXPECT_EQ(retry.description(), L10n::formattedString("dictationModels.openFolderFailedAt",
                                                         {whisperFile.parent_path().string()}));

    // Copied in while the page shows.
    fs::copy_file(whisperTestModel(), whisperFile.string() + ".copy");
    fs::rename(whisperFile.string() + ".copy", whisperFile);
    EXPECT_TRUE(shows(tavren, ATSPI_ROLE_LABEL, text("modelStatus.ready"))) << log();
    EXPECT_TRUE(shows(tavren, ATSPI_ROLE_PUSH_BUTTON, rowButton("button.using", kWhisper)));

    // Damaged: an empty file in its place.
    { std::ofstream truncate(whisperFile, std::ios::binary | std::ios::trunc); }
    EXPECT_TRUE(shows(tavren, ATSPI_ROLE_LABEL, text("modelStatus.damaged"))) << log();
    EXPECT_TRUE(shows(tavren, ATSPI_ROLE_PUSH_BUTTON, rowButton("button.download", kWhisper)));
    EXPECT_TRUE(shows(tavren, ATSPI_ROLE_PUSH_BUTTON, rowButton("button.delete", kWhisper)));

    // A dictation is refused at once: nothing records, the HUD offers the models.
    {
        TextField field;
        ASSERT_TRUE(waitForFocusedField(field));
        const auto refusalsBefore = tavren.log().count("reason=dictationModelMissing");
        const auto earlyBefore = tavren.log().count("early recording started");
        injector.tap(kXRightCtrl);
        // The refusal follows the double-tap window; the HUD's button may still show from before.
        EXPECT_TRUE(pumpUntil(
            [&] { return tavren.log().count("reason=dictationModelMissing") > refusalsBefore; },
            kUiLimit))
            << log();
        EXPECT_TRUE(shows(tavren, ATSPI_ROLE_PUSH_BUTTON, text("button.showModels"))) << log();
        EXPECT_EQ(tavren.log().count("early recording started"), earlyBefore) << log();
        const ToolResult outputs = runTool("pactl", {"list", "source-outputs"});
        EXPECT_FALSE(outputs.output.contains("application.process.id = \"" +
                                             QByteArray::number(tavren.pid()) + "\""));
    }

    // Delete removes the damaged copy: the model is missing again.
    ASSERT_TRUE(press(tavren, rowButton("button.delete", kWhisper))) << log();
    ASSERT_TRUE(press(tavren, text("button.delete"))) << log();
    EXPECT_TRUE(pumpUntil([&] { return !fs::exists(whisperFile); }, kUiLimit)) << log();
    EXPECT_TRUE(shows(tavren, ATSPI_ROLE_LABEL, text("modelStatus.missing"))) << log();

    EXPECT_TRUE(quitsCleanly(tavren));
}

// A Whisper model in the data folder that is cut short (an interrupted copy) or holds only its
// header: the models page calls it damaged, and a dictation is refused before any recording
// opens, with the damaged-model text. A whole one there is Ready and not described as the copy
// that ships with Tavren.
TEST_F(ModelsHistoryPagesTest, ACutOrHeaderOnlyModelIsRefusedBeforeAnyRecording) {
    fs::remove(m_home.root() / "resources" / "Models" / "Whisper" /
               BundledModelLocator::kWhisperFolderName /
               BundledModelLocator::kWhisperModelFileName);
    ASSERT_TRUE(m_home.writeSettings(DictationModelKind::whisperTiny));
    const fs::path whisperFile = m_home.root() / "data" / "Tavren" / "Models" / "Whisper" /
                                 BundledModelLocator::kWhisperFolderName /
                                 BundledModelLocator::kWhisperModelFileName;
    fs::create_directories(whisperFile.parent_path());
    fs::copy_file(whisperTestModel(), whisperFile);
    const std::string whole = fileBytes(whisperTestModel());

    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(tavren.waitUntilShortcutMonitorRuns()) << log();
    ASSERT_TRUE(openPage(tavren, "section.dictationModels")) << log();
    EXPECT_TRUE(shows(tavren, ATSPI_ROLE_LABEL, text("modelStatus.ready"))) << log();
    EXPECT_TRUE(
        shows(tavren, ATSPI_ROLE_LABEL, text("dictationModel.whisperTiny.detailInDataFolder")))
        << log();
    EXPECT_FALSE(shows(tavren, ATSPI_ROLE_LABEL, text("dictationModel.whisperTiny.detail"),
                       std::chrono::seconds(1)));

    TextField field;
    ASSERT_TRUE(field.waitReady());
    const auto recording = [&] {
        const ToolResult outputs = runTool("pactl", {"list", "source-outputs"});
        return outputs.output.contains("application.process.id = \"" +
                                       QByteArray::number(tavren.pid()) + "\"");
    };
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"cut short", whole.substr(0, whole.size() - 4096)},
        {"a header alone", whole.substr(0, 256)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Put in place at once, as a finished copy is.
        {
            std::ofstream out(whisperFile.string() + ".copy", std::ios::binary);
            out << c.bytes;
        }
        fs::rename(whisperFile.string() + ".copy", whisperFile);
        EXPECT_TRUE(shows(tavren, ATSPI_ROLE_LABEL, text("modelStatus.damaged"))) << log();

        const auto refusalsBefore = tavren.log().count("reason=dictationModelMissing");
        ASSERT_TRUE(waitForFocus(field.pid()));
        ASSERT_TRUE(field.waitFocused());
        injector.tap(kXRightCtrl);
        ASSERT_TRUE(pumpUntil(
            [&] { return tavren.log().count("reason=dictationModelMissing") > refusalsBefore; },
            kUiLimit))
            << log();
        const Accessible showModels = waitForControl(tavren.pid(), ATSPI_ROLE_PUSH_BUTTON,
                                                     text("button.showModels"), kUiLimit);
        ASSERT_TRUE(showModels) << log();
        EXPECT_EQ(showModels.description(), text("dictationError.modelDamaged"));
        // Long enough for a start that was let through to open its stream.
        EXPECT_FALSE(pumpUntil(recording, std::chrono::seconds(2))) << log();
        EXPECT_TRUE(m_home.recordings().empty());
    }

    EXPECT_TRUE(quitsCleanly(tavren));
}

// Files whisper.cpp loads are Ready and dictate: quantized conversions of a model that says one
// word, and one with a byte after its last tensor. A large-v3 header over tensors of another
// model, which the loader would refuse after the user had spoken, is refused at the press with
// nothing recorded. Between the cases the file is emptied, so that each Ready is a new look.
TEST_F(ModelsHistoryPagesTest, ModelsTheLoaderTakesAreReadyAndOnesItRefusesAreRefusedAtThePress) {
    fs::remove(m_home.root() / "resources" / "Models" / "Whisper" /
               BundledModelLocator::kWhisperFolderName /
               BundledModelLocator::kWhisperModelFileName);
    ASSERT_TRUE(m_home.writeSettings(DictationModelKind::whisperTiny));
    const fs::path whisperFile = m_home.root() / "data" / "Tavren" / "Models" / "Whisper" /
                                 BundledModelLocator::kWhisperFolderName /
                                 BundledModelLocator::kWhisperModelFileName;
    fs::create_directories(whisperFile.parent_path());
    const auto putInPlace = [&](const std::string& bytes) {
        {
            std::ofstream out(whisperFile.string() + ".copy", std::ios::binary);
            out << bytes;
        }
        fs::rename(whisperFile.string() + ".copy", whisperFile);
    };

    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(tavren.waitUntilShortcutMonitorRuns()) << log();
    ASSERT_TRUE(openPage(tavren, "section.dictationModels")) << log();
    EXPECT_TRUE(shows(tavren, ATSPI_ROLE_LABEL, text("modelStatus.missing"))) << log();

    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case loads[] = {
        {"q4_0", fileBytes(whisperTestFixture("one-word-q4_0"))},
        {"q5_0", fileBytes(whisperTestFixture("one-word-q5_0"))},
        {"q5_1", fileBytes(whisperTestFixture("one-word-q5_1"))},
        {"q8_0", fileBytes(whisperTestFixture("one-word-q8_0"))},
        {"a byte after the last tensor", fileBytes(whisperTestFixture("one-word-f16")) + "x"},
    };
    for (const Case& c : loads) {
        SCOPED_TRACE(c.name);
        putInPlace({});
        ASSERT_TRUE(shows(tavren, ATSPI_ROLE_LABEL, text("modelStatus.damaged"))) << log();
        putInPlace(c.bytes);
        ASSERT_TRUE(shows(tavren, ATSPI_ROLE_LABEL, text("modelStatus.ready"))) << log();
        dictate(tavren, "Please write this down.");
        const auto history = m_home.historyLines();
        ASSERT_FALSE(history.empty());
        const auto entry = decodeHistoryLine(history.back());
        ASSERT_TRUE(entry);
        EXPECT_NE(entry->finalText.find("enchmark"), std::string::npos) << entry->finalText;
    }

    // The header of large-v3 (1280 wide, 20 heads) over a narrow model with its 32 layers each
    // side, 128 mel bins and 51866 tokens: every tensor there, none in the header's shape.
    std::string largeV3 = fileBytes(whisperTestFixture("layers32-mels128"));
    for (const auto& [index, value] : std::initializer_list<std::pair<int, std::int32_t>>{
             {2, 1280}, {3, 20}, {6, 1280}, {7, 20}})
        std::memcpy(largeV3.data() + 4 + 4 * index, &value, sizeof value);
    putInPlace(largeV3);
    ASSERT_TRUE(shows(tavren, ATSPI_ROLE_LABEL, text("modelStatus.damaged"))) << log();
    const std::size_t historyBefore = m_home.historyLines().size();
    TextField field;
    ASSERT_TRUE(waitForFocusedField(field));
    const auto refusalsBefore = tavren.log().count("reason=dictationModelMissing");
    injector.tap(kXRightCtrl);
    ASSERT_TRUE(pumpUntil(
        [&] { return tavren.log().count("reason=dictationModelMissing") > refusalsBefore; },
        kUiLimit))
        << log();
    const auto recording = [&] {
        const ToolResult outputs = runTool("pactl", {"list", "source-outputs"});
        return outputs.output.contains("application.process.id = \"" +
                                       QByteArray::number(tavren.pid()) + "\"");
    };
    // Long enough for a start that was let through to open its stream.
    EXPECT_FALSE(pumpUntil(recording, std::chrono::seconds(2))) << log();
    EXPECT_TRUE(m_home.recordings().empty());
    EXPECT_EQ(m_home.historyLines().size(), historyBefore);

    EXPECT_TRUE(quitsCleanly(tavren));
}

// Quitting while the hub holds the download half way, then starting again: the page resumes the
// download from the part already on disk.
TEST_F(ModelsHistoryPagesTest, ADownloadCutByQuittingResumesOnTheNextStart) {
    LoopbackModelHub hub(parakeetTestModel());
    ASSERT_TRUE(m_home.writeSettings(DictationModelKind::whisperTiny));
    const TavrenStartOptions options{
        {}, {}, {{"TAVREN_HUB_URL", QString::fromStdString(hub.baseUrl())}}};
    {
        TavrenProcess tavren(m_home, options);
        ASSERT_TRUE(tavren.waitUntilShortcutMonitorRuns()) << tavren.log().toStdString();
        hub.setMode(LoopbackModelHub::Mode::holdHalfWay);
        ASSERT_TRUE(openPage(tavren, "section.dictationModels"));
        ASSERT_TRUE(press(tavren, rowButton("button.download", DictationModelKind::parakeetV3)));
        ASSERT_TRUE(
            shows(tavren, ATSPI_ROLE_PROGRESS_BAR, text("dictationModel.parakeetV3.title")));
        ASSERT_TRUE(pumpUntil([&] { return !hub.fileStarts().empty(); }, kUiLimit));
        EXPECT_TRUE(quitsCleanly(tavren));
    }
    hub.release();
    hub.setMode(LoopbackModelHub::Mode::whole);
    TavrenProcess tavren(m_home, options);
    ASSERT_TRUE(tavren.waitUntilShortcutMonitorRuns()) << tavren.log().toStdString();
    const std::size_t answersBefore = hub.fileStarts().size();
    ASSERT_TRUE(openPage(tavren, "section.dictationModels"));
    ASSERT_TRUE(pumpUntil(
        [&] { return storedSettings(m_home).dictationModel == DictationModelKind::parakeetV3; },
        kDownloadLimit))
        << tavren.log().toStdString();
    ASSERT_GT(hub.fileStarts().size(), answersBefore);
    EXPECT_GT(hub.fileStarts().back(), 0u) << "started over instead of resuming";
    EXPECT_EQ(fileBytes(downloadedParakeet() / BundledModelLocator::kParakeetModelFileName),
              hub.body);
    EXPECT_TRUE(tavren.quit().finished);
}

TEST_F(ModelsHistoryPagesTest, HistoryListsDictationsNewestFirstAndCopiesTheExactText) {
    ASSERT_TRUE(m_home.installModel(DictationModelKind::parakeetV3, parakeetTestModel()));
    ASSERT_TRUE(m_home.writeSettings(DictationModelKind::parakeetV3));
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(tavren.waitUntilShortcutMonitorRuns()) << log();

    dictate(tavren, "Please write this down.");
    ASSERT_TRUE(openPage(tavren, "section.history")) << log();
    ASSERT_TRUE(pumpUntil([&] { return cardTexts(tavren).size() == 1; }, kUiLimit)) << log();

    // The second one joins the open page on top.
    dictate(tavren, "The weather is fine today, thank you.");
    std::vector<std::string> expected;
    for (const std::string& line : m_home.historyLines()) {
        const auto entry = decodeHistoryLine(line);
        ASSERT_TRUE(entry) << line;
        expected.insert(expected.begin(), entry->finalText);
    }
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_TRUE(pumpUntil([&] { return cardTexts(tavren) == expected; }, kUiLimit)) << log();

    // Copy of the top card: the exact text on the clipboard.
    std::vector<std::pair<int, Accessible>> copies;
    Accessible app = application(tavren.pid());
    const std::string copyName = text("history.copy") + ": " + text("history.insertedText");
    for (int round = 0; round < 2 && copies.size() < 2; ++round) {
        copies.clear();
        std::function<void(const Accessible&, int)> collect = [&](const Accessible& node,
                                                                  int depth) {
            for (int i = 0; i < node.childCount() && depth < 40; ++i) {
                Accessible child = node.child(i);
                if (!child)
                    continue;
                if (child.role() == ATSPI_ROLE_PUSH_BUTTON && child.name() == copyName) {
                    const int y = child.screenRect().y();
                    copies.emplace_back(y, std::move(child));
                } else {
                    collect(child, depth + 1);
                }
            }
        };
        collect(app, 0);
    }
    ASSERT_EQ(copies.size(), 2u);
    std::sort(copies.begin(), copies.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(copies.front().second.act());
    EXPECT_TRUE(pumpUntil(
        [&] { return QGuiApplication::clipboard()->text().toStdString() == expected.front(); },
        kUiLimit))
        << QGuiApplication::clipboard()->text().toStdString();
    EXPECT_TRUE(shows(tavren, ATSPI_ROLE_PUSH_BUTTON,
                      text("history.copied") + ": " + text("history.insertedText")));

    EXPECT_TRUE(quitsCleanly(tavren));
}

TEST_F(ModelsHistoryPagesTest, ALongHistoryWithACorruptLinePagesToItsEndShowingNothingTwice) {
    constexpr int kEntries = 2000;
    ASSERT_TRUE(m_home.writeSettings(DictationModelKind::whisperTiny));
    fs::create_directories(m_home.historyFile().parent_path());
    std::vector<std::string> newestFirst;
    {
        std::ofstream out(m_home.historyFile(), std::ios::binary);
        const auto now = std::chrono::system_clock::now();
        for (int i = 0; i < kEntries; ++i) {
            DictationHistoryEntry entry;
            entry.id = makeUuid();
            entry.createdAt = WallTime(std::chrono::duration_cast<std::chrono::seconds>(
                (now - std::chrono::hours(1) + std::chrono::seconds(i)).time_since_epoch()));
            entry.targetAppName = "Editor";
            entry.originalText = "Entry number " + std::to_string(i);
            entry.finalText = entry.originalText;
            out << encodeHistoryLine(entry) << '\n';
            if (i == kEntries / 2)
                out << "{\"id\": \"broken\", \"createdAt\": \n";
            newestFirst.insert(newestFirst.begin(), entry.finalText);
        }
    }
    TavrenProcess tavren(m_home, {{}, {}, {{"TAVREN_ANALYTICS_DEBUG", "1"}}});
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    const auto pagesLoaded = [&tavren] { return tavren.log().count("history_page_loaded"); };
    ASSERT_TRUE(tavren.waitUntilShortcutMonitorRuns()) << log();
    ASSERT_TRUE(openPage(tavren, "section.history")) << log();
    ASSERT_TRUE(pumpUntil([&] { return pagesLoaded() > 0; }, kUiLimit)) << log();

    // "Load more" until the history ends, as the page tells of each page it loaded; each press
    // loads one page. The button is one object throughout: it hides while a page loads and
    // shows again while there is more.
    const auto moreToLoad = [&tavren] {
        const QByteArray& said = tavren.log();
        const auto at = said.lastIndexOf("history_page_loaded");
        return said.mid(at, said.indexOf('\n', at) - at).contains("\"can_load_more\": true");
    };
    Accessible loadMore =
        waitForControl(tavren.pid(), ATSPI_ROLE_PUSH_BUTTON, text("history.loadMore"));
    ASSERT_TRUE(loadMore) << log();
    for (int pages = 0; moreToLoad() && pages < kEntries / 25 + 5; ++pages) {
        ASSERT_TRUE(pumpUntil([&] { return loadMore.has(ATSPI_STATE_SHOWING); }, kUiLimit))
            << log();
        const auto loaded = pagesLoaded();
        ASSERT_TRUE(loadMore.act());
        ASSERT_TRUE(pumpUntil([&] { return pagesLoaded() > loaded; }, kUiLimit)) << log();
    }
    ASSERT_TRUE(tavren.isRunning()) << log();
    const std::vector<std::string> shown = cardTexts(tavren);
    EXPECT_EQ(std::set(shown.begin(), shown.end()).size(), shown.size()) << "a card shown twice";
    EXPECT_EQ(shown.size(), newestFirst.size());
    EXPECT_TRUE(shown == newestFirst) << "the cards are not the whole history, newest first";

    EXPECT_TRUE(quitsCleanly(tavren));
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
