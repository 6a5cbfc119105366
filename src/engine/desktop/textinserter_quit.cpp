// A quit: what a pending paste leaves on the clipboard, and when the quit may go on.
#include "engine/desktop/textinserter.h"

#include "core/text.h"
#include "engine/desktop/inserterlog.h"
#include "platform/clipboard.h"

#include <algorithm>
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
    if (m_watch)
        m_watch->endReadSecret();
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
    // Read by the target's program: its restore. Not read by it yet: a read still to come (the
    // program wakes up, a clipboard manager is handed the clipboard at exit) must find the
    // dictation, never the user's old clipboard.
    if (m_watch)
        m_watch->endForQuit();
    finishIfIdle();
}

void TextInserter::keepTrackOfSecret(const std::shared_ptr<const PasteJob>& job) {
    // Those no selection holds any more are done with.
    std::erase_if(m_secrets, [this](const std::shared_ptr<const PasteJob>& secret) {
        return !m_clipboard.holdsWrite(ClipboardSelection::clipboard, secret->write) &&
               !m_clipboard.holdsWrite(ClipboardSelection::primary, secret->primaryWrite);
    });
    m_secrets.push_back(job);
}

void TextInserter::takeSecretsOff(bool now) {
    // All noted before any is asked for: an answer may come at once, and the quit waits for all.
    std::vector<std::pair<SecretRemoval, std::int64_t>> asked;
    for (const auto& secret : m_secrets) {
        for (const SecretRemoval removal :
             {SecretRemoval{ClipboardSelection::clipboard, secret->write},
              SecretRemoval{ClipboardSelection::primary, secret->primaryWrite}}) {
            // Given up only over our own write: what another program put there since stays.
            if (!m_clipboard.holdsWrite(removal.selection, removal.write))
                continue;
            if (now) {
                if (removal.selection == ClipboardSelection::primary)
                    m_clipboard.writePrimarySelectionItems({});
                else
                    m_clipboard.clear();
                continue;
            }
            const bool underWay = std::any_of(
                m_secretRemovals.begin(), m_secretRemovals.end(), [&](const SecretRemoval& w) {
                    return w.selection == removal.selection && w.write == removal.write;
                });
            if (underWay)
                continue;
            m_secretRemovals.push_back(removal);
            asked.emplace_back(removal, secret->characters);
        }
    }
    if (now)
        m_secrets.clear();
    std::weak_ptr<int> alive = m_alive;
    for (const auto& entry : asked) {
        const SecretRemoval removal = entry.first;
        const std::int64_t characters = entry.second;
        m_clipboard.writeItemsLater(
            removal.selection, {}, {false, removal.write},
            [this, alive, removal, characters](ClipboardWriteResult result) {
                if (alive.expired())
                    return;
                std::erase_if(m_secretRemovals, [&removal](const SecretRemoval& waiting) {
                    return waiting.selection == removal.selection && waiting.write == removal.write;
                });
                const char* what = removal.selection == ClipboardSelection::primary
                                       ? "primary selection"
                                       : "clipboard";
                if (result.status == ClipboardWriteResult::Status::written)
                    inserterLog().notice(
                        concat(what, " emptied reason=secretAtQuit chars=", characters));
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
           !m_save.waiting();
}

void TextInserter::finishIfIdle() {
    if (!m_finished)
        return;
    // Past the limit only a secret's removal is waited for: the quit must not leave it behind.
    if (!m_quitEnded && !idle())
        return;
    // Nothing else will write the selections now: a password that any of them still holds (not
    // read, read with the clipboard not to be given back, or not put back over) goes.
    takeSecretsOff(false);
    if (!m_secretRemovals.empty())
        return;
    m_finishLimit.cancel();
    m_finishLimit = {};
    // On a later turn: the caller may be in the middle of its own call to finishPending().
    m_mainQueue.post([finished = std::exchange(m_finished, {})] { finished(); });
}

} // namespace tavren
