// A field's own report that its text changed, as the accessibility source hears it from a real
// GTK entry (accessibility is on in the session): text typed into it or pasted into it is told
// at once; an entry left alone is told unchanged at the watch's timeout, not before. Run inside
// scripts/desktop-session.sh; waits are bounded and only for outside effects.
#include "integration/support/desktoptestsupport.h"

#include "platform/atspi/atspiselectedtextsource.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <optional>

using namespace tavren;
using namespace tavren::test;

namespace {

constexpr unsigned kXV = 55;
constexpr unsigned kXA = 38;

// Long enough that a report on a loaded machine comes well before it.
constexpr double kChangeLimitSeconds = 10.0;
constexpr double kNoChangeSeconds = 1.5;

TEST_F(DesktopTest, AnEntryTellsThatItsTextChanged) {
    enum class Action { type, paste, none };
    struct Case {
        const char* name;
        Action action;
    };
    // In this order, each on what the one before left: text set for a case would be reported
    // too, maybe only once the next watch is armed.
    const Case cases[] = {
        {"left alone", Action::none},
        {"a key typed", Action::type},
        {"text pasted", Action::paste},
    };
    GtkClient entry(GtkClient::Kind::field);
    ASSERT_TRUE(waitForFocusedField(entry));
    AtspiSelectedTextSource accessibility(mainQueue);
    // The reading finds the entry, and has made the connection that hears the reports.
    std::optional<FocusedElementReading> reading;
    accessibility.readFocusedElement(entry.pid(), 10, 5.0,
                                     [&](FocusedElementReading read) { reading = read; });
    ASSERT_TRUE(pumpUntil([&] { return reading.has_value(); }));
    ASSERT_TRUE(reading->context.ok()) << reading->context.error().localizedDescription;
    ASSERT_FALSE(reading->element.empty());
    SelectionOwner copied("clipboard", "pasted words");
    ASSERT_TRUE(pumpUntil([&] { return clipboard.string() == "pasted words"; }));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = entry.text();
        std::optional<bool> changed;
        int told = 0;
        const double limit = c.action == Action::none ? kNoChangeSeconds : kChangeLimitSeconds;
        QElapsedTimer watched;
        watched.start();
        accessibility.watchTextChange(entry.pid(), reading->element, limit, [&](bool value) {
            changed = value;
            ++told;
        });
        if (c.action == Action::type) {
            injector.tap(kXA);
        } else if (c.action == Action::paste) {
            injector.key(kXLeftCtrl, true);
            injector.tap(kXV);
            injector.key(kXLeftCtrl, false);
        }
        ASSERT_TRUE(pumpUntil([&] { return changed.has_value(); }, std::chrono::seconds(30)));
        if (c.action == Action::none) {
            EXPECT_FALSE(*changed);
            EXPECT_GE(watched.elapsed(), static_cast<qint64>(kNoChangeSeconds * 1000) - 50);
            EXPECT_EQ(entry.text(), before);
        } else {
            EXPECT_TRUE(*changed);
            const QString expected = before + (c.action == Action::type ? "a" : "pasted words");
            EXPECT_TRUE(pumpUntil([&] { return entry.text() == expected; }))
                << entry.text().toStdString();
        }
        EXPECT_EQ(told, 1);
    }
}

} // namespace

// The clipboard of the test fixture needs the GUI application.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
