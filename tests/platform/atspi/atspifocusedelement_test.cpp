// How the accessibility source finds the focused element, against a scripted application on a
// private message bus of its own (a dbus-daemon this test starts): a tree far larger than any
// search would visit, a password input inside a form that reports itself not shown, a toolkit
// without Collection (Qt's bridge), the focus the application reported through its events, and
// an application that named its focus and then stopped answering.
#include "core/mainqueue.h"
#include "platform/atspi/atspiselectedtextsource.h"
#include "platform/atspi/scripteddesktop.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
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
        m_desktop.emplace(s_address);
        ASSERT_TRUE(m_desktop->ok());
        m_desktop->add(QStringLiteral("app"), QStringLiteral("window"),
                       Node{kRoleFrame, true, false, true, std::nullopt, {}});
    }

    // One reading of the scripted application's focused element, the main loop running (the
    // scripted application answers on it).
    FocusedElementReading read(double timeoutSeconds = 20.0) {
        std::optional<FocusedElementReading> answer;
        m_source.readFocusedElement(static_cast<std::int64_t>(::getpid()), 50, timeoutSeconds,
                                    [&](FocusedElementReading reading) { answer = reading; });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!answer && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return answer.value_or(FocusedElementReading{"never answered", Error{}});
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
        m_desktop.emplace(s_address);
        ASSERT_TRUE(m_desktop->ok());
        ScriptedDesktop& app = *m_desktop;
        app.offersCollection = c.collection;
        app.add(QStringLiteral("app"), QStringLiteral("window"),
                Node{kRoleFrame, true, false, true, std::nullopt, {}});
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
// ("unavailable"), not "noAnswer", however large the application.
TEST_F(AtspiFocusedElementTest, AVisitThatEndsAtItsBudgetIsAnAnswer) {
    m_desktop->offersCollection = false;
    for (int i = 0; i < AtspiSelectedTextSource::kMaxVisitedElements + 500; ++i)
        m_desktop->add(QStringLiteral("window"), QStringLiteral("label%1").arg(i), Node{});
    const FocusedElementReading reading = read();
    ASSERT_FALSE(reading.context.ok());
    EXPECT_EQ(reading.context.error().code, InsertionContextSource::kUnavailable);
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
        m_desktop.emplace(s_address);
        ASSERT_TRUE(m_desktop->ok());
        m_desktop->add(QStringLiteral("app"), QStringLiteral("window"),
                       Node{kRoleFrame, true, false, true, std::nullopt, {}});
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

} // namespace
} // namespace tavren
