// A quit: what a pending paste leaves on the clipboard, and when the quit may go on.
#include "engine/desktop/textinserter.h"

#include "core/text.h"
#include "engine/desktop/inserterlog.h"
#include "platform/clipboard.h"

#include <utility>

namespace tavren {

void TextInserter::finishPending(double limit, std::function<void()> done) {
    if (m_finished) {
        // The user asked again: what waits ends now, as the limit would have ended it.
        m_finished = [first = std::move(m_finished), done = std::move(done)] {
            first();
            done();
        };
        endPendingForQuit();
        return;
    }
    m_finished = std::move(done);
    m_quitEnded = false;
    // A restore that only waits for its delay (its read cannot be seen) goes now: the target
    // has had the chord, and the process is about to end.
    if (m_restore.timedWaits())
        m_restore.restore();
    // A secret read, waiting only for its grace, is off the clipboard as soon as can be.
    if (m_watch && m_watch->readByTarget && m_watch->job->secret)
        endWatch(m_watch->id);
    // So is one left there when its paste was not read: the clipboard manager that is handed
    // the clipboard next would keep it.
    if (const auto left = std::exchange(m_secretLeft, nullptr))
        removeSecret(*left);
    std::weak_ptr<int> alive = m_alive;
    m_finishLimit = m_mainQueue.postAfter(limit, [this, alive] {
        if (!alive.expired())
            endPendingForQuit();
    });
    finishIfIdle();
}

void TextInserter::endPendingForQuit() {
    m_finishLimit.cancel();
    m_finishLimit = {};
    m_quitEnded = true;
    if (m_watch && m_watch->readByTarget) {
        endWatch(m_watch->id); // the target has it: its restore
    } else if (m_watch) {
        // Not read by the target's program yet: a read still to come (the program wakes up, a
        // clipboard manager is handed the clipboard at exit) must find the dictation, never
        // the user's old clipboard. A secret never stays there.
        const auto job = m_watch->job;
        if (m_watch->read || !watchedSelectionKept())
            m_restore.drop(job->restoreId, "quitting");
        if (m_watch->read)
            endWatch(m_watch->id);
        else
            readLimitReached(m_watch->id, "quitting");
        if (job->secret)
            removeSecret(*job);
    }
    finishIfIdle();
}

void TextInserter::removeSecret(const PasteJob& job) {
    for (const SecretRemoval removal :
         {SecretRemoval{ClipboardSelection::clipboard, job.write},
          SecretRemoval{ClipboardSelection::primary, job.primaryWrite}}) {
        if (!m_clipboard.holdsWrite(removal.selection, removal.write))
            continue;
        // Given up, only over our own write: what another program put there since stays.
        m_secretRemovals.push_back(removal);
        std::weak_ptr<int> alive = m_alive;
        m_clipboard.writeItemsLater(
            removal.selection, {}, {false, removal.write},
            [this, alive, removal, characters = job.characters](ClipboardWriteResult result) {
                if (alive.expired())
                    return;
                std::erase_if(m_secretRemovals, [&removal](const SecretRemoval& waiting) {
                    return waiting.selection == removal.selection && waiting.write == removal.write;
                });
                if (result.status == ClipboardWriteResult::Status::written)
                    inserterLog().notice(concat(removal.selection == ClipboardSelection::primary
                                                    ? "primary selection"
                                                    : "clipboard",
                                                " emptied reason=secretAtQuit chars=", characters));
                else
                    inserterLog().error(
                        concat("clipboard not emptied reason=",
                               result.status == ClipboardWriteResult::Status::replaced
                                   ? "changedSinceInsertion"
                                   : "refused",
                               " chars=", characters));
                finishIfIdle();
            });
    }
}

bool TextInserter::idle() const {
    return !m_watch && m_pastesPending == 0 && !m_placing && m_restore.idle() &&
           m_insertionsQueued == 0 && m_deferredInsertions.empty() && m_afterPastes.empty() &&
           !m_save.waiting() && m_secretRemovals.empty();
}

void TextInserter::finishIfIdle() {
    if (!m_finished)
        return;
    // Past the limit only a secret's removal is waited for: the quit must not leave it behind.
    if (m_quitEnded ? !m_secretRemovals.empty() : !idle())
        return;
    m_finishLimit.cancel();
    m_finishLimit = {};
    // On a later turn: the caller may be in the middle of its own call to finishPending().
    m_mainQueue.post([finished = std::exchange(m_finished, {})] { finished(); });
}

} // namespace tavren
