// Dictations into Chromium's rich-text editor, the shape of chat, mail and note pages: a
// contenteditable element whose text sits in paragraphs, which Chromium (page accessibility on,
// as the README tells a user to start it) exposes as one embedded object per paragraph. Each
// dictation ends as pasted, spaced from the text before the caret, with the user's clipboard
// given back once the paragraph reports the change; a textarea on the same page too. Needs
// Debian's chromium (scripts/deps.sh); run inside scripts/desktop-session.sh. Waits are bounded
// and only for outside effects, generous enough for a loaded two-core machine.
#include "integration/support/audiotestsupport.h"
#include "integration/support/desktoptestsupport.h"
#include "integration/support/dictationtestsupport.h"
#include "integration/support/tavrenprocess.h"

#include "core/dictationhistoryentry.h"
#include "core/mainqueue.h"
#include "engine/desktop/dictationspacing.h"
#include "platform/atspi/atspiselectedtextsource.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Last: Xlib's macros break Qt headers included after them.
#include <X11/Xlib.h>
#undef Status

using namespace tavren;
using namespace tavren::test;

namespace {

// Chromium's start, its page's load and its first accessibility tree, on a loaded machine.
constexpr std::chrono::seconds kBrowserLimit{60};
constexpr unsigned kXLeftShift = 50;
constexpr unsigned kXUp = 111;

// Chromium showing the test page, with page accessibility on, in a profile of its own.
class RichEditorPage {
public:
    explicit RichEditorPage(const QString& fragment) {
        const QString browser = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        if (browser.isEmpty() || !m_profile.isValid())
            return;
        const QUrl page = QUrl::fromLocalFile(QStringLiteral(TAVREN_TEST_RICH_EDITOR_PAGE));
        // Root needs --no-sandbox; the rest keeps it from the network and from first-run pages.
        m_process.start(browser,
                        {QStringLiteral("--force-renderer-accessibility"),
                         QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                         QStringLiteral("--no-first-run"),
                         QStringLiteral("--disable-background-networking"),
                         QStringLiteral("--disable-component-update"),
                         QStringLiteral("--disable-sync"), QStringLiteral("--password-store=basic"),
                         QStringLiteral("--user-data-dir=") + m_profile.path(),
                         page.toString() + QLatin1Char('#') + fragment});
        m_process.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~RichEditorPage() {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    RichEditorPage(const RichEditorPage&) = delete;
    RichEditorPage& operator=(const RichEditorPage&) = delete;

    static bool installed() {
        return !QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty();
    }
    std::int64_t pid() const { return m_process.processId(); }

    // The focused field's paragraphs, as the page's title tells them; nothing before the page
    // has loaded. A space the page keeps visible shows as a no-break space: read as a space.
    static std::optional<std::vector<std::string>> paragraphs(const std::string& title) {
        static const QString prefix = QStringLiteral("editor:");
        QString told = QString::fromStdString(title);
        if (!told.startsWith(prefix))
            return std::nullopt;
        told = told.mid(prefix.size());
        told = told.left(told.lastIndexOf(QLatin1Char(']')) + 1);
        const QJsonDocument document = QJsonDocument::fromJson(told.toUtf8());
        if (!document.isArray())
            return std::nullopt;
        std::vector<std::string> out;
        for (const auto& value : document.array())
            out.push_back(value.toString().replace(QChar(0x00A0), QLatin1Char(' ')).toStdString());
        return out;
    }

private:
    QTemporaryDir m_profile;
    QProcess m_process;
};

class RichEditorTest : public DesktopTest {
protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (IsSkipped())
            return;
        if (!RichEditorPage::installed())
            GTEST_SKIP() << "needs chromium (scripts/deps.sh installs it)";
        ASSERT_TRUE(readyToDictate(m_home));
        ASSERT_TRUE(m_speech.say());
    }

    // The page's window once it has the focus and its title tells the field's text.
    std::optional<WindowId> waitForPage(const RichEditorPage& page) {
        std::optional<WindowId> found;
        pumpUntil(
            [&] {
                const auto active = windows.activeWindow();
                const auto info = active ? windows.windowInfo(*active) : std::nullopt;
                if (!info || info->pid != page.pid() || !RichEditorPage::paragraphs(info->title))
                    return false;
                found = *active;
                return true;
            },
            kBrowserLimit);
        return found;
    }

    std::vector<std::string> paragraphsOf(WindowId window) {
        const auto info = windows.windowInfo(window);
        return info ? RichEditorPage::paragraphs(info->title).value_or(std::vector<std::string>{})
                    : std::vector<std::string>{};
    }

    // The page's field as the accessibility bus tells it, once it tells some text: the page's
    // tree is up for the dictation's readings. Nothing when it never does.
    std::optional<InsertionContext> readField(const RichEditorPage& page) {
        AtspiSelectedTextSource source(mainQueue);
        std::optional<InsertionContext> read;
        pumpUntil(
            [&] {
                std::optional<FocusedElementReading> answer;
                source.readFocusedElement(page.pid(), 50, 2.0,
                                          [&](FocusedElementReading told) { answer = told; });
                pumpUntil([&] { return answer.has_value(); });
                if (answer && answer->context.ok() &&
                    !(answer->context->before.empty() && answer->context->after.empty()))
                    read = *answer->context;
                return read.has_value();
            },
            kBrowserLimit);
        return read;
    }

    TavrenHome m_home;
    Speech m_speech;
};

// Two dictations each into an editor of one and of two paragraphs (with and without the role of a
// text box), and into a textarea: both go in after "Hello", spaced from it and from each other,
// each counts as pasted (the paragraph's report of the change heard: no "paste not read"), and
// the user's clipboard is given back each time.
TEST_F(RichEditorTest, DictationsIntoARichEditorArePastedSpacedAndGiveTheClipboardBack) {
    struct Case {
        const char* name;
        const char* fragment;
        std::vector<std::string> others; // the paragraphs before the one dictated into
    };
    const Case cases[] = {
        {"one paragraph, a text box", "one,textbox", {}},
        {"two paragraphs", "two", {"First line"}},
        {"a textarea", "textarea", {}},
    };
    const QString usersOwn = QStringLiteral("the user's own words");
    TavrenProcess tavren(m_home);
    const auto log = [&tavren] { return tavren.log().toStdString(); };
    ASSERT_TRUE(listensWithWindowUp(tavren)) << log();
    ASSERT_TRUE(tavren.waitForLog("accessibility connection warmed connected=true")) << log();
    std::size_t kept = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RichEditorPage page(QString::fromLatin1(c.fragment));
        const auto window = waitForPage(page);
        ASSERT_TRUE(window) << "the page never showed with the focus";
        const auto field = readField(page);
        ASSERT_TRUE(field) << "the page's field was never read";
        // Where the caret is, not the editor's placeholders of its paragraphs.
        EXPECT_EQ(field->before, "Hello");
        EXPECT_EQ(field->after, "");
        std::string expected = "Hello";
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            const auto from = tavren.log().size();
            ASSERT_TRUE(clipboard.setString(usersOwn.toStdString()));
            injector.tap(kXRightCtrl);
            ASSERT_TRUE(pumpUntil([&] { return recordsFrom(tavren.pid()); }, kRecordingLimit))
                << log();
            ASSERT_TRUE(m_speech.play());
            injector.tap(kXRightCtrl);
            ASSERT_TRUE(tavren.waitForLog("insertion completed", kTranscriptionLimit, from))
                << log();
            ASSERT_TRUE(pumpUntil([&] { return m_home.historyLines().size() > kept; })) << log();
            kept = m_home.historyLines().size();
            const auto entry = decodeHistoryLine(m_home.historyLines().back());
            ASSERT_TRUE(entry);
            expected +=
                (needsLeadingSpace(expected, entry->finalText) ? " " : "") + entry->finalText;
            std::vector<std::string> paragraphs = c.others;
            paragraphs.push_back(expected);
            EXPECT_TRUE(pumpUntil([&] { return paragraphsOf(*window) == paragraphs; }))
                << ::testing::PrintToString(paragraphsOf(*window)) << "\n"
                << log();
            EXPECT_TRUE(tavren.waitForLog("clipboard restored", kTranscriptionLimit, from))
                << log();
            EXPECT_TRUE(pumpUntil([&] { return clipboard.string() == usersOwn.toStdString(); }))
                << "the user's clipboard was not given back\n"
                << log();
            const QByteArray told = tavren.log().mid(from);
            EXPECT_TRUE(told.contains("paste field changed")) << log();
            EXPECT_FALSE(told.contains("paste not read")) << log();
            EXPECT_TRUE(told.contains("leading space decided readable=true")) << log();
        }
    }
    EXPECT_TRUE(quitsCleanly(tavren));
}

// A selection through the editor's two paragraphs, as a selected-text run reads it: Chromium
// tells the editor's selected text as the placeholders of its paragraphs, and each paragraph's
// selection is a piece of it. The reading tells a range without text (the run then reads the
// primary selection), never the placeholders nor a piece.
TEST_F(RichEditorTest, ASelectionThroughTheParagraphsIsNotReadAsTheirPlaceholders) {
    RichEditorPage page(QStringLiteral("two"));
    ASSERT_TRUE(waitForPage(page)) << "the page never showed with the focus";
    ASSERT_TRUE(readField(page)) << "the page's field was never read";
    injector.key(kXLeftShift, true);
    injector.tap(kXUp);
    injector.key(kXLeftShift, false);

    AtspiSelectedTextSource source(mainQueue);
    std::optional<Result<FocusedSelection>> read;
    ASSERT_TRUE(pumpUntil(
        [&] {
            read.reset();
            source.readFocusedSelection(page.pid(), 2.0,
                                        [&](Result<FocusedSelection> told) { read = told; });
            pumpUntil([&] { return read.has_value(); });
            return read && read->ok() && !(*read)->candidates.empty() &&
                   (*read)->candidates.front().hasNonEmptySelectionRange;
        },
        kBrowserLimit))
        << "no selection was read";
    const std::vector<SelectionCandidate> expected{SelectionCandidate{{}, true}};
    std::string told;
    for (const auto& candidate : (*read)->candidates)
        told += ::testing::PrintToString(candidate.selectedTexts) + " ";
    EXPECT_EQ((*read)->candidates, expected) << told;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
