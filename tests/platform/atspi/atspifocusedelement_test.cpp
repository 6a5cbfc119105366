// How the accessibility source finds the focused element, against a scripted application on a
// private message bus of its own (a dbus-daemon this test starts): a tree far larger than any
// search would visit, a password input inside a form that reports itself not shown, a toolkit
// without Collection (Qt's bridge), the focus the application reported through its events, and
// an application that named its focus and then stopped answering.
#include "core/mainqueue.h"
#include "platform/atspi/atspiselectedtextsource.h"
#include "platform/atspi/scripteddesktop.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace tavren {
namespace {

using namespace test;

class AtspiFocusedElementTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        PrivateBus::registerTypes();
        s_bus = new PrivateBus;
        s_address = s_bus->address();
        // The source's connection is the process's: it goes to this bus from its first reading.
        ::setenv("AT_SPI_BUS_ADDRESS", s_address.toUtf8().constData(), 1);
    }
    static void TearDownTestSuite() { delete s_bus; }

    void SetUp() override {
        ASSERT_FALSE(s_address.isEmpty()) << "dbus-daemon did not start";
        ASSERT_TRUE(freshDesktop());
    }

    // A scripted application of its own, for the test or one of its cases: an active window
    // with nothing in it yet.
    bool freshDesktop() {
        m_desktop.emplace(s_address);
        if (!m_desktop->ok())
            return false;
        m_desktop->add(QStringLiteral("app"), QStringLiteral("window"),
                       Node{kRoleFrame, true, false, true, std::nullopt, {}});
        return true;
    }

    // One reading of the scripted application's focused element, the main loop running (the
    // scripted application answers on it).
    FocusedElementReading read(double timeoutSeconds = 20.0) {
        return read(m_source, timeoutSeconds);
    }
    static FocusedElementReading read(AtspiSelectedTextSource& source, double timeoutSeconds) {
        std::optional<FocusedElementReading> answer;
        source.readFocusedElement(static_cast<std::int64_t>(::getpid()), 50, timeoutSeconds,
                                  [&](FocusedElementReading reading) { answer = reading; });
        pumpUntil([&] { return answer.has_value(); });
        return answer.value_or(FocusedElementReading{"never answered", Error{}});
    }

    // The scripted application's selection, as a selected-text run reads it.
    Result<FocusedSelection> readSelection() {
        std::optional<Result<FocusedSelection>> answer;
        m_source.readFocusedSelection(static_cast<std::int64_t>(::getpid()), 20.0,
                                      [&](Result<FocusedSelection> read) { answer = read; });
        pumpUntil([&] { return answer.has_value(); });
        return answer.value_or(Result<FocusedSelection>(Error{}));
    }

    // Runs the main loop until `done` holds, waiting for each event rather than spinning: on a
    // starved machine the scripted application and the source share the core with this thread.
    static void pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        QTimer tick; // wakes the wait below now and then, for the deadline
        tick.start(50);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    static inline PrivateBus* s_bus = nullptr;
    static inline QString s_address;
    QObject m_context;
    MainQueue m_queue{&m_context};
    AtspiSelectedTextSource m_source{m_queue};
    std::optional<ScriptedDesktop> m_desktop;
};

// A window with far more elements than any visit of its tree would reach before the focused
// entry, or its password input inside a form that reports itself not shown: the application
// finds its focused element itself (or, without Collection, the focus it reported is used, or
// the visit reaches the form's inside), in a few calls whatever the tree's size.
TEST_F(AtspiFocusedElementTest, FindsTheFocusedElementWithoutVisitingTheTree) {
    enum class Shape { manyLabelsThenEntry, passwordInAFormOfNoSize };
    struct Case {
        const char* name;
        Shape shape;
        bool collection;
        bool focusReported;
        bool hidesText;
        int maxCalls;
    };
    const Case cases[] = {
        {"6000 labels, then the entry", Shape::manyLabelsThenEntry, true, false, false, 30},
        {"6000 labels, then the entry, focus reported, no Collection", Shape::manyLabelsThenEntry,
         false, true, false, 30},
        {"a password in a form of no size", Shape::passwordInAFormOfNoSize, true, false, true, 30},
        {"a password in a form of no size, no Collection", Shape::passwordInAFormOfNoSize, false,
         false, true, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(freshDesktop());
        ScriptedDesktop& app = *m_desktop;
        app.offersCollection = c.collection;
        QString field;
        if (c.shape == Shape::manyLabelsThenEntry) {
            for (int i = 0; i < 6000; ++i)
                app.add(QStringLiteral("window"), QStringLiteral("label%1").arg(i), Node{});
            field = QStringLiteral("entry");
            app.add(QStringLiteral("window"), field,
                    Node{kRoleEntry, true, true, false, QStringLiteral("dear diary"), {}});
        } else {
            for (int i = 0; i < 20; ++i)
                app.add(QStringLiteral("window"), QStringLiteral("label%1").arg(i), Node{});
            app.add(QStringLiteral("window"), QStringLiteral("form"),
                    Node{kRoleForm, false, false, false, std::nullopt, {}});
            field = QStringLiteral("password");
            app.add(QStringLiteral("form"), field,
                    Node{kRolePasswordText, true, true, false, QStringLiteral("\u2022\u2022"), {}});
        }
        if (c.focusReported) {
            app.reportFocus(field);
            // Delivered in order with the replies of the same application: once a reading has
            // been answered, the report has reached the source.
            read();
        }
        app.calls = 0;
        const FocusedElementReading reading = read();
        EXPECT_TRUE(reading.context.ok()) << reading.context.error().localizedDescription;
        if (!reading.context.ok())
            continue;
        EXPECT_EQ(reading.context->hidesText, c.hidesText);
        if (!c.hidesText) {
            EXPECT_EQ(reading.context->before, "dear diary");
        }
        EXPECT_EQ(reading.element, app.element(field));
        EXPECT_EQ(reading.context->element, app.element(field));
        EXPECT_LE(app.calls, c.maxCalls);
    }
}

// Without Collection and without a reported focus, the window is visited within a budget: a
// visit that ends there with every call answered has found nothing focused, which is an answer
// ("unavailable"), not "noAnswer", however large the application. The budget is a small one, so
// that the visit's calls fit the reading's time on a starved machine too; the calls show that
// the visit stopped there rather than at the tree's end.
TEST_F(AtspiFocusedElementTest, AVisitThatEndsAtItsBudgetIsAnAnswer) {
    constexpr int kBudget = 64;
    AtspiSelectedTextSource source(m_queue, kBudget);
    m_desktop->offersCollection = false;
    // The connection is the process's: made by a first reading, which the count leaves out.
    read(source, 20.0);
    for (int i = 0; i < kBudget + 500; ++i)
        m_desktop->add(QStringLiteral("window"), QStringLiteral("label%1").arg(i), Node{});
    m_desktop->calls = 0;
    const FocusedElementReading reading = read(source, 20.0);
    ASSERT_FALSE(reading.context.ok());
    EXPECT_EQ(reading.context.error().code, InsertionContextSource::kUnavailable);
    // Each element visited costs its state and its children; the whole tree twice as many.
    EXPECT_LE(m_desktop->calls, 2 * kBudget + 20);
}

// An application that reported its focused field and then stopped answering (busy at the
// press): the reading does not answer, but it names the field, so that a later reading can be
// told apart as of the same field or of another one.
TEST_F(AtspiFocusedElementTest, ABusyApplicationsReportedFieldIsNamedWithoutAnAnswer) {
    m_desktop->add(QStringLiteral("window"), QStringLiteral("password"),
                   Node{kRolePasswordText, true, true, false, QString(), {}});
    m_desktop->reportFocus(QStringLiteral("password"));
    ASSERT_TRUE(read().context.ok());
    m_desktop->busy = true;
    const FocusedElementReading reading = read(1.0);
    ASSERT_FALSE(reading.context.ok());
    EXPECT_EQ(reading.context.error().code, InsertionContextSource::kNoAnswer);
    EXPECT_EQ(reading.element, m_desktop->element(QStringLiteral("password")));
}

// Chromium without page accessibility shows no page content: what has the focus in its tree is
// a document or frame that offers Text with nothing in it and no caret that means anything, or
// an element without Text. Such an answer is "nothing exposed" ("unavailable"), as no focused
// element is, so that the inserter's memory of its previous insertion stands in for the text
// before the caret; read as an empty field, it would put no space and the dictations would run
// together. An empty field the user can type into is read (empty), a read-only text is read,
// and a password field still only tells that it hides its text.
TEST_F(AtspiFocusedElementTest, AnElementWithoutReadableTextExposesNothing) {
    enum class Told { nothing, empty, text, hidden };
    struct Case {
        const char* name;
        Node focused;
        Told told;
    };
    const auto withText = [](unsigned role, std::optional<QString> text, bool editable,
                             std::optional<int> caret = std::nullopt) {
        return Node{role, true, true, false, std::move(text), {}, editable, caret};
    };
    const Case cases[] = {
        {"a document without Text", withText(kRoleDocumentWeb, std::nullopt, false), Told::nothing},
        {"a document with no text and no caret", withText(kRoleDocumentWeb, QString(), false, -1),
         Told::nothing},
        {"a document with no text, its caret at the start",
         withText(kRoleDocumentWeb, QString(), false), Told::nothing},
        {"a frame with no text, its caret at the start", withText(kRoleFrame, QString(), false),
         Told::nothing},
        {"an empty entry", withText(kRoleEntry, QString(), true), Told::empty},
        {"a read-only text", withText(kRoleDocumentWeb, QStringLiteral("dear diary"), false),
         Told::text},
        {"an empty password field", withText(kRolePasswordText, QString(), true), Told::hidden},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(freshDesktop());
        m_desktop->add(QStringLiteral("window"), QStringLiteral("page"),
                       Node{kRoleDocumentWeb, true, false, false, std::nullopt, {}});
        m_desktop->add(QStringLiteral("page"), QStringLiteral("focused"), c.focused);
        const FocusedElementReading reading = read();
        EXPECT_EQ(reading.element, m_desktop->element(QStringLiteral("focused")));
        if (c.told == Told::nothing) {
            ASSERT_FALSE(reading.context.ok());
            EXPECT_EQ(reading.context.error().code, InsertionContextSource::kUnavailable);
            continue;
        }
        ASSERT_TRUE(reading.context.ok()) << reading.context.error().localizedDescription;
        EXPECT_EQ(reading.context->hidesText, c.told == Told::hidden);
        EXPECT_EQ(reading.context->before, c.told == Told::text ? "dear diary" : "");
        EXPECT_EQ(reading.context->after, "");
    }
}

// A rich editor (Chromium's contenteditable: chat, mail and note editors) exposes its text as one
// embedded object (U+FFFC) per paragraph, its caret at the object of the paragraph that holds the
// caret, which has a caret of its own (the others have none). The text around the caret is read
// in that paragraph, through the editor's hypertext, also in an object nested in it; another
// object in the paragraph ends what is read; where the caret stands at an object that cannot be
// gone into, nothing tells the text there ("unavailable"). The reading is the editor's, whichever
// part was read, and a plain entry reads as before.
TEST_F(AtspiFocusedElementTest, ARichEditorIsReadInThePartThatHoldsTheCaret) {
    using Parts = std::function<void(ScriptedDesktop&)>;
    struct Case {
        const char* name;
        QString editorText;
        int editorCaret;
        Parts parts;
        std::optional<std::pair<int, int>> editorSelection;
        std::optional<std::pair<std::string, std::string>>
            told; // before and after; none: unavailable
    };
    const QString one(kEmbeddedObject);
    const QString two = one + one;
    const auto paragraph = [](QString text, int caret,
                              std::optional<std::pair<int, int>> selection = std::nullopt) {
        Node node{kRoleParagraph, true, false, false, std::move(text), {}, true, caret};
        node.selection = selection;
        return node;
    };
    const auto editor = QStringLiteral("editor");
    const auto first = QStringLiteral("first");
    const auto second = QStringLiteral("second");
    const auto twoParagraphs = [=](int firstCaret, int secondCaret) {
        return [=](ScriptedDesktop& app) {
            app.embed(editor, first, paragraph(QStringLiteral("First line"), firstCaret));
            app.embed(editor, second, paragraph(QStringLiteral("Hello"), secondCaret));
        };
    };
    using Told = std::pair<std::string, std::string>;
    const Case cases[] = {
        {"one paragraph, the caret at its end", one, 0,
         [=](ScriptedDesktop& app) { app.embed(editor, first, paragraph("Hello", 5)); },
         std::nullopt, Told{"Hello", ""}},
        {"two paragraphs, the caret inside the second", two, 1, twoParagraphs(-1, 2), std::nullopt,
         Told{"He", "llo"}},
        {"two paragraphs, the caret at the start of the second", two, 1, twoParagraphs(-1, 0),
         std::nullopt, Told{"", "Hello"}},
        {"the caret at the end of the first, told just after its object", two, 1,
         twoParagraphs(10, -1), std::nullopt, Told{"First line", ""}},
        {"a selection through both paragraphs", two, 0,
         [=](ScriptedDesktop& app) {
             app.embed(editor, first, paragraph(QStringLiteral("First line"), 4, {{4, 10}}));
             app.embed(editor, second, paragraph(QStringLiteral("Hello"), -1, {{0, 3}}));
         },
         std::pair(0, 2), Told{"Firs", "lo"}},
        {"a paragraph inside a list item", one, 0,
         [=](ScriptedDesktop& app) {
             app.embed(editor, QStringLiteral("item"), paragraph(one, 0));
             app.embed(QStringLiteral("item"), first, paragraph(QStringLiteral("Hi there"), 8));
         },
         std::nullopt, Told{"Hi there", ""}},
        {"a link earlier in the paragraph", one, 0,
         [=](ScriptedDesktop& app) {
             app.embed(editor, first, paragraph(QStringLiteral("see ") + one + " now", 9));
             app.embed(first, QStringLiteral("link"), paragraph(QStringLiteral("Bob"), -1));
         },
         std::nullopt, Told{" now", ""}},
        {"a link after the caret", one, 0,
         [=](ScriptedDesktop& app) {
             app.embed(editor, first, paragraph(QStringLiteral("Hi ") + one + "!", 2));
             app.embed(first, QStringLiteral("link"), paragraph(QStringLiteral("Bob"), -1));
         },
         std::nullopt, Told{"Hi", " "}},
        {"the caret at the end of a link after an emoji", one, 0,
         [=](ScriptedDesktop& app) {
             app.embed(editor, first, paragraph(QStringLiteral("Hi \U0001F600") + one, 4));
             app.embed(first, QStringLiteral("link"), paragraph(QStringLiteral("Bob"), 3));
         },
         std::nullopt, Told{"Bob", ""}},
        {"the caret just after a link that does not hold it", one, 0,
         [=](ScriptedDesktop& app) {
             app.embed(editor, first, paragraph(QStringLiteral("see ") + one, 5));
             app.embed(first, QStringLiteral("link"), paragraph(QStringLiteral("Bob"), -1));
         },
         std::nullopt, std::nullopt},
        {"no paragraph holds the caret", two, 1, twoParagraphs(-1, -1), std::nullopt, std::nullopt},
        {"embedded objects without hypertext", two, 1, [](ScriptedDesktop&) {}, std::nullopt,
         std::nullopt},
        {"a plain entry", QStringLiteral("dear diary"), 10, [](ScriptedDesktop&) {}, std::nullopt,
         Told{"dear diary", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(freshDesktop());
        Node& focused = m_desktop->add(
            QStringLiteral("window"), editor,
            Node{kRoleEntry, true, true, false, c.editorText, {}, true, c.editorCaret});
        focused.selection = c.editorSelection;
        c.parts(*m_desktop);
        const FocusedElementReading reading = read();
        EXPECT_EQ(reading.element, m_desktop->element(editor));
        if (!c.told) {
            ASSERT_FALSE(reading.context.ok());
            EXPECT_EQ(reading.context.error().code, InsertionContextSource::kUnavailable);
            continue;
        }
        ASSERT_TRUE(reading.context.ok()) << reading.context.error().localizedDescription;
        EXPECT_EQ(reading.context->before, c.told->first);
        EXPECT_EQ(reading.context->after, c.told->second);
        EXPECT_EQ(reading.context->element, m_desktop->element(editor));
        EXPECT_FALSE(reading.context->hidesText);
    }
}

// A selection through a rich editor's paragraphs: the editor's selected text is their embedded
// objects, not what the user selected, and each paragraph's selection is only a piece of it. The
// range is told without text (the selected text is then read another way: the primary
// selection). A plain entry's selection is read.
TEST_F(AtspiFocusedElementTest, ASelectionThroughARichEditorsParagraphsIsARangeWithoutText) {
    struct Case {
        const char* name;
        bool rich;
        FocusedSelection told;
    };
    const Case cases[] = {
        {"through two paragraphs", true, {{SelectionCandidate{{}, true}}}},
        {"in a plain entry",
         false,
         {{SelectionCandidate{{"dear"}, true}, SelectionCandidate{{}, false}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(freshDesktop());
        const QString text = c.rich ? QString(2, kEmbeddedObject) : QStringLiteral("dear diary");
        Node& focused = m_desktop->add(QStringLiteral("window"), QStringLiteral("editor"),
                                       Node{kRoleEntry, true, true, false, text, {}, true, 0});
        focused.selection = c.rich ? std::pair(0, 2) : std::pair(0, 4);
        Node part{kRoleParagraph, true, false, false, QStringLiteral("First line"), {}, true, 4};
        part.selection = std::pair(4, 10);
        if (c.rich) {
            m_desktop->embed(QStringLiteral("editor"), QStringLiteral("first"), part);
            part.text = QStringLiteral("Hello");
            part.caret = -1;
            part.selection = std::pair(0, 3);
            m_desktop->embed(QStringLiteral("editor"), QStringLiteral("second"), part);
        } else {
            m_desktop->add(QStringLiteral("editor"), QStringLiteral("label"), Node{});
        }
        const Result<FocusedSelection> selection = readSelection();
        ASSERT_TRUE(selection.ok()) << selection.error().localizedDescription;
        EXPECT_EQ(*selection, c.told);
    }
}

} // namespace
} // namespace tavren
