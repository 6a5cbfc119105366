// When the user's clipboard comes back: once the target has the text (the field's report that
// its text changed, a Chromium page's longer grace, a page that dropped the paste), for a field
// that could not be read at the paste, and at a quit.
#include "pastetestsupport.h"

#include "engine/desktop/userinputcounter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tavren;
using namespace tavren::test;

namespace {

constexpr double kChromiumGrace = TextInserter::kChromiumReadGrace;
constexpr double kSecretGrace = TextInserter::kSecretReadGrace;

// Chromium's browser process reads the text at the chord and hands it to the page, which drops
// it when the clipboard has changed owner by then. Where the paste's field reading named an
// element, the field's own report that its text changed is the moment the target has it: the
// user's clipboard follows it, at once for a password, after the grace otherwise, and a page's
// paste counts as done then. Without a report a Chromium program keeps the text for its longer
// grace after the read, and a field that shows its text is read once more then: a paste it does
// not end with was dropped (not read, the text left on the clipboard). Elsewhere a field
// without a report keeps today's grace.
TEST(TextInserterGiveBackTest, TheUsersClipboardComesBackOnceTheTargetHasTheText) {
    struct Case {
        const char* name;
        WindowId target;
        bool password;
        bool namesElement;
        bool reportsChanges;
        std::optional<double> changedAt; // from the chord
        // What the field reads once more after the grace; nothing: it cannot be read.
        std::optional<std::string> beforeCaretLater;
        std::optional<Failure> outcome;
        double outcomeAt;                 // from the chord
        std::optional<double> restoredAt; // from the chord; none: the text stays
    };
    const double read = 0.1; // the target's read, from the chord
    const Case cases[] = {
        {"Chromium, the field reports its change", kBrowser, false, true, true, 0.4, "ab words",
         std::nullopt, 0.4, 0.4 + kGrace},
        {"Chromium, a password field reports its change", kBrowser, true, true, true, 0.3,
         std::nullopt, std::nullopt, 0.3, 0.3},
        {"Chromium, a change reported before the read", kBrowser, false, true, true, 0.05,
         "ab words", std::nullopt, read, read + kGrace},
        {"Chromium without a report, the text went in", kBrowser, false, true, false, std::nullopt,
         "ab words ", std::nullopt, read + kChromiumGrace, read + kChromiumGrace},
        {"Chromium without a report, the page dropped it", kBrowser, false, true, false,
         std::nullopt, "ab", Failure::notRead, read + kChromiumGrace, std::nullopt},
        {"Chromium without a report, the field not readable then", kBrowser, false, true, false,
         std::nullopt, std::nullopt, std::nullopt, read + kChromiumGrace, read + kChromiumGrace},
        {"Chromium, a password field without a report", kBrowser, true, true, false, std::nullopt,
         std::nullopt, std::nullopt, read, read + kChromiumGrace},
        {"Chromium, no element named", kBrowser, false, false, true, std::nullopt, "ab",
         std::nullopt, read, read + kChromiumGrace},
        {"a GTK field without a report", kEditor, false, true, false, std::nullopt, "ab",
         std::nullopt, read, read + kGrace},
        {"a GTK password field without a report", kEditor, true, true, false, std::nullopt,
         std::nullopt, std::nullopt, read, read + kSecretGrace},
        {"a GTK field that reports its change", kEditor, false, true, true, 0.2, "ab words",
         std::nullopt, read, 0.2 + kGrace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PasteBench bench;
        bench.windows.setActiveWindow(c.target);
        bench.tellProcesses();
        FakeInsertionContextSource field(bench.scheduler);
        field.setResult(InsertionContext{"ab", "", c.password});
        if (c.namesElement)
            field.setElement(kField);
        field.setReportsChanges(c.reportsChanges);
        bench.makeInserter(&field);
        const std::uint64_t client = c.target == kBrowser ? kBrowserClient : kEditorClient;
        bench.scheduler.postAfter(kChord + read, [&] {
            bench.request(client);
            // What the field tells from now on.
            if (c.beforeCaretLater)
                field.setBefore(*c.beforeCaretLater);
            else
                field.setResult(FakeInsertionContextSource::unavailable());
        });
        if (c.changedAt)
            bench.scheduler.postAfter(kChord + *c.changedAt, [&] { field.changeText(kField); });
        const PasteRun paste = bench.run("words", c.target, 8);
        ASSERT_EQ(paste.chordsAt.size(), 1u);
        const double chordAt = paste.chordsAt[0];
        ASSERT_TRUE(paste.outcome);
        EXPECT_EQ(*paste.outcome, c.outcome);
        EXPECT_NEAR(paste.outcomeAt - chordAt, c.outcomeAt, 0.011);
        EXPECT_EQ(paste.restoredAt.has_value(), c.restoredAt.has_value());
        if (paste.restoredAt && c.restoredAt) {
            EXPECT_NEAR(*paste.restoredAt - chordAt, *c.restoredAt, 0.011);
        }
        if (!c.restoredAt) {
            EXPECT_EQ(bench.clipboard.string(), "words");
        }
        EXPECT_EQ(field.watchesWaiting(), 0u);
    }
}

// Chromium reads the text a second time once the page's own paste handling has run (a page busy
// for a moment reads it that much later), and the page has it a moment after that read. Where
// nothing else tells that the text went in, the user's clipboard comes back a short grace after
// that second read, or at the longer grace from the first read when no second read comes; given
// back between the two, the page would get nothing, or the user's old clipboard.
TEST(TextInserterGiveBackTest, AChromiumPageHasTheTextAMomentAfterItsOwnRead) {
    struct Case {
        const char* name;
        bool password;
        std::optional<double> secondReadAt; // from the chord
        double restoredAt;                  // from the chord
    };
    const double read = 0.1;
    const double pageGrace = TextInserter::kChromiumPageGrace;
    const Case cases[] = {
        {"an idle page", false, 0.12, 0.12 + pageGrace},
        {"a page busy for a second", false, 1.2, 1.2 + pageGrace},
        {"a password, page busy for half a second", true, 0.65, 0.65 + pageGrace},
        {"no second read", false, std::nullopt, read + kChromiumGrace},
        {"a second read past the grace", false, 1.7, read + kChromiumGrace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PasteBench bench;
        bench.windows.setActiveWindow(kBrowser);
        bench.tellProcesses();
        // Chromium as it comes: no page content on the accessibility bus.
        bench.makeInserter(nullptr);
        bench.scheduler.postAfter(kChord + read, [&] { bench.request(kBrowserClient); });
        if (c.secondReadAt) {
            bench.scheduler.postAfter(kChord + *c.secondReadAt,
                                      [&] { bench.request(kBrowserClient); });
        }
        const PasteRun paste = bench.run(c.password ? "secret" : "words", kBrowser, 8, c.password);
        ASSERT_EQ(paste.chordsAt.size(), 1u);
        ASSERT_TRUE(paste.outcome);
        EXPECT_EQ(*paste.outcome, std::nullopt);
        ASSERT_TRUE(paste.restoredAt);
        EXPECT_NEAR(*paste.restoredAt - paste.chordsAt[0], c.restoredAt, 0.011);
    }
}

// A field whose reading at the paste was not answered is unknown: it may be a password entry
// the user clicked into during the hold. Its copy carries the password manager's mark, the
// user's clipboard comes back as for a password, and its end does not stand for the next
// insertion's text. A reading that answered plain is plain.
TEST(TextInserterGiveBackTest, AFieldUnknownAtThePasteGetsAPasswordsCopy) {
    struct Case {
        const char* name;
        bool answers;
        bool marked;
        double restoredAt; // from the chord
        std::string nextPasted;
    };
    const Case cases[] = {
        {"no answer", false, true, 0.1 + kSecretGrace, "Bisefu."},
        {"answered plain", true, false, 0.1 + kGrace, " Bisefu."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PasteBench bench;
        UserInputCounter input;
        FakeInsertionContextSource field(bench.scheduler);
        field.setResult(FakeInsertionContextSource::unavailable());
        field.setHangs(!c.answers);
        bench.inserter.reset(); // it stops the reports of reads as it goes
        bench.inserter =
            std::make_unique<TextInserter>(bench.clipboard, bench.keys, &bench.windows,
                                           bench.scheduler, &field, &input, bench.clock);
        std::optional<bool> markedAtRead;
        const double chordAt = c.answers ? kChord : kChord + TextInserter::kContextTimeout;
        bench.scheduler.postAfter(chordAt + 0.1, [&] {
            markedAtRead = bench.clipboard.marksSecret(ClipboardSelection::clipboard);
            bench.request(kEditorClient);
        });
        const PasteRun paste = bench.run("Dakagi.", kEditor, 3);
        ASSERT_EQ(paste.chordsAt.size(), 1u);
        ASSERT_TRUE(markedAtRead);
        EXPECT_EQ(*markedAtRead, c.marked);
        ASSERT_TRUE(paste.restoredAt);
        EXPECT_NEAR(*paste.restoredAt - paste.chordsAt[0], c.restoredAt, 0.011);
        // The next insertion into the same window, nothing readable there either.
        std::optional<std::string> pasted;
        bench.keys.setOnPost([&](KeyChord) { pasted = bench.clipboard.string(); });
        field.setHangs(false);
        bench.inserter->insert("Bisefu.", std::nullopt, false, {}, true);
        bench.scheduler.runAll(10);
        EXPECT_EQ(pasted, c.nextPasted);
    }
}

// At a quit, a paste whose text the target has not read yet never has the user's old clipboard
// put back under it: a plain dictation stays (a clipboard manager is handed it at exit), a
// password is taken off the clipboard, never left there, also one whose paste ended not read
// before the quit or while it waited. A password read and waiting only for its
// grace gets the user's clipboard back at once. A second quit request ends what waits at once.
TEST(TextInserterGiveBackTest, AQuitNeverPutsTheOldClipboardUnderAPasteNotReadYet) {
    struct Case {
        const char* name;
        WindowId target;
        bool password;
        bool processesKnown;
        std::optional<std::uint64_t> reader; // reads 0.2 s after the chord
        double quitAt;                       // from the chord
        std::optional<double> askedAgainAt;  // from the chord
        double doneAt;                       // from the chord
        std::string clipboardAfter;          // "" : emptied
        std::optional<Failure> outcome;
        double quitLimit = 1.0; // the quit's own limit, from its request
    };
    const double limit = 1.0;
    // The quit asked for once the paste had ended not read, or its limit outlasting the read's.
    const double late = kLimit + 0.5;
    const Case cases[] = {
        {"a password not read", kEditor, true, true, std::nullopt, 0.1, std::nullopt, 0.1 + limit,
         "", Failure::notRead},
        {"a plain paste not read", kEditor, false, true, std::nullopt, 0.1, std::nullopt,
         0.1 + limit, "words", Failure::notRead},
        {"a plain paste read by another client only", kEditor, false, false, kSecondConnection, 0.1,
         std::nullopt, 0.1 + limit, "words", std::nullopt},
        {"a password read by another client only", kEditor, true, false, kSecondConnection, 0.1,
         std::nullopt, 0.1 + limit, "", std::nullopt},
        {"a password read, waiting for its grace", kBrowser, true, true, kBrowserClient, 0.21,
         std::nullopt, 0.21, "the user's copy", std::nullopt},
        {"asked again: a plain paste not read", kEditor, false, true, std::nullopt, 0.1, 0.5, 0.5,
         "words", Failure::notRead},
        {"asked again: a password not read", kEditor, true, true, std::nullopt, 0.1, 0.5, 0.5, "",
         Failure::notRead},
        {"a password left not read before the quit", kEditor, true, true, std::nullopt, late,
         std::nullopt, late, "", Failure::notRead},
        {"a plain paste left not read before the quit", kEditor, false, true, std::nullopt, late,
         std::nullopt, late, "words", Failure::notRead},
        {"a password's read limit while the quit waits", kEditor, true, true, std::nullopt, 0.1,
         std::nullopt, kLimit, "", Failure::notRead, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PasteBench bench;
        bench.windows.setActiveWindow(c.target);
        if (c.processesKnown)
            bench.tellProcesses();
        std::vector<std::string> seenAfterChord;
        bench.clipboard.setAfterWrite([&](ClipboardSelection selection) {
            if (selection == ClipboardSelection::clipboard && !bench.keys.posted().empty())
                seenAfterChord.push_back(bench.clipboard.string().value_or(""));
        });
        if (c.reader)
            bench.scheduler.postAfter(kChord + 0.2, [&] { bench.request(*c.reader); });
        int done = 0;
        double doneAt = -1;
        const double start = bench.clock.uptime();
        const auto quit = [&] {
            bench.inserter->finishPending(c.quitLimit, [&] {
                ++done;
                doneAt = bench.clock.uptime() - start;
            });
        };
        bench.scheduler.postAfter(kChord + c.quitAt, quit);
        if (c.askedAgainAt)
            bench.scheduler.postAfter(kChord + *c.askedAgainAt, quit);
        const PasteRun paste = bench.run("words", c.target, kChord + late + 1, c.password);
        ASSERT_EQ(paste.chordsAt.size(), 1u);
        EXPECT_EQ(done, c.askedAgainAt ? 2 : 1);
        EXPECT_NEAR(doneAt - paste.chordsAt[0], c.doneAt, 0.011);
        ASSERT_TRUE(paste.outcome);
        EXPECT_EQ(*paste.outcome, c.outcome);
        EXPECT_EQ(bench.clipboard.string().value_or(""), c.clipboardAfter);
        if (c.clipboardAfter != "the user's copy") {
            EXPECT_FALSE(paste.restoredAt) << "the old clipboard under a read still to come";
        }
        for (const auto& seen : seenAfterChord) {
            if (c.password && c.clipboardAfter.empty()) {
                EXPECT_NE(seen, "the user's copy") << "written over the unread password";
            }
        }
        if (c.password && c.clipboardAfter.empty()) {
            EXPECT_TRUE(logged("clipboard emptied reason=secretAtQuit chars=5"));
        }
        // The inserter going at the end leaves it so.
        bench.inserter.reset();
        EXPECT_EQ(bench.clipboard.string().value_or(""), c.clipboardAfter);
    }
}

// At a quit, the text of a field known to hide it (a password) is taken off the clipboard
// wherever it is still there: read or not, and also where the user's clipboard was not to come
// back (the quit hands the clipboard to a clipboard manager next). The text of a field that was
// only unknown at the paste (its program busy) is no password: it stays for the program that
// wakes, its copy still marked. The inserter going takes a password off the same way.
TEST(TextInserterGiveBackTest, AQuitTakesOffOnlyWhatAFieldKnownToHideItsTextGot) {
    enum class Field { plain, password, unknown };
    struct Case {
        const char* name;
        Field field;
        bool restoreClipboard;
        bool read;                  // by the target, 0.1 s after the chord
        std::string clipboardAfter; // "": emptied
        bool markedAfter;
    };
    const Case cases[] = {
        {"a password read, the clipboard not to come back", Field::password, false, true, "",
         false},
        {"a password not read, the clipboard not to come back", Field::password, false, false, "",
         false},
        {"a password read, its clipboard back already", Field::password, true, true,
         "the user's copy", false},
        {"a plain field read, the clipboard not to come back", Field::plain, false, true, "words",
         false},
        {"an unknown field not read", Field::unknown, true, false, "words", true},
        {"an unknown field read, the clipboard not to come back", Field::unknown, false, true,
         "words", true},
    };
    for (const bool inserterGoes : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (inserterGoes ? ", the inserter going" : ", a quit"));
            PasteBench bench;
            bench.tellProcesses();
            FakeInsertionContextSource field(bench.scheduler);
            field.setResult(InsertionContext{"ab", "", c.field == Field::password});
            field.setHangs(c.field == Field::unknown);
            bench.makeInserter(&field);
            const double chordAt =
                kChord + (c.field == Field::unknown ? TextInserter::kContextTimeout : 0.0);
            if (c.read)
                bench.scheduler.postAfter(chordAt + 0.1, [&] { bench.request(kEditorClient); });
            const PasteRun paste =
                bench.run("words", kEditor, kChord + kLimit + 1.0, false, c.restoreClipboard);
            ASSERT_EQ(paste.chordsAt.size(), 1u);
            if (inserterGoes) {
                bench.inserter.reset();
            } else {
                bool done = false;
                bench.inserter->finishPending(1.0, [&] { done = true; });
                bench.scheduler.advance(1.5);
                EXPECT_TRUE(done);
            }
            EXPECT_EQ(bench.clipboard.string().value_or(""), c.clipboardAfter);
            if (!c.clipboardAfter.empty() && c.clipboardAfter != "the user's copy") {
                EXPECT_EQ(bench.clipboard.marksSecret(ClipboardSelection::clipboard),
                          c.markedAfter);
            }
            EXPECT_EQ(logged("clipboard emptied reason=secretAtQuit"),
                      !inserterGoes && c.clipboardAfter.empty());
        }
    }
}

// The inserter going (the process ends) while a password's paste is not read yet: the secret
// goes with it; a plain one stays for the target, and is never replaced by the old clipboard.
TEST(TextInserterGiveBackTest, AnInserterGoingWithAPasteNotReadLeavesNoPassword) {
    for (const bool password : {true, false}) {
        SCOPED_TRACE(password ? "password" : "plain");
        PasteBench bench;
        bench.tellProcesses();
        const PasteRun paste = bench.run("words", kEditor, kChord + 0.5, password);
        ASSERT_EQ(paste.chordsAt.size(), 1u);
        bench.inserter.reset();
        EXPECT_EQ(bench.clipboard.string().value_or(""), password ? "" : "words");
    }
}

} // namespace
