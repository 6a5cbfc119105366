#pragma once

#include <string_view>

namespace tavren {

// Whether a run's words go to History, decided in one place from what the readings of its
// fields have told. The coordinator gathers the readings (which of them count for a field is
// its business: a reading of another element after a key or click of the user's tells
// nothing) and asks again whenever one of them, a limit or the quit changes the facts.
//
// Words dictated into a field that hides its text (a password field) are never kept, whichever
// reading found it: the run's field, the paste's own reading, or the element the paste went
// into. Words whose field never told that it shows its text are not kept either, since it may
// have been a password field, except at a quit: a busy program's plain field then costs the
// user words that may be nowhere else (the clipboard goes with the application), so what
// never answered by the quit's end is kept unless a reading found it hidden.

// What the readings that count have told of one field so far.
enum class FieldAnswer {
    pending,   // none has answered yet, and one still may
    plain,     // it shows its text
    hidesText, // a password field
    noAnswer,  // none answered within its limit
    lost,      // none can any more: the user pressed a key or button before a reading had named
               // the run's element, so the focus may have moved anywhere
};

// What the paste's own reading (made just before its chord) told of the field it pasted into.
enum class PasteReading {
    notYet,    // the paste has not read it yet
    hidesText, // a password field, whichever element it was
    // It shows its text and is the run's own element (or came before any key or click of the
    // user's): it stands for the pasted element when no reading after the paste answers.
    plainOfRunsField,
    // No answer, or plain about another element: it stands for nothing.
    noStandIn,
};

struct HistoryFacts {
    // The field the run began in; plain where there is none to ask.
    FieldAnswer runField = FieldAnswer::plain;
    // The words reached a paste: the element it went into decides as well.
    bool pasted = false;
    PasteReading pasteReading = PasteReading::notYet;
    // The element the paste went into, read once the paste's outcome is known.
    FieldAnswer pastedField = FieldAnswer::pending;
    // The application quits: a field that has not told it shows its text no longer keeps the
    // words out, though a reading under way may still find it hidden.
    bool quitting = false;
    // The quit's wait has ended: nothing is waited for any more.
    bool quitLimitPassed = false;
};

enum class HistoryVerdict {
    wait,           // a reading may still tell
    keep,           // the words go to History
    keepOutHidden,  // the field hides its text
    keepOutUnknown, // the field never told that it shows its text
};

HistoryVerdict decideHistory(const HistoryFacts& facts);

// The reason logged for a verdict that keeps the words out: "hiddenText" or "fieldUnknown".
std::string_view keptOutReason(HistoryVerdict verdict);

} // namespace tavren
