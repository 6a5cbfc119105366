#include "engine/desktop/clipboardrestore.h"

#include "core/text.h"
#include "engine/desktop/inserterlog.h"

#include <utility>

namespace tavren {

bool servesExactly(const std::vector<ClipboardItem>& items, const std::string& text) {
    bool served = false;
    for (const auto& item : items) {
        for (const auto& entry : item.entries) {
            if (entry.type != "text/plain" && entry.type != "text/plain;charset=utf-8" &&
                entry.type != "UTF8_STRING")
                continue;
            if (entry.data != text)
                return false;
            served = true;
        }
    }
    return served;
}

ClipboardRestore::ClipboardRestore(Clipboard& clipboard, Scheduler& mainQueue, const Clock& clock,
                                   std::function<void()> settled)
    : m_clipboard(clipboard), m_mainQueue(mainQueue), m_clock(clock),
      m_settled(std::move(settled)) {}

ClipboardRestore::Handover ClipboardRestore::takeOver(bool restoreClipboard) {
    Handover handover;
    if (!m_pending)
        return handover;
    // The same for a primary selection the previous paste took.
    if (m_pending->primary &&
        m_clipboard.holdsWrite(ClipboardSelection::primary, m_pending->primary->write))
        handover.primary = std::move(m_pending->primary);
    if (m_pending->clipboard) {
        if (m_clipboard.holdsWrite(ClipboardSelection::clipboard, m_pending->write)) {
            // The clipboard holds the previous text, not the user's items: those are still saved
            // (or known to be unreadable).
            if (restoreClipboard) {
                handover.saved = std::move(m_pending->saved);
                handover.over = m_pending->write;
            }
            handover.savedEarlier = true;
        } else {
            logDropped(m_pending->characters);
        }
    }
    m_pending.reset();
    return handover;
}

void ClipboardRestore::plan(PendingRestore restore) {
    m_pending = std::move(restore);
}

PendingRestore* ClipboardRestore::pendingFor(std::uint64_t id) {
    return m_pending && m_pending->id == id ? &*m_pending : nullptr;
}

const PendingRestore* ClipboardRestore::pendingFor(std::uint64_t id) const {
    return m_pending && m_pending->id == id ? &*m_pending : nullptr;
}

bool ClipboardRestore::primarySavedFor(std::uint64_t id) const {
    const PendingRestore* pending = pendingFor(id);
    return pending && pending->primary;
}

void ClipboardRestore::rewritten(std::uint64_t id, std::uint64_t write) {
    if (PendingRestore* pending = pendingFor(id))
        pending->write = write;
}

void ClipboardRestore::servedByCopy(std::uint64_t id, std::uint64_t changeCount) {
    if (PendingRestore* pending = pendingFor(id))
        pending->copyAt = changeCount;
}

void ClipboardRestore::readElsewhere(std::uint64_t id) {
    if (PendingRestore* pending = pendingFor(id))
        pending->readElsewhere = true;
}

bool ClipboardRestore::primaryIsFor(std::uint64_t id) const {
    return !m_pending || m_pending->id == id;
}

void ClipboardRestore::primaryTaken(std::uint64_t id, SavedItems userItems, std::uint64_t write,
                                    std::int64_t characters, double delay) {
    // Looked at again: the restore waiting may have changed meanwhile.
    if (!primaryIsFor(id))
        return;
    if (m_pending && m_pending->primary) {
        m_pending->primary->write = write; // the user's is saved already
        return;
    }
    if (!userItems) {
        // Not known to be empty: left as the paste leaves it rather than cleared later.
        inserterLog().error(
            concat("primary selection not saved reason=ownerDidNotAnswer chars=", characters));
        return;
    }
    if (!m_pending)
        m_pending = PendingRestore{id,         false, std::nullopt,     0,    std::nullopt,
                                   characters, delay, m_clock.uptime(), false};
    m_pending->primary = SavedSelection{std::move(*userItems), write};
}

void ClipboardRestore::drop(std::uint64_t id, const char* reason) {
    const PendingRestore* pending = pendingFor(id);
    if (!pending)
        return;
    const std::int64_t characters = pending->characters;
    m_pending.reset();
    inserterLog().notice(
        concat("clipboard restore skipped reason=", reason, " chars=", characters));
}

void ClipboardRestore::scheduleTimed(std::uint64_t id, double delay) {
    PendingRestore* pending = pendingFor(id);
    if (!pending)
        return;
    pending->timed = true;
    std::weak_ptr<int> alive = m_alive;
    m_mainQueue.postAfter(delay, [this, alive, id] {
        if (!alive.expired() && pendingFor(id))
            restore();
    });
}

void ClipboardRestore::restoreNowFor(std::uint64_t id) {
    PendingRestore* pending = pendingFor(id);
    if (!pending)
        return;
    pending->delay = m_clock.uptime() - pending->placedAt;
    restore();
}

void ClipboardRestore::restore(bool now) {
    if (!m_pending)
        return;
    const PendingRestore restore = std::move(*m_pending);
    m_pending.reset();
    if (restore.primary) {
        // The same rule for the primary selection: a selection made since is the user's.
        if (!m_clipboard.holdsWrite(ClipboardSelection::primary, restore.primary->write)) {
            inserterLog().notice(
                concat("primary selection restore skipped reason=changedSinceInsertion chars=",
                       restore.characters));
        } else if (now) {
            m_clipboard.writePrimarySelectionItems(restore.primary->items);
            inserterLog().notice(
                concat("primary selection restored chars=", restore.characters,
                       " previousItems=", static_cast<long long>(restore.primary->items.size())));
        } else {
            writeBack(ClipboardSelection::primary, restore.primary->items,
                      {false, restore.primary->write}, restore.characters, restore.delay, false);
        }
    }
    if (!restore.clipboard) {
        m_settled();
        return;
    }
    // What could not be read is not known to be empty: clearing would lose it.
    if (!restore.saved) {
        inserterLog().notice(
            concat("clipboard restore skipped reason=unreadable chars=", restore.characters));
        m_settled();
        return;
    }
    // Whatever another client put there since the paste (the user's copy of the words just
    // dictated, say) is the user's latest: it wins over the saved items. Told by the owner as
    // the X server has it, not by the text: the same words copied again are a new copy, unless
    // a clipboard manager is known to have copied them.
    if (!m_clipboard.holdsWrite(ClipboardSelection::clipboard, restore.write)) {
        if (!now) {
            restoreOverCopy(std::move(restore));
            return;
        }
        logDropped(restore.characters);
        m_settled();
        return;
    }
    if (now) {
        // The process is ending: no later answer comes. Ours to the last moment, the selection
        // takes our own time.
        if (restore.saved->empty())
            m_clipboard.clear();
        else
            m_clipboard.writeItems(*restore.saved);
        inserterLog().notice(
            concat("clipboard restored chars=", restore.characters,
                   " delayMs=", wholeMilliseconds(restore.delay),
                   " previousItems=", static_cast<long long>(restore.saved->size())));
        return;
    }
    writeBack(ClipboardSelection::clipboard, *restore.saved, {false, restore.write},
              restore.characters, restore.delay, false);
}

void ClipboardRestore::restoreOverCopy(PendingRestore restore) {
    const auto overCopy = [this](const PendingRestore& copied, std::uint64_t changeCount) {
        ClipboardWriteOptions only;
        only.onlyAtChange = changeCount;
        inserterLog().info(concat("clipboard restore over copy chars=", copied.characters));
        writeBack(ClipboardSelection::clipboard, *copied.saved, only, copied.characters,
                  copied.delay, false);
    };
    // Served by another program at the paste, and not changed since. Changed since, it holds
    // what was copied after that copy: the user's.
    if (restore.copyAt && *restore.copyAt == m_clipboard.changeCount()) {
        overCopy(restore, *restore.copyAt);
        return;
    }
    if (restore.copyAt || !restore.readElsewhere) {
        logDropped(restore.characters);
        m_settled();
        return;
    }
    // Another program read the text: what owns the clipboard now may be its copy of it.
    ++m_writesInFlight;
    std::weak_ptr<int> alive = m_alive;
    m_clipboard.readItemsLater(
        kCopyReadWait, [this, alive, overCopy, copied = std::move(restore)](ClipboardRead read) {
            if (alive.expired())
                return;
            --m_writesInFlight;
            if (read.items && servesExactly(*read.items, copied.text)) {
                overCopy(copied, read.changeCount);
                return;
            }
            logDropped(copied.characters);
            m_settled();
        });
}

void ClipboardRestore::writeBack(ClipboardSelection selection, std::vector<ClipboardItem> items,
                                 ClipboardWriteOptions only, std::int64_t characters, double delay,
                                 bool retried) {
    ++m_writesInFlight;
    std::weak_ptr<int> alive = m_alive;
    const auto count = static_cast<long long>(items.size());
    m_clipboard.writeItemsLater(
        selection, items, only,
        [this, alive, selection, items, only, characters, delay, retried,
         count](ClipboardWriteResult result) {
            if (alive.expired())
                return;
            --m_writesInFlight;
            const bool primary = selection == ClipboardSelection::primary;
            const char* what = primary ? "primary selection" : "clipboard";
            switch (result.status) {
            case ClipboardWriteResult::Status::written:
                if (primary)
                    inserterLog().notice(concat("primary selection restored chars=", characters,
                                                " previousItems=", count));
                else
                    inserterLog().notice(concat("clipboard restored chars=", characters,
                                                " delayMs=", wholeMilliseconds(delay),
                                                " previousItems=", count));
                break;
            case ClipboardWriteResult::Status::replaced:
                // Taken by another client between the decision and the write.
                inserterLog().notice(concat(what, " restore skipped reason=changedSinceInsertion",
                                            " chars=", characters));
                break;
            case ClipboardWriteResult::Status::refused:
                if (!retried) {
                    inserterLog().info(
                        concat(what, " restore retried reason=refused chars=", characters));
                    writeBack(selection, items, only, characters, delay, true);
                    return;
                }
                // The user's clipboard did not come back: the dictated text is still there.
                inserterLog().error(
                    concat(what, " restore failed reason=refused chars=", characters));
                break;
            }
            m_settled();
        });
}

void ClipboardRestore::logDropped(std::int64_t characters) {
    inserterLog().notice(
        concat("clipboard restore skipped reason=changedSinceInsertion chars=", characters));
}

} // namespace tavren
