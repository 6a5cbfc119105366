#pragma once

#include "core/appinfo.h"
#include "core/clock.h"
#include "core/scheduler.h"
#include "core/windowid.h"
#include "engine/desktop/clipboardrestore.h"
#include "engine/desktop/pastefailure.h"
#include "engine/desktop/pastereadrule.h"
#include "engine/desktop/pastereadwatch.h"
#include "engine/desktop/userclipboardsave.h"
#include "engine/desktop/windowprograms.h"
#include "platform/clipboard.h"
#include "platform/insertioncontextsource.h"
#include "platform/windowsystem.h"

#include <cstdint>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavren {

class KeySynthesizer;
class UserInputCounter;

// Types a finished text into another application: puts it on the clipboard, brings the target
// to the front and, a moment later, posts the paste chord its program pastes with
// (windowprograms.h): Ctrl+V; Ctrl+Shift+V in most terminals; Shift+Insert in xterm and rxvt,
// which paste the primary selection and so get the text there too; Shift+Insert in Emacs, where
// Ctrl+V scrolls and Shift+Insert pastes the clipboard. The text is put there without emptying
// the selection first (some clipboard managers refill an empty clipboard at once) and with a
// current server time (Clipboard::setStringLater()); a clipboard manager that takes the
// selection over before the chord has it taken back, a few times at most. When another program
// still owns it then, what it serves is read: a copy of exactly the text is pasted from (the
// paste's read cannot be seen then); anything else would paste something else, so no chord is
// posted and the caller is told (PasteFailure::clipboardTakenOver).
// The target program's request for the text itself after the chord is the proof that it read
// the text (pastereadrule.h, who the target's program is decided there): a request of any
// connection of the target's program counts (a program that reads over a second connection), and
// so does Wine's desktop process reading for a Windows program; another program's never does (a
// clipboard manager that polls), nor does a request for the list of formats, one the toolkit
// refused, one another client sent as an event of its own, or one the X server passed on before
// the chord. The watch over a posted paste (pastereadwatch.h) tells from it how the paste ended
// and when, if asked, the user's clipboard (saved first, userclipboardsave.h) is put back
// (clipboardrestore.h): once the target has the text. A field that hides its text, or one the
// paste's reading got no answer from, gets a copy with the password manager's mark, and its text
// is not remembered for the next insertion. A target that has not read by the limit (a program
// too busy to answer the chord) has not been given the text: it stays on the clipboard, and the
// caller is told. A primary selection a paste took is always put back (the setting speaks of the
// clipboard only). Where the requests cannot be seen (the paste goes to a window of this
// process, which reads in-process; a clipboard manager serves the text; no X11), the restore
// comes a delay that grows with the text after the chord. A paste that cannot be posted is never
// passed off as done: the text is left on the clipboard and the caller is told; where a screen
// locker holds the keyboard, the user's clipboard comes back instead (nobody is there to paste
// by hand).
// Main thread; the paste and the restore run later on the main queue. At quit, finishPending()
// lets a paste waiting for its read end and its restore be written. A paste whose text the
// target has not read by then never gets the user's old clipboard put back under it: the
// dictation stays. The text of a field known to hide it never stays behind a quit or the
// inserter's end, read or not. A restore still waiting when the inserter goes runs at once, so a
// quit never leaves the user's clipboard holding a dictation that was read instead of their own.
class TextInserter {
public:
    static constexpr double kPasteDelayWithTarget = 0.16;
    static constexpr double kPasteDelayWithoutTarget = 0.04;
    // How long an insertion waits to learn what stands around the insertion point.
    static constexpr double kContextTimeout = 0.3;
    // How long readField waits for the field: nothing waits for it but History, and a busy
    // program may take longer than the paste could.
    static constexpr double kFieldTimeout = 1.0;
    // The deadline of the whole save prepare() starts, and the longest a paste waits for the
    // user's clipboard (userclipboardsave.h).
    static constexpr double kClipboardSaveDeadline = UserClipboardSave::kDeadline;
    static constexpr double kClipboardPasteWait = UserClipboardSave::kPasteWait;
    // While a menu or window of this application, or another program's grab, holds the
    // keyboard, the paste waits this long at most (in steps of kOwnWindowPoll) for it to let go
    // before it gives up.
    static constexpr double kOwnWindowWait = 0.5;
    static constexpr double kOwnWindowPoll = 0.05;
    // The watch over a posted paste's read (pastereadwatch.h): its limit and graces.
    static constexpr double kReadLimit = PasteReadWatch::kReadLimit;
    static constexpr double kReadGrace = PasteReadWatch::kReadGrace;
    static constexpr double kSecretReadGrace = PasteReadWatch::kSecretReadGrace;
    static constexpr double kChromiumReadGrace = PasteReadWatch::kChromiumReadGrace;
    static constexpr double kChromiumPageGrace = PasteReadWatch::kChromiumPageGrace;
    static constexpr int kDropCheckCharacters = PasteReadWatch::kDropCheckCharacters;
    static constexpr double kFormatsWait = PasteReadWatch::kFormatsWait;
    // How long the paste waits to read what another program that kept the clipboard serves.
    static constexpr double kTakenOverReadWait = 0.3;
    // How often the inserter takes the clipboard back from a clipboard manager that took it over
    // before the chord.
    static constexpr int kRetakes = 2;
    // How often a context read waits to see the target active again.
    static constexpr double kFocusPoll = 0.02;

    // Why a paste did not happen (pastefailure.h).
    using PasteFailure = tavren::PasteFailure;

    // What the application tells about its own windows: whether one of its menus or windows
    // holds the keyboard now (an open menu's grab, its own window active), and how to close its
    // open menus. Either may be empty.
    struct OwnWindows {
        std::function<bool()> holdKeyboard;
        std::function<void()> closeMenus;
    };

    // `windows` may be null (no display): nothing is activated, and the paste is the plain one.
    // `context` may be null: nothing around the insertion point is read. `userInput` may be null:
    // the previous insertion never stands in for what cannot be read.
    // `clock` times the log lines only.
    TextInserter(Clipboard& clipboard, KeySynthesizer& keys, WindowSystem* windows,
                 Scheduler& mainQueue, InsertionContextSource* context = nullptr,
                 const UserInputCounter* userInput = nullptr,
                 const Clock& clock = SystemClock::shared());
    ~TextInserter();
    TextInserter(const TextInserter&) = delete;
    TextInserter& operator=(const TextInserter&) = delete;

    // Runs once per insertion on the main thread, when the paste's outcome is known: nothing
    // when the text went in (the target asked for it, or whether it did cannot be seen), else
    // why not.
    using PasteDone = std::function<void(std::optional<PasteFailure>)>;
    // Whether a process reads the clipboard for another's windows (by default: as /proc tells,
    // programidentity.h).
    void setServesClipboard(PasteTarget::ServesClipboard serves) {
        m_servesClipboard = std::move(serves);
    }
    // Runs once on the main thread with what the reading told.
    using FieldKnown = std::function<void(FieldReadout)>;

    void setOwnWindows(OwnWindows own) { m_ownWindows = std::move(own); }

    // Starts saving the user's clipboard now, off the main thread, for the next insertion: a
    // recording has started and its words will follow. Nothing while a save is under way.
    void prepare();

    // A target counts when it is another running application (it has a process or a window).
    // When the paste chord cannot be posted, or the target does not read the text, the text
    // stays on the clipboard for the user to paste (the restore is skipped); `onPasteDone` says
    // how it ended either way. With `addSpacing`, the text
    // around the insertion point is read first (for at most kContextTimeout) and a space is put
    // in front of the text, or after it, where it would otherwise run into the word there
    // (dictationspacing.h). Where nothing can be read (a terminal, a program without accessible
    // text), the end of this inserter's previous insertion stands for the text before the point
    // while it went into the same window and the user has pressed no key or button since; else
    // the text goes in as it is. A field that hides its text (a password) is never spaced. With
    // `onField`, the field is read (for whether it hides its text) even without `addSpacing`.
    // While a menu or window of this application holds the keyboard at the paste, its menus
    // are closed and the target raised again; when it (or another program's grab, which would
    // take the chord) still holds it after kOwnWindowWait, nothing is posted, the text stays on
    // the clipboard and `onPasteDone` says why. `onField` runs before the paste. A target whose
    // window does not have the focus (the user clicked a window of ours meanwhile) is given it
    // back before its field is read: a program shows its focused field only while its window
    // is active.
    // `fieldHidesText`: the caller knows that the field hides its text (a password field), as
    // a reading at the paste may also tell: the text then goes in as it is, is not remembered for
    // the next insertion's spacing, its copy carries the password manager's mark, and the user's
    // clipboard comes back right after the target's read. A field whose reading at the paste was
    // not answered is treated the same, but for its spacing: it may be a password field.
    void insert(const std::string& text, const std::optional<AppInfo>& target,
                bool restoreClipboard, PasteDone onPasteDone = {}, bool addSpacing = false,
                FieldKnown onField = {}, bool fieldHidesText = false);

    // Reads, as insert() does but waiting up to kFieldTimeout, whether the field that would
    // receive a paste into `target` now hides its text; `known` runs once on the main thread.
    void readField(const std::optional<AppInfo>& target, FieldKnown known);
    // The user's key and button presses counted so far (UserInputCounter); none without a
    // counter.
    std::optional<std::uint64_t> userInputCount() const;

    // Seconds from the call to the restore, for a text of `characters` characters, when the
    // chord goes out at the paste delay; a later chord moves the restore with it.
    static double restoreDelay(std::int64_t characters, bool withTarget);
    // How long after the chord a paste of `characters` characters waits for the target's read,
    // and how long after a read the user's clipboard goes back.
    static double readLimit(std::int64_t characters);
    static double readGrace(std::int64_t characters);

    // For a quit: lets a paste that waits for its read end (read, then the user's clipboard
    // restored) and puts back a clipboard whose restore waits for its delay, or that of a secret
    // read and waiting only for its grace. At `limit` seconds a paste not read by the target yet
    // ends as not read: its text stays on the clipboard, where the target (or a clipboard
    // manager at exit) finds it, never the user's old clipboard. The text of a field known to
    // hide it (a password) never stays there, read or not: once nothing else waits, or at the
    // limit, the selections that still hold it are given up (a field merely unknown at the
    // paste keeps its text there for the program that wakes). A second call ends what waits
    // that way at once. `done` runs once on the main thread when nothing waits any more, or at
    // the limit (once a secret's removal is answered); with nothing pending, on the next turn;
    // never from inside the call.
    void finishPending(double limit, std::function<void()> done);

private:
    using SavedItems = std::optional<std::vector<ClipboardItem>>;

    // What the paste's own reading of the field told.
    struct PasteField {
        std::optional<InsertionContext> context; // the text around the insertion point, if read
        bool unanswered = false;                 // the reading was not answered in time
        bool unknown = false;                // nothing is known of the field: it may hide its text
        std::optional<std::int64_t> process; // the process whose field was read
    };
    // Adds the spaces the context asks for (none where it is unknown, or without `addSpacing`)
    // and inserts. `hidden`: the caller knows that the field hides its text.
    void insertSpaced(const std::string& text, const std::optional<AppInfo>& target,
                      bool restoreClipboard, PasteDone onPasteDone, const PasteField& field,
                      std::optional<WindowId> window, bool addSpacing, bool hidden);
    // What a reading of the field in the target's `window` (0: none known) told.
    FieldReading fieldReading(const Result<InsertionContext>& context, WindowId window);
    // The same with the element it was of.
    FieldReadout fieldReadout(const Result<InsertionContext>& context, WindowId window);
    // Whether `window` has the focus; true for 0 or without a window system (nothing to check).
    bool windowHasFocus(WindowId window);
    // The program of `window` as the table of program classes knows it.
    WindowProgram programOf(std::optional<WindowId> window);
    // Reads the context of the insertion point in `process`; when the target's window does not
    // have the focus, once it has been given it back (or that did not happen within
    // kContextTimeout).
    // `done` also learns whether the target's window had the focus when the reading was asked.
    using ContextRead = std::function<void(Result<InsertionContext>, bool focusedWhenAsked)>;
    void readContext(const std::optional<AppInfo>& target, std::int64_t process, ContextRead done);
    void readContextOnceActive(WindowId window, std::int64_t process, double waited,
                               ContextRead done);
    void askContext(WindowId window, std::int64_t process, ContextRead done);
    // How one insertion's text goes in.
    struct Insertion {
        std::string text;
        std::optional<AppInfo> target;
        bool restoreClipboard = false;
        PasteDone onPasteDone;
        bool remember = false; // may stand for the context of the next insertion (no password)
        bool secret = false;   // the field hides its text, or is unknown
        bool hidden = false;   // the field is known to hide its text
        std::optional<PastedField> field;
    };
    void insertNow(Insertion insertion);
    // Puts the text on the clipboard, then raises the target and schedules the paste and
    // restore. `saved` is what the restore gives back; `savedOver`: the inserter's earlier write
    // the clipboard holds instead of it (0: the user's own content is there).
    void placeText(Insertion insertion, SavedItems saved, std::uint64_t savedOver,
                   std::optional<SavedSelection> savedPrimary);
    void textPlaced(Insertion insertion, SavedItems saved, std::uint64_t savedOver,
                    std::optional<SavedSelection> savedPrimary, ClipboardWriteResult result);
    // Runs the insertions that waited while a text was put on the clipboard.
    void releaseDeferred();
    // One insertion's paste, from its scheduling to its outcome.
    struct PasteJob {
        std::string text;
        std::optional<AppInfo> target;
        std::int64_t characters = 0;
        std::uint64_t restoreId = 0;
        double restoreIn = 0;
        bool remember = false;
        bool withTarget = false;
        PasteDone onPasteDone;
        double waited = 0;           // for the keyboard to come free
        bool primaryOffered = false; // the text is the primary selection already
        bool watched = false;        // the target's read is watched (m_watch)
        bool secret = false;         // the field hides its text, or is unknown
        bool hidden = false;         // the field is known to hide its text: never left behind
        bool posted = false;
        std::uint64_t write = 0;        // the clipboard's write
        std::uint64_t primaryWrite = 0; // the primary selection's, once offered
        int retakes = 0;
        // The clipboard's change count when another program was found serving exactly the text
        // after the retakes (a clipboard manager's copy); and how often that was read.
        std::optional<std::uint64_t> copyAt;
        int copyReads = 0;
        std::optional<PastedField> field;
        // Who the paste is for: the target window's client and process (and, once the chord
        // goes out, the focused window's).
        std::shared_ptr<PasteTarget> targetProgram;
    };
    // Posts the chord unless a window of ours or another program holds the keyboard, then waits
    // for it to let go; once posted, the target's read (or, where it cannot be seen, the time
    // since the chord) decides the outcome and the restore.
    void attemptPaste(const std::shared_ptr<PasteJob>& job);
    void pasteFailed(PasteJob& job, PasteFailure failure);
    // Tells the job's caller how its paste ended, once; later calls do nothing.
    static void reportDone(PasteJob& job, std::optional<PasteFailure> failure);
    // A paste job has settled (read, given up, or posted where its read cannot be seen): what
    // waited for it may follow.
    void pasteSettled();
    // The process whose focused element receives the paste: the target's, else the focused
    // window's.
    std::optional<std::int64_t> receivingProcess(const std::optional<AppInfo>& target);
    // The window that receives the paste: the target's, else the focused one.
    std::optional<WindowId> receivingWindow(const std::optional<AppInfo>& target);
    // The end of the previous insertion, while it stands for the text before the insertion
    // point in `window`.
    std::optional<std::string> rememberedBefore(std::optional<WindowId> window);
    // The process of `window` as the X server tells it, else as the window says; nothing when
    // neither knows.
    std::optional<std::int64_t> processOf(WindowId window);
    enum class PasteOutcome { posted, failed, keyboardHeld, screenLocked, waits };
    // Takes the clipboard back when a clipboard manager took it over since the text went there,
    // and tries the paste again then; false when nothing was taken back.
    bool retakeClipboard(const std::shared_ptr<PasteJob>& job);
    // Once the retakes are spent and another program still owns the clipboard the chord would
    // paste, reads what it serves (off the main thread) and tries the paste again when that is
    // exactly the text, else fails it (clipboardTakenOver); false when the paste may go on now.
    bool checkClipboardKept(const std::shared_ptr<PasteJob>& job);
    // Posts the job's chord; nothing is posted while another program holds the keyboard. The
    // target's read is watched from just before the chord, where it can be seen. `waits`: the
    // text goes to the primary selection first, and the paste is tried again once it is there.
    PasteOutcome paste(const std::shared_ptr<PasteJob>& job);
    // Starts watching for the target's read of the selection(s) the chord pastes, the chord
    // going to `focused`; false where the read cannot be seen (the paste then counts as done
    // once posted).
    bool watchRead(const std::shared_ptr<PasteJob>& job, const PasteMethod& method,
                   WindowProgram program, std::optional<WindowId> focused,
                   const std::optional<WindowInfo>& focusedInfo);
    // The watched paste's end: its restore, and what waited for it may follow.
    void watchEnded(const std::shared_ptr<PasteJob>& job, PasteReadWatch::End end);
    // Every request another client makes for our selections.
    void selectionRead(const SelectionRead& read);
    // Notes who asked for the text: a client before the chord, another program at any time.
    void noteReader(const SelectionRead& read);
    // A newer text replaces the watched one on the clipboard.
    void supersedeWatch();
    // Makes the text the primary selection, saving the user's for the restore (`restoreDelay`
    // seconds after the chord) once it has been read off the main thread (within
    // kClipboardPasteWait), then tries the paste again; fails it when the selection refused.
    void offerAsPrimarySelection(const std::shared_ptr<PasteJob>& job);
    // Takes the primary selection for the job's text; `userItems` is the user's selection as
    // read before (nothing: unreadable, or saved earlier).
    void takePrimarySelection(const std::shared_ptr<PasteJob>& job, SavedItems userItems);
    // The quit's limit, or its second request: ends what waits as a quit must.
    void endPendingForQuit();
    // Notes a paste whose field is known to hide its text: whatever of it the selections still
    // hold when the quit (or the inserter's end) comes is taken off them.
    void keepTrackOfSecret(const std::shared_ptr<const PasteJob>& job);
    // Gives up the selections that still hold such a text: at once (`now`: the inserter is
    // going, no answer can be waited for), else through writes the quit waits for.
    void takeSecretsOff(bool now);
    // Runs the quit's `done` once nothing waits any more.
    void finishIfIdle();
    bool idle() const;

    // Where this inserter's last paste went, how its text ended and the user's input count then.
    struct LastInsertion {
        WindowId window = 0;
        // The window's process: a window id is reused once its program has gone.
        std::optional<std::int64_t> process;
        std::string ending;
        std::uint64_t inputCount = 0;
    };

    // A secret being taken off a selection at the quit.
    struct SecretRemoval {
        ClipboardSelection selection = ClipboardSelection::clipboard;
        std::uint64_t write = 0;
    };

    // Insertions made while an earlier one waits for the user's clipboard, in order.
    std::vector<std::function<void()>> m_deferredInsertions;
    // Insertions that waited for the clipboard, to run once every scheduled paste has settled:
    // their text must not replace the earlier one on the clipboard before its paste.
    std::vector<std::function<void()>> m_afterPastes;
    int m_pastesPending = 0;
    OwnWindows m_ownWindows;
    std::uint64_t m_nextRestoreId = 0;
    std::optional<LastInsertion> m_lastInsertion;
    // A posted paste waiting for the target to read the text, and its job.
    std::unique_ptr<PasteReadWatch> m_watch;
    std::shared_ptr<PasteJob> m_watchedJob;
    bool m_readsVisible = false;
    // A text is on its way to the clipboard: later insertions wait for it.
    bool m_placing = false;
    // The clients that have read the inserter's latest text before its chord (a clipboard
    // manager reading at the owner change).
    std::vector<std::uint64_t> m_earlyReaders;
    // The latest text's paste, from the moment it is on the clipboard.
    std::weak_ptr<PasteJob> m_latestJob;
    int m_insertionsQueued = 0; // deferred insertions on their way to run
    // The quit's, while finishPending() waits; once its limit has come, it waits only for the
    // removal of secrets.
    std::function<void()> m_finished;
    TaskHandle m_finishLimit;
    bool m_quitEnded = false;
    // The pastes whose field hides its text, while a selection may still hold their text.
    std::vector<std::shared_ptr<const PasteJob>> m_secrets;
    std::vector<SecretRemoval> m_secretRemovals;

    Clipboard& m_clipboard;
    KeySynthesizer& m_keys;
    WindowSystem* m_windows;
    Scheduler& m_mainQueue;
    InsertionContextSource* m_context;
    const UserInputCounter* m_userInput;
    const Clock& m_clock;
    UserClipboardSave m_save;
    ClipboardRestore m_restore;
    PasteTarget::ServesClipboard m_servesClipboard;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace tavren
