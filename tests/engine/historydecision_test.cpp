#include "engine/historydecision.h"

#include <gtest/gtest.h>

namespace tavren {
namespace {

using A = FieldAnswer;
using P = PasteReading;
using V = HistoryVerdict;

// Every way the readings of a run's fields, a limit and the quit decide whether its words go to
// History: a field found hiding its text keeps them out always; one that never told that it
// shows its text keeps them out, unless the application quits; anything still to be read is
// waited for, until the quit's limit.
TEST(HistoryDecisionTest, TheReadingsTheQuitAndItsLimitDecideHistory) {
    struct Case {
        const char* name;
        HistoryFacts facts;
        V verdict;
    };
    const auto noPaste = [](A run, bool quitting = false, bool limitPassed = false) {
        return HistoryFacts{run, false, P::notYet, A::pending, quitting, limitPassed};
    };
    const auto paste = [](A run, P reading, A pasted, bool quitting = false,
                          bool limitPassed = false) {
        return HistoryFacts{run, true, reading, pasted, quitting, limitPassed};
    };
    const Case cases[] = {
        // Without a paste (a late key, the screen's lock, a superseded run).
        {"plain", noPaste(A::plain), V::keep},
        {"not answered yet", noPaste(A::pending), V::wait},
        {"a password field", noPaste(A::hidesText), V::keepOutHidden},
        {"no answer by its limit", noPaste(A::noAnswer), V::keepOutUnknown},
        {"the user pressed a key before its element was named", noPaste(A::lost),
         V::keepOutUnknown},
        // After a paste, its element decides too.
        {"pasted, the paste's reading not told yet", paste(A::plain, P::notYet, A::pending),
         V::wait},
        {"pasted, its element not read yet", paste(A::plain, P::plainOfRunsField, A::pending),
         V::wait},
        {"pasted, its element plain", paste(A::plain, P::noStandIn, A::plain), V::keep},
        {"pasted, no answer after a plain reading of the run's element",
         paste(A::plain, P::plainOfRunsField, A::noAnswer), V::keep},
        {"pasted, no answer after a reading that stands for nothing",
         paste(A::plain, P::noStandIn, A::noAnswer), V::keepOutUnknown},
        {"pasted, the user's input before the element was named",
         paste(A::plain, P::noStandIn, A::lost), V::keepOutUnknown},
        {"pasted, the paste's reading found a password", paste(A::plain, P::hidesText, A::pending),
         V::keepOutHidden},
        {"pasted, the element turned hidden as the text went in",
         paste(A::plain, P::plainOfRunsField, A::hidesText), V::keepOutHidden},
        {"pasted, the run's field a password", paste(A::hidesText, P::noStandIn, A::plain),
         V::keepOutHidden},
        {"pasted, the run's field never answered", paste(A::noAnswer, P::notYet, A::pending),
         V::keepOutUnknown},
        // The application quits.
        {"quitting, no answer by its limit", noPaste(A::noAnswer, true), V::keep},
        {"quitting, the user's input (Ctrl+Q, the tray)", noPaste(A::lost, true), V::keep},
        {"quitting, a reading may still tell", noPaste(A::pending, true), V::wait},
        {"quitting, a password field", noPaste(A::hidesText, true), V::keepOutHidden},
        {"quitting, pasted, no answer after the paste",
         paste(A::plain, P::noStandIn, A::noAnswer, true), V::keep},
        {"quitting, the run's field unknown, the pasted element may still tell",
         paste(A::lost, P::noStandIn, A::pending, true), V::wait},
        {"quitting, pasted into a password field", paste(A::plain, P::hidesText, A::pending, true),
         V::keepOutHidden},
        // The quit's limit has passed: nothing is waited for.
        {"the quit's limit, not answered", noPaste(A::pending, true, true), V::keep},
        {"the quit's limit, the paste's reading not told",
         paste(A::plain, P::notYet, A::pending, true, true), V::keep},
        {"the quit's limit, the pasted element a password",
         paste(A::pending, P::noStandIn, A::hidesText, true, true), V::keepOutHidden},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decideHistory(c.facts), c.verdict);
    }
    EXPECT_EQ(keptOutReason(V::keepOutHidden), "hiddenText");
    EXPECT_EQ(keptOutReason(V::keepOutUnknown), "fieldUnknown");
}

} // namespace
} // namespace tavren
