#pragma once

#include "core/clock.h"
#include "core/scheduler.h"
#include "engine/desktop/pastefailure.h"
#include "engine/desktop/pastereadrule.h"
#include "platform/clipboard.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavren {

class InsertionContextSource;

// The field a paste goes into, where the paste's reading named it: whether the text went in can
// be asked of it.
struct PastedField {
    std::int64_t process = 0;
    std::string element;
    bool showsText = false; // its text can be read (no password field)
};

// The watch over one posted paste, from just before its chord to the moment the target has the
// text, or has not taken it. The target's program's request for the text after the chord is the
// proof that it read it (pastereadrule.h): the outcome is known then, and the user's clipboard
// may come back once the target has the text: a short grace after the target's last request, or
// a moment after its read for a field that hides its text; where the field reports that its text
// changed, after that report, never before the read. A program built on Chromium drops a paste
// whose clipboard changed owner before its page took the text: without the field's report its
// grace is longer, and a field that shows its text is read once more then (a paste it does not
// end with was dropped: not read). A Chromium field that hides its text cannot be read: where it
// can report its change, nothing but that report tells that the page has the text, and without
// it by the limit the paste was not taken. A request for the formats shows a target about to
// read and moves the limit on. A target that has not read by the limit has not been given the
// text, nor has one whose clipboard another program took over before its read and serves
// something else (a clipboard manager that takes its own item back). A newer text, and a quit,
// end the watch early. Main thread.
class PasteReadWatch {
public:
    // The longest a posted paste waits for the target to read the text (readLimit() for a long
    // text), counted from the chord. A program busy that long when the chord came may still
    // read it later: the text is left on the clipboard for that.
    static constexpr double kReadLimit = 4.0;
    // The user's clipboard goes back this long after the target's last request (readGrace() for
    // a long text): a large text may follow in pieces, and a toolkit may ask again.
    static constexpr double kReadGrace = 0.25;
    // For a field that hides its text the user's clipboard comes back this soon after the read,
    // not at once: Chromium drops a paste when the clipboard's owner changes before its browser
    // process has handed the text it read on to the page.
    static constexpr double kSecretReadGrace = 0.05;
    // A program built on Chromium reads the text at the chord and hands it to the page once the
    // page's own paste handling has run, reading it a second time then; it drops the paste (or
    // pastes whatever the clipboard holds by then) when the clipboard has changed owner before
    // that second read. Without the field's report that the text went in, the user's clipboard
    // comes back this long after the first read: measured, a page busy for 1 s needed 1.5 s.
    static constexpr double kChromiumReadGrace = 1.5;
    // After that second read the page has the text within a moment (measured: at most 0.17 s).
    static constexpr double kChromiumPageGrace = 0.25;
    // How many characters before the caret are read to tell whether a page dropped the paste.
    static constexpr int kDropCheckCharacters = 64;
    // How long that reading may take.
    static constexpr double kFieldReadTimeout = 0.3;
    // A request for the formats (or for a format not offered) before the text shows a target
    // about to read: the limit is moved to at least this long after it, but never past twice
    // the limit from the chord.
    static constexpr double kFormatsWait = 1.0;
    // How long the watch waits to read what another program that took the clipboard serves.
    static constexpr double kTakenOverReadWait = 0.3;

    // How long after the chord a paste of `characters` characters waits for the target's read,
    // and how long after a read the user's clipboard goes back.
    static double readLimit(std::int64_t characters);
    static double readGrace(std::int64_t characters);

    // The paste watched.
    struct Paste {
        std::string text;
        std::int64_t characters = 0;
        // The field hides its text, or is unknown: its copy is a secret's.
        bool secret = false;
        std::optional<PastedField> field;
        // The chord went to a program built on Chromium.
        bool chromium = false;
        // The writes the selections hold; the primary selection's only where the chord pastes it.
        std::uint64_t write = 0;
        std::uint64_t primaryWrite = 0;
        // Who reads for the paste; the mark is placed by the watch.
        PasteReadFacts facts;
    };

    // How the watch ended.
    enum class End {
        taken,      // the target has the text, or whether it does cannot be told: the user's
                    // clipboard may come back
        notTaken,   // the target did not take the text: it stays where the user can paste it
        unseen,     // another program took the clipboard over with a copy of the text: the
                    // target reads it there, out of sight, and the text stays
        quitting,   // a quit ended the wait before the target's own read: the text stays
        superseded, // a newer text took its place
    };

    struct Events {
        // The paste's outcome: nothing when the text went in (or whether it did cannot be told),
        // else why not. Once, on the main thread, before or with the end.
        std::function<void(std::optional<PasteFailure>)> told;
        // Once, as the last thing the watch does: its owner may destroy it from here.
        std::function<void(End)> ended;
    };

    // Arms the watch just before the chord: the mark in the server's order of requests, and the
    // field's report of its change where the field is named. `context` may be null.
    PasteReadWatch(Clipboard& clipboard, Scheduler& mainQueue, const Clock& clock,
                   InsertionContextSource* context, Paste paste, Events events);
    // Tells and ends nothing.
    ~PasteReadWatch();
    PasteReadWatch(const PasteReadWatch&) = delete;
    PasteReadWatch& operator=(const PasteReadWatch&) = delete;

    // The chord is out: the read is waited for up to readLimit().
    void posted();
    // Another client asked for a selection (Clipboard::observeReads()).
    void requested(const SelectionRead& request);
    // A newer text replaces this one on the clipboard: what has not been read by now is not
    // going to get this text.
    void supersede();
    // For a quit: a secret the target has read goes back at once; false when this is none.
    bool endReadSecret();
    // For a quit past its limit: a paste read by the target ends as read; one not read by it
    // ends not taken (or, read by another client only, quitting), its text left on the
    // clipboard, where the target (or a clipboard manager at exit) finds it.
    void endForQuit();

    [[nodiscard]] bool readByTarget() const { return m_readByTarget; }
    [[nodiscard]] std::int64_t characters() const { return m_paste.characters; }

private:
    void fieldChangeReported(bool changed);
    void textRead(const SelectionRead& request, bool byTarget);
    // Whether the outcome waits for the field: a Chromium page that may drop the paste, where
    // the field can tell.
    bool outcomeAwaitsField() const;
    // Whether only the field's report can tell that the page has the text: a Chromium field
    // that hides its text and reports its changes.
    bool awaitsReport() const;
    // (Re)starts the wait from now to the user's clipboard's return, once the target has read.
    void armGiveBack();
    void giveBackDue();
    // Reads the field once more to tell whether a Chromium page dropped the paste.
    void checkDropped();
    // Moves the limit to at least `seconds` from now, within its bound.
    void extendLimit(double seconds);
    void limitReached();
    // Whether the selections the chord pastes still hold the text.
    bool selectionKept();
    // Another program took the clipboard before the target's read: what it serves decides.
    void checkTakenOver();
    // The target did not take the text: "paste not read" (with how long the watch waited, and
    // why), the outcome told, and the end.
    void notTaken(const char* reason, PasteFailure failure, End end, bool waited = false);
    void tell(std::optional<PasteFailure> failure);
    void finish(End end);
    // `step` as a job that does nothing once the watch has gone.
    template <typename F> auto whileAlive(F step) {
        return [alive = std::weak_ptr<int>(m_alive), step = std::move(step)]() mutable {
            if (!alive.expired())
                step();
        };
    }

    Clipboard& m_clipboard;
    Scheduler& m_mainQueue;
    const Clock& m_clock;
    InsertionContextSource* m_context;
    Paste m_paste;
    Events m_events;

    bool m_read = false;
    bool m_readByTarget = false; // else by another client only (processes unknown)
    bool m_ruleTold = false;     // "paste read rule" was logged
    bool m_told = false;
    bool m_ended = false;
    int m_targetTextReads = 0; // the target program's requests for the text
    double m_firstReadAt = 0;  // uptime of the target program's first read
    // The field's report that its text changed: its watch while it waits, and whether it came.
    std::optional<std::uint64_t> m_changeWatch;
    bool m_changed = false;
    bool m_reports = false;  // the field may still report its change
    bool m_checking = false; // the field is read, or the clipboard's new owner
    double m_armedAt = 0;    // uptime, just before the chord
    double m_limitAt = 0;    // uptime
    TaskHandle m_limit;
    TaskHandle m_grace;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace tavren
