#pragma once

#include "core/result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace tavren {

// What stands around the point where typed or pasted text goes in the focused element: the
// selection when text is selected (a paste replaces it), else the caret. Only text the element
// shows: in a rich editor whose text is embedded objects (one placeholder, U+FFFC, a
// paragraph), the text of the part that holds the point; never a placeholder.
struct InsertionContext {
    // The characters just before the point; empty at the start of the text (or of the paragraph,
    // or just after an embedded object further back).
    std::string before;
    // The characters just after it; empty at the end of the text (or of the paragraph), and up
    // to the next embedded object at most.
    std::string after;
    // A password field, or one that hides its text: nothing of it was read.
    bool hidesText = false;
    // The element that was read: its application's unique name on the accessibility bus and
    // its object path, joined by a space. Empty where the source cannot tell.
    std::string element;

    bool operator==(const InsertionContext&) const = default;
};

// One reading of the focused element: which element it was, once that was found, and what it
// told. A reading that was not answered ("noAnswer") may still name its element: the program
// told which element has the focus (or had told it before it went busy), then did not answer
// about it.
struct FocusedElementReading {
    std::string element; // as InsertionContext::element; empty when none was found
    Result<InsertionContext> context;
};

// What a reading of the field a text goes to told: whether it hides its text (a password
// field). `plain` also where there is nothing to read (no accessibility bus, a program that
// exposes no field). `noAnswer`: the desktop or the program did not answer in time (a busy or
// stopped program), or the focus was in another window meanwhile (another window's field is not
// the target's), so the field may hide its text.
enum class FieldReading { plain, hidesText, noAnswer };

// One reading of a field: what it told, and which element it was of (InsertionContext::element),
// which a reading that did not answer may still know. Empty where that is unknown, or the
// target's window lost the focus meanwhile.
struct FieldReadout {
    FieldReading reading = FieldReading::plain;
    std::string element;

    FieldReadout(FieldReading told, std::string of = {}) // NOLINT: of no known element
        : reading(told), element(std::move(of)) {}
    bool operator==(const FieldReadout&) const = default;
};

class InsertionContextSource {
public:
    using Completion = std::function<void(Result<InsertionContext>)>;
    // The error codes of a reading that gave no context. "unavailable": the desktop answered
    // that there is nothing to read (no accessibility bus, the program exposes no focused
    // element with text and a caret), or what stands at the point cannot be told (an embedded
    // object that cannot be read). "noAnswer": the bus or the program did not answer in
    // time, so the field may be anything, a password field included.
    static constexpr const char* kUnavailable = "unavailable";
    static constexpr const char* kNoAnswer = "noAnswer";

    virtual ~InsertionContextSource() = default;

    // Reads up to `maxCharacters` characters on each side of the insertion point of the focused
    // text element of process `targetPid`, without blocking the caller. The text of an element
    // that hides it (a password field) is never read: the answer then only says so.
    // `completion` runs exactly once on the main thread, within `timeoutSeconds`, with the
    // context or an error of one of the codes above.
    virtual void readInsertionContext(std::int64_t targetPid, int maxCharacters,
                                      double timeoutSeconds, Completion completion) = 0;

    // The same reading, telling also which element it was of when it was not answered.
    // `completion` runs exactly once on the main thread, within `timeoutSeconds`.
    virtual void readFocusedElement(std::int64_t targetPid, int maxCharacters,
                                    double timeoutSeconds,
                                    std::function<void(FocusedElementReading)> completion) {
        readInsertionContext(targetPid, maxCharacters, timeoutSeconds,
                             [completion = std::move(completion)](Result<InsertionContext> read) {
                                 std::string element = read.ok() ? read->element : std::string();
                                 completion({std::move(element), std::move(read)});
                             });
    }

    using ChangeWatched = std::function<void(bool changed)>;
    // Tells once whether the text of `element` (InsertionContext::element) in process
    // `targetPid` changed after this call (text went in, or was taken out): `changed` is true
    // as soon as the element itself reports it (or, in a rich editor, the paragraph its last
    // reading found the point in), false at `timeoutSeconds` without a report, or
    // at once (on a later turn of the main thread) where such reports cannot be had (no bus,
    // an element that reports nothing). `done` runs exactly once on the main thread. Returns a
    // number that cancelWatch() takes; `done` does not run after that.
    virtual std::uint64_t watchTextChange(std::int64_t targetPid, std::string element,
                                          double timeoutSeconds, ChangeWatched done) = 0;
    virtual void cancelWatch(std::uint64_t watch) = 0;

    // Makes the connection to the accessibility bus now, off the caller's thread, so that the
    // first reading does not pay for it. Returns at once.
    virtual void warmUp() {}
};

} // namespace tavren
