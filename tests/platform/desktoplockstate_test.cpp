// The screen lock as the desktop tells it: what each of its services told and when, combined, and
// the X11 reading asked only where the desktop tells nothing.
#include "platform/desktoplockstate.h"
#include "platform/fake/fakedesktoplockstate.h"
#include "platform/fake/fakescreenlockprobe.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace tavren;

namespace {

using Source = DesktopLockRecord::Source;
constexpr auto kLocked = ScreenLockState::locked;
constexpr auto kUnlocked = ScreenLockState::unlocked;
constexpr auto kUnknown = ScreenLockState::unknown;

struct Told {
    Source source;
    double at;
    ScreenLockState state;
};

TEST(DesktopLockRecordTest, ALockAnyServiceToldWinsAtItsMoment) {
    struct Case {
        const char* name;
        std::vector<Told> told;
        double askedAt;
        ScreenLockState state;
        ScreenLockState now;
    };
    const Case cases[] = {
        {"nothing told (a bare window manager)", {}, 5, kUnknown, kUnknown},
        {"before the first answer",
         {{Source::gnomeScreenSaver, 2, kUnlocked}},
         1,
         kUnknown,
         kUnlocked},
        {"GNOME unlocked", {{Source::gnomeScreenSaver, 1, kUnlocked}}, 5, kUnlocked, kUnlocked},
        {"GNOME locked", {{Source::gnomeScreenSaver, 1, kLocked}}, 5, kLocked, kLocked},
        // A press that woke the screen saver: its end is heard after the press.
        {"a press that woke the saver",
         {{Source::freedesktopScreenSaver, 1, kLocked},
          {Source::freedesktopScreenSaver, 5.2, kUnlocked}},
         5,
         kLocked,
         kUnlocked},
        {"a press after the unlock",
         {{Source::freedesktopScreenSaver, 1, kLocked},
          {Source::freedesktopScreenSaver, 5.2, kUnlocked}},
         6,
         kUnlocked,
         kUnlocked},
        // A lock heard after the press came after it.
        {"a lock heard after the press",
         {{Source::cinnamonScreenSaver, 1, kUnlocked}, {Source::cinnamonScreenSaver, 5.5, kLocked}},
         5,
         kUnlocked,
         kLocked},
        // One service's lock beats another's unlocked answer (logind's hint beside a screen
        // saver service that inhibits only).
        {"logind's hint beside an unlocked saver",
         {{Source::gnomeScreenSaver, 1, kUnlocked}, {Source::logind, 2, kLocked}},
         3,
         kLocked,
         kLocked},
        // A service gone, or one whose answer was an error, tells nothing.
        {"the only service gone",
         {{Source::cinnamonScreenSaver, 1, kLocked}, {Source::cinnamonScreenSaver, 2, kUnknown}},
         3,
         kUnknown,
         kUnknown},
        {"an error beside an answer",
         {{Source::freedesktopScreenSaver, 1, kUnknown}, {Source::gnomeScreenSaver, 1, kUnlocked}},
         3,
         kUnlocked,
         kUnlocked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopLockRecord record;
        for (const Told& told : c.told)
            record.told(told.source, told.at, told.state);
        EXPECT_EQ(record.stateAt(c.askedAt), c.state);
        EXPECT_EQ(record.stateNow(), c.now);
    }
}

TEST(DesktopLockRecordTest, OnlyTheLastChangesOfAServiceAreKept) {
    DesktopLockRecord record;
    for (int i = 0; i < 100; ++i)
        record.told(Source::gnomeScreenSaver, i, i % 2 == 0 ? kLocked : kUnlocked);
    EXPECT_EQ(record.stateAt(99.5), kUnlocked);
    EXPECT_EQ(record.stateAt(98.5), kLocked);
    // Older changes are forgotten: nothing is known that far back.
    EXPECT_EQ(record.stateAt(10.5), kUnknown);
}

// The desktop's answer where it has one; the X11 reading (a bare window manager's locker, the X
// screen saver) only where it tells nothing.
TEST(DesktopFirstScreenLockProbeTest, TheDesktopAnswersFirst) {
    struct Case {
        ScreenLockState desktop;
        ScreenLockState windows;
        ScreenLockState answer;
        bool windowsAsked;
    };
    const Case cases[] = {
        {kLocked, kUnlocked, kLocked, false},   // GNOME's lock screen: no locker window
        {kUnlocked, kLocked, kUnlocked, false}, // a desktop that tells is believed
        {kUnknown, kLocked, kLocked, true},     // i3lock on a bare window manager
        {kUnknown, kUnlocked, kUnlocked, true}, // nothing locks
        {kUnknown, kUnknown, kUnknown, true},   // nothing can be known
        {kLocked, kUnknown, kLocked, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << static_cast<int>(c.desktop) << " " << static_cast<int>(c.windows));
        FakeDesktopLockState desktop;
        desktop.setState(c.desktop);
        FakeScreenLockProbe windows;
        windows.setState(c.windows);
        DesktopFirstScreenLockProbe probe(desktop, windows);
        EXPECT_EQ(probe.stateAtPress(4.5), c.answer);
        EXPECT_EQ(desktop.askedAt(), std::vector<double>{4.5});
        EXPECT_EQ(windows.asked().size(), c.windowsAsked ? 1u : 0u);
        EXPECT_EQ(probe.stateNow(), c.answer);
        EXPECT_EQ(windows.askedNow(), c.windowsAsked ? 1 : 0);
    }
}

} // namespace
