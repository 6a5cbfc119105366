// How the accessibility source tells that a field's text changed, against a scripted application
// on a private message bus of each test's own (a dbus-daemon it starts): the element's own
// report tells at once, and so does that of the rich editor's paragraph a reading found the
// caret in; another element's or another application's does not count, a watch
// without one ends at its timeout, a cancelled watch or one of a destroyed source never tells,
// and where no report can be had the watch says so on the next turn.
#include "core/clock.h"
#include "core/manualscheduler.h"
#include "platform/atspi/atspiselectedtextsource.h"
#include "platform/atspi/scripteddesktop.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace tavren {
namespace {

using namespace test;

constexpr double kWatchSeconds = 2.0;

// What a watch told, and how often.
struct Told {
    std::optional<bool> changed;
    int times = 0;
    InsertionContextSource::ChangeWatched callback() {
        return [this](bool value) {
            changed = value;
            ++times;
        };
    }
};

class AtspiTextChangeWatchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { PrivateBus::registerTypes(); }

    void SetUp() override {
        // The source's connection is the process's: on a bus of this test's own it is made anew,
        // and asks the registry for the events anew.
        m_bus.emplace();
        ASSERT_FALSE(m_bus->address().isEmpty()) << "dbus-daemon did not start";
        ::setenv("AT_SPI_BUS_ADDRESS", m_bus->address().toUtf8().constData(), 1);
        m_desktop.emplace(m_bus->address());
        ASSERT_TRUE(m_desktop->ok());
        m_desktop->add(QStringLiteral("app"), QStringLiteral("window"),
                       Node{kRoleFrame, true, false, true, std::nullopt, {}});
        m_desktop->add(QStringLiteral("window"), QStringLiteral("entry"),
                       Node{kRoleEntry, true, true, false, QStringLiteral("dear"), {}});
        for (const auto* name : {"other", "sentinel"})
            m_desktop->add(QStringLiteral("window"), QString::fromLatin1(name),
                           Node{kRoleEntry, true, false, false, QString(), {}});
        m_source = std::make_unique<AtspiSelectedTextSource>(m_queue);
    }

    void TearDown() override {
        m_source.reset();
        m_desktop.reset();
        m_bus.reset();
        // The next test's connection goes to its own bus once this one has dropped.
        EXPECT_TRUE(pumpUntil(
            [] { return !QDBusConnection(QStringLiteral("tavren-atspi-reader")).isConnected(); }));
    }

    // Runs the Qt loop (the scripted application answers on it, and its reports reach the source
    // there) and the source's queue until `done` holds; the queue's clock never moves.
    bool pumpUntil(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < limit) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            m_queue.runPending();
        }
        return done();
    }

    // A reading of the focused element: the connection is made, and the events registered.
    bool connect() {
        std::optional<FocusedElementReading> answer;
        m_source->readFocusedElement(static_cast<std::int64_t>(::getpid()), 10, 20.0,
                                     [&](FocusedElementReading reading) { answer = reading; });
        return pumpUntil([&] { return answer.has_value(); }) && answer->context.ok();
    }

    std::uint64_t watch(const QString& name, Told& told,
                        AtspiSelectedTextSource* source = nullptr) {
        return (source ? *source : *m_source)
            .watchTextChange(static_cast<std::int64_t>(::getpid()), m_desktop->element(name),
                             kWatchSeconds, told.callback());
    }

    // Reports a change of the sentinel element, after everything sent before on `sender`, and
    // waits until the sentinel's watch has told it: whatever came before has been handled.
    bool reportSentinelAfter(const QDBusConnection& sender, const Told& sentinel) {
        if (!flushBus(sender))
            return false;
        m_desktop->reportTextChange(QStringLiteral("sentinel"), QStringLiteral("insert"));
        return pumpUntil([&] { return sentinel.changed.has_value(); });
    }

    ManualClock m_clock;
    ManualScheduler m_queue{m_clock};
    std::optional<PrivateBus> m_bus;
    std::optional<ScriptedDesktop> m_desktop;
    std::unique_ptr<AtspiSelectedTextSource> m_source;
};

// The inserter gives the user's clipboard back as soon as the field says it has the text: only
// the watched element's own report of a change tells that, at once; another element's change,
// or an element of the same path in another application, does not.
TEST_F(AtspiTextChangeWatchTest, OnlyTheElementsOwnReportTellsItsChange) {
    enum class From { entry, otherElement, otherApplication, nobody };
    struct Case {
        const char* name;
        From from;
        const char* kind;
        bool told;
    };
    const Case cases[] = {
        {"text inserted into the element", From::entry, "insert", true},
        {"text deleted from the element", From::entry, "delete", true},
        {"text inserted into another element", From::otherElement, "insert", false},
        {"the same path in another application", From::otherApplication, "insert", false},
        {"no report", From::nobody, "insert", false},
    };
    ASSERT_TRUE(connect());
    ASSERT_TRUE(m_desktop->registeredEvents.contains(QStringLiteral("object:text-changed")));
    QDBusConnection otherApplication =
        QDBusConnection::connectToBus(m_bus->address(), QStringLiteral("another-application"));
    ASSERT_TRUE(otherApplication.isConnected());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Told told;
        Told sentinel;
        watch(QStringLiteral("entry"), told);
        watch(QStringLiteral("sentinel"), sentinel);
        const QString kind = QString::fromLatin1(c.kind);
        const QDBusConnection* sender = &m_desktop->bus();
        switch (c.from) {
        case From::entry:
            m_desktop->reportTextChange(QStringLiteral("entry"), kind);
            break;
        case From::otherElement:
            m_desktop->reportTextChange(QStringLiteral("other"), kind);
            break;
        case From::otherApplication:
            reportEvent(otherApplication, ScriptedDesktop::path(QStringLiteral("entry")),
                        QStringLiteral("TextChanged"), kind, 0, 5);
            sender = &otherApplication;
            break;
        case From::nobody:
            break;
        }
        const double startedAt = m_clock.uptime();
        ASSERT_TRUE(reportSentinelAfter(*sender, sentinel));
        EXPECT_EQ(m_clock.uptime(), startedAt);
        EXPECT_EQ(told.changed, c.told ? std::optional<bool>(true) : std::nullopt);
        m_queue.advance(kWatchSeconds);
        EXPECT_EQ(told.changed, std::optional<bool>(c.told));
        EXPECT_EQ(told.times, 1);
        EXPECT_EQ(sentinel.times, 1);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("another-application"));
}

// A rich editor (Chromium's contenteditable) reports a change of the paragraph the text went
// into, not one of its own: once a reading of the editor has found the caret in a paragraph, that
// paragraph's report tells the editor's watch, as the editor's own does; another paragraph's
// does not, nor the same paragraph's once a later reading found the caret elsewhere.
TEST_F(AtspiTextChangeWatchTest, TheParagraphThatHeldTheCaretTellsARichEditorsChange) {
    struct Case {
        const char* name;
        const char* from;
        bool caretMovedToTheFirst;
        bool told;
    };
    const Case cases[] = {
        {"the paragraph that holds the caret", "second", false, true},
        {"the editor itself", "editor", false, true},
        {"another paragraph", "first", false, false},
        {"the paragraph the caret has left", "second", true, false},
        {"the paragraph the caret went to", "first", true, true},
    };
    m_desktop->node(QStringLiteral("entry")).focused = false;
    const QString objects(2, kEmbeddedObject);
    m_desktop->add(QStringLiteral("window"), QStringLiteral("editor"),
                   Node{kRoleEntry, true, true, false, objects, {}, true, 1});
    const auto paragraph = [](const char* text, int caret) {
        return Node{kRoleParagraph, true, false, false, QString::fromLatin1(text), {}, true, caret};
    };
    m_desktop->embed(QStringLiteral("editor"), QStringLiteral("first"), paragraph("First", -1));
    m_desktop->embed(QStringLiteral("editor"), QStringLiteral("second"), paragraph("Hello", 5));
    ASSERT_TRUE(connect());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.caretMovedToTheFirst) {
            m_desktop->node(QStringLiteral("editor")).caret = 0;
            m_desktop->node(QStringLiteral("first")).caret = 2;
            m_desktop->node(QStringLiteral("second")).caret = -1;
            ASSERT_TRUE(connect());
        }
        Told told;
        Told sentinel;
        watch(QStringLiteral("editor"), told);
        watch(QStringLiteral("sentinel"), sentinel);
        m_desktop->reportTextChange(QString::fromLatin1(c.from), QStringLiteral("insert"));
        ASSERT_TRUE(reportSentinelAfter(m_desktop->bus(), sentinel));
        EXPECT_EQ(told.changed, c.told ? std::optional<bool>(true) : std::nullopt);
        m_queue.advance(kWatchSeconds);
        EXPECT_EQ(told.times, 1);
    }
}

// A watch that was cancelled, or whose source is gone (the inserter's paste ended another way,
// the application quits), never tells: not at the element's report, not at its timeout.
TEST_F(AtspiTextChangeWatchTest, ACancelledWatchOrOneOfADestroyedSourceNeverTells) {
    enum class End { cancelled, sourceDestroyed };
    const std::pair<const char*, End> cases[] = {{"cancelled", End::cancelled},
                                                 {"source destroyed", End::sourceDestroyed}};
    ASSERT_TRUE(connect());
    for (const auto& [name, end] : cases) {
        SCOPED_TRACE(name);
        if (!m_source)
            m_source = std::make_unique<AtspiSelectedTextSource>(m_queue);
        AtspiSelectedTextSource other(m_queue);
        Told told;
        Told sentinel;
        const std::uint64_t id = watch(QStringLiteral("entry"), told);
        watch(QStringLiteral("sentinel"), sentinel, &other);
        if (end == End::cancelled)
            m_source->cancelWatch(id);
        else
            m_source.reset();
        m_desktop->reportTextChange(QStringLiteral("entry"), QStringLiteral("insert"));
        ASSERT_TRUE(reportSentinelAfter(m_desktop->bus(), sentinel));
        m_queue.advance(kWatchSeconds);
        EXPECT_EQ(told.times, 0);
    }
}

// Where no report can be had (no accessibility bus, a registry that refuses the events, an
// element not named), the watch says so on a later turn, not at its timeout: the inserter then
// times the restore as before.
TEST_F(AtspiTextChangeWatchTest, WithoutReportsTheWatchTellsNoChangeAtOnce) {
    enum class Without { bus, registration, element };
    struct Case {
        const char* name;
        Without without;
    };
    const Case cases[] = {
        {"no accessibility bus", Without::bus},
        {"the registry refuses the text events", Without::registration},
        {"no element named", Without::element},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.without != Without::bus) {
            // A fresh bus: the source's connection, made at this watch, asks the registry.
            TearDown();
            SetUp();
        }
        QTemporaryDir nowhere;
        if (c.without == Without::bus) {
            const std::string address = "unix:path=" + nowhere.path().toStdString() + "/none";
            ::setenv("AT_SPI_BUS_ADDRESS", address.c_str(), 1);
        }
        if (c.without == Without::registration)
            m_desktop->refusedEvents << QStringLiteral("object:text-changed");
        Told told;
        const std::string element = c.without == Without::element
                                        ? std::string()
                                        : m_desktop->element(QStringLiteral("entry"));
        const double startedAt = m_clock.uptime();
        m_source->watchTextChange(static_cast<std::int64_t>(::getpid()), element, kWatchSeconds,
                                  told.callback());
        EXPECT_EQ(told.times, 0) << "told before the call returned";
        ASSERT_TRUE(pumpUntil([&] { return told.changed.has_value(); }));
        EXPECT_EQ(m_clock.uptime(), startedAt);
        EXPECT_EQ(told.changed, std::optional<bool>(false));
        m_queue.advance(kWatchSeconds);
        EXPECT_EQ(told.times, 1);
        if (c.without == Without::bus)
            ::setenv("AT_SPI_BUS_ADDRESS", m_bus->address().toUtf8().constData(), 1);
    }
}

} // namespace
} // namespace tavren
