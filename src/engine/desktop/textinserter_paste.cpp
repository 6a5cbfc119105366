// The paste: the clipboard kept against clipboard managers, the chord its window pastes with,
// and the primary selection a terminal pastes.
#include "engine/desktop/textinserter.h"

#include "core/text.h"
#include "engine/desktop/dictationspacing.h"
#include "engine/desktop/inserterlog.h"
#include "engine/desktop/userinputcounter.h"
#include "platform/clipboard.h"
#include "platform/keysynthesizer.h"
#include "platform/windowsystem.h"

#include <utility>

namespace tavren {

bool TextInserter::retakeClipboard(const std::shared_ptr<PasteJob>& job) {
    if (job->retakes >= kRetakes ||
        m_clipboard.holdsWrite(ClipboardSelection::clipboard, job->write))
        return false;
    // A clipboard manager that takes every new clipboard over would serve the target out of
    // sight: taken back, the target's read shows. One that keeps taking it wins.
    ++job->retakes;
    inserterLog().notice(
        concat("clipboard taken again chars=", job->characters, " reason=takenBeforeChord"));
    std::weak_ptr<int> alive = m_alive;
    m_clipboard.setStringLater(ClipboardSelection::clipboard, job->text, {job->secret, 0},
                               [this, alive, job](ClipboardWriteResult result) {
                                   if (alive.expired())
                                       return;
                                   if (result.status == ClipboardWriteResult::Status::written) {
                                       job->write = result.id;
                                       m_restore.rewritten(job->restoreId, result.id);
                                   }
                                   // A moment for the manager to show whether it takes it again.
                                   m_mainQueue.postAfter(kOwnWindowPoll, [this, alive, job] {
                                       if (!alive.expired())
                                           attemptPaste(job);
                                   });
                               });
    return true;
}

bool TextInserter::checkClipboardKept(const std::shared_ptr<PasteJob>& job) {
    if (m_clipboard.holdsWrite(ClipboardSelection::clipboard, job->write))
        return false;
    // xterm's chord pastes the primary selection: whoever holds the clipboard does not matter.
    const auto focused = m_windows ? m_windows->activeWindow() : std::nullopt;
    if (pasteMethodFor(programOf(focused)).selection != ClipboardSelection::clipboard)
        return false;
    if (job->copyAt && *job->copyAt == m_clipboard.changeCount())
        return false; // serves exactly the text, as read since its last change
    // A program that keeps the clipboard (a clipboard manager that keeps one item of its own, a
    // host-to-guest clipboard sync) would have the chord paste its content, not the text. What
    // it serves is another program's to give: read off the main thread, briefly.
    const int reads = ++job->copyReads;
    std::weak_ptr<int> alive = m_alive;
    m_clipboard.readItemsLater(kTakenOverReadWait, [this, alive, job, reads](ClipboardRead read) {
        if (alive.expired())
            return;
        // Changed again while it was read: read once more, a few times at most.
        const bool current = read.changeCount == m_clipboard.changeCount();
        if (read.items && servesExactly(*read.items, job->text) && (current || reads < 3)) {
            job->copyAt = read.changeCount;
            m_restore.servedByCopy(job->restoreId, read.changeCount);
            inserterLog().info(concat("clipboard kept by another program chars=", job->characters,
                                      " reason=servesTheText"));
            attemptPaste(job);
            return;
        }
        // Handled: the text is in History, and there is nothing of the user's to put back.
        inserterLog().notice(
            concat("paste shortcut failed chars=", job->characters, " reason=clipboardTakenOver"));
        pasteFailed(*job, PasteFailure::clipboardTakenOver);
        pasteSettled();
    });
    return true;
}

void TextInserter::attemptPaste(const std::shared_ptr<PasteJob>& job) {
    if (retakeClipboard(job))
        return; // tried again once the clipboard is ours again
    if (checkClipboardKept(job))
        return; // tried again once what the clipboard serves is known
    // An open menu of ours holds a grab that would swallow the chord; a window of ours with the
    // focus would take the text itself.
    const bool ownWindow =
        job->withTarget && m_ownWindows.holdKeyboard && m_ownWindows.holdKeyboard();
    if (ownWindow && job->waited == 0) {
        inserterLog().notice(
            concat("paste waits reason=ownWindowHoldsKeyboard chars=", job->characters));
        if (m_ownWindows.closeMenus)
            m_ownWindows.closeMenus();
        if (job->target->window != 0 && m_windows &&
            m_windows->windowInfo(job->target->window).has_value())
            (void)m_windows->activate(job->target->window);
    }
    const PasteOutcome outcome = ownWindow ? PasteOutcome::keyboardHeld : paste(job);
    if (outcome == PasteOutcome::waits)
        return;
    if (outcome == PasteOutcome::screenLocked) {
        // Locked just as the text went in: nothing reached the target, and nobody is at the
        // desktop to paste it by hand. The user's clipboard goes back now; the words are kept
        // where the caller keeps them.
        inserterLog().notice(
            concat("paste shortcut failed chars=", job->characters, " reason=screenLocked"));
        m_restore.restoreNowFor(job->restoreId);
        reportDone(*job, PasteFailure::screenLocked);
        pasteSettled();
        return;
    }
    if (outcome == PasteOutcome::keyboardHeld) {
        // Another program's grab (an open menu) would take the chord: nothing was posted.
        if (!ownWindow && job->waited == 0)
            inserterLog().notice(concat("paste waits reason=keyboardHeld chars=", job->characters));
        // Half a poll of slack: the sum of the polls is inexact.
        if (job->waited < kOwnWindowWait - kOwnWindowPoll / 2) {
            job->waited += kOwnWindowPoll;
            std::weak_ptr<int> alive = m_alive;
            m_mainQueue.postAfter(kOwnWindowPoll, [this, alive, job] {
                if (!alive.expired())
                    attemptPaste(job);
            });
            return;
        }
        // Handled: the text waits on the clipboard and the user is told where it is.
        inserterLog().notice(concat("paste shortcut failed chars=", job->characters, " reason=",
                                    ownWindow ? "ownWindowHoldsKeyboard" : "keyboardHeld"));
        pasteFailed(*job,
                    ownWindow ? PasteFailure::keyboardHeldByOwnWindow : PasteFailure::keyboardHeld);
        pasteSettled();
        return;
    }
    if (outcome != PasteOutcome::posted) {
        pasteFailed(*job, PasteFailure::chordNotPosted);
        pasteSettled();
        return;
    }
    job->posted = true;
    const auto window = receivingWindow(job->target);
    if (job->remember && m_userInput && window)
        m_lastInsertion = LastInsertion{*window, processOf(*window),
                                        lastCodePoints(job->text, kSpacingContextCharacters),
                                        m_userInput->count()};
    if (job->watched) {
        // The target's read (or the limit) decides the outcome and times the restore.
        if (m_watch && m_watchedJob == job)
            m_watch->posted();
        return;
    }
    // Whether the target reads cannot be seen: the restore is timed from now, however late the
    // chord went out (a busy main thread, a server held by another client), so that it does not
    // come before the target could have read the text. At a quit it comes now.
    m_restore.scheduleTimed(job->restoreId, job->restoreIn);
    if (m_finished && m_restore.waitsFor(job->restoreId))
        m_restore.restore();
    reportDone(*job, std::nullopt);
    pasteSettled();
}

void TextInserter::pasteFailed(PasteJob& job, PasteFailure failure) {
    // The text never reached the target: the clipboard is the only place the user has it.
    m_restore.drop(job.restoreId, "pasteFailed");
    reportDone(job, failure);
}

void TextInserter::reportDone(PasteJob& job, std::optional<PasteFailure> failure) {
    if (auto done = std::exchange(job.onPasteDone, {}))
        done(failure);
}

TextInserter::PasteOutcome TextInserter::paste(const std::shared_ptr<PasteJob>& job) {
    // The paste lands wherever the focus is now; a terminal or Emacs there needs its own chord.
    const auto focused = m_windows ? m_windows->activeWindow() : std::nullopt;
    const auto focusedInfo = focused ? m_windows->windowInfo(*focused) : std::nullopt;
    const WindowProgram program = programOf(focused);
    const PasteMethod method = pasteMethodFor(program);
    // xterm and rxvt paste only the primary selection: the text goes there too, and only there.
    // Once is enough: a paste that waits for the keyboard tries again.
    if (method.selection == ClipboardSelection::primary && !job->primaryOffered) {
        offerAsPrimarySelection(job);
        return PasteOutcome::waits;
    }
    // Armed before the chord: the target may ask the moment it has it.
    const bool watched = watchRead(job, method, program, focused, focusedInfo);
    if (auto status = m_keys.post(method.chord); !status) {
        if (watched) {
            m_watch.reset();
            m_watchedJob.reset();
            job->watched = false;
        }
        if (status.error().code == KeySynthesizer::kKeyboardHeld)
            return PasteOutcome::keyboardHeld;
        if (status.error().code == KeySynthesizer::kScreenLocked)
            return PasteOutcome::screenLocked;
        // Reported, not hidden: the text is on the clipboard for the user to paste by hand.
        inserterLog().error(concat("paste shortcut failed chars=", job->characters,
                                   " reason=", status.error().code));
        return PasteOutcome::failed;
    }
    inserterLog().notice(concat("paste shortcut posted chars=", job->characters));
    return PasteOutcome::posted;
}

void TextInserter::offerAsPrimarySelection(const std::shared_ptr<PasteJob>& job) {
    // The restore waiting is this insertion's, or none is (the clipboard is not to be restored:
    // the primary selection's is made here). A newer insertion's is left alone.
    if (!m_restore.primaryIsFor(job->restoreId) || m_restore.primarySavedFor(job->restoreId)) {
        takePrimarySelection(job, std::nullopt);
        return;
    }
    // The user's selection is another program's, read off the main thread; the paste waits
    // for it as long as it waits for the user's clipboard.
    std::weak_ptr<int> alive = m_alive;
    m_clipboard.readPrimarySelectionItemsLater(
        kClipboardPasteWait, [this, alive, job](ClipboardRead read) {
            if (!alive.expired())
                takePrimarySelection(job, std::move(read.items));
        });
}

void TextInserter::takePrimarySelection(const std::shared_ptr<PasteJob>& job,
                                        SavedItems userItems) {
    std::weak_ptr<int> alive = m_alive;
    m_clipboard.setStringLater(
        ClipboardSelection::primary, job->text, {job->secret, 0},
        [this, alive, job, userItems = std::move(userItems)](ClipboardWriteResult result) mutable {
            if (alive.expired())
                return;
            if (result.status != ClipboardWriteResult::Status::written) {
                inserterLog().error(
                    concat("primary selection set string failed chars=", job->characters));
                // Shift+Insert would paste whatever else is selected.
                inserterLog().error(concat("paste shortcut failed chars=", job->characters,
                                           " reason=primarySelectionRefused"));
                pasteFailed(*job, PasteFailure::chordNotPosted);
                pasteSettled();
                return;
            }
            job->primaryOffered = true;
            job->primaryWrite = result.id;
            m_restore.primaryTaken(job->restoreId, std::move(userItems), result.id, job->characters,
                                   job->restoreIn);
            attemptPaste(job);
        });
}

} // namespace tavren
