#include "engine/desktop/userclipboardsave.h"

#include "core/diagnosticlog.h"
#include "core/text.h"
#include "engine/desktop/inserterlog.h"

#include <utility>

namespace tavren {
namespace {

// How the user's clipboard was saved: apart from the inserter's own lines, which tell what
// happened to the text.
const Logger& saveLog() {
    static const Logger logger("Diagnostics.ClipboardSave");
    return logger;
}

const char* unreadableReason(ClipboardUnreadable unreadable) {
    switch (unreadable) {
    case ClipboardUnreadable::tooLarge:
        return "tooLarge";
    case ClipboardUnreadable::tooManyFormats:
        return "tooManyFormats";
    case ClipboardUnreadable::noAnswer:
        break;
    }
    return "ownerDidNotAnswer";
}

} // namespace

UserClipboardSave::UserClipboardSave(Clipboard& clipboard, Scheduler& mainQueue)
    : m_clipboard(clipboard), m_mainQueue(mainQueue) {}

void UserClipboardSave::prepare() {
    if (m_save && !m_save->done)
        return; // under way
    start(kDeadline);
}

void UserClipboardSave::start(double deadline) {
    const std::uint64_t id = ++m_nextId;
    if (!m_save)
        m_save.emplace();
    m_save->id = id;
    m_save->done = false;
    m_save->items.reset();
    std::weak_ptr<int> alive = m_alive;
    m_clipboard.readItemsLater(deadline, [this, alive, id](ClipboardRead read) {
        if (!alive.expired())
            finished(id, std::move(read));
    });
}

void UserClipboardSave::finished(std::uint64_t saveId, ClipboardRead read) {
    if (!m_save || m_save->id != saveId)
        return; // given up, or replaced by a newer read
    m_save->done = true;
    m_save->items = std::move(read.items);
    m_save->unreadable = read.unreadable;
    m_save->changeCount = read.changeCount;
    if (!m_save->waiting)
        return; // kept for the paste to come
    if (read.changeCount != m_clipboard.changeCount()) {
        // Copied while it was read: what was read may be the older content.
        saveLog().info("clipboard read again reason=changedWhileRead");
        m_save->atPaste = true;
        start(kPasteWait);
        return;
    }
    deliver();
}

void UserClipboardSave::deliver() {
    Save save = std::move(*m_save);
    m_save.reset();
    if (save.waitLimit.isValid())
        save.waitLimit.cancel();
    if (save.items)
        saveLog().info(concat("clipboard saved chars=", save.waitingCharacters,
                              " items=", static_cast<long long>(save.items->size()),
                              " read=", save.atPaste ? "atPaste" : "whileRecording"));
    else
        // Handled: the text stays on the clipboard after the paste instead of the user's.
        inserterLog().notice(
            concat("clipboard not saved reason=", unreadableReason(save.unreadable),
                   " chars=", save.waitingCharacters));
    save.waiting(std::move(save.items));
}

void UserClipboardSave::withUserClipboard(std::int64_t characters,
                                          std::function<void(SavedItems)> then) {
    const bool changedSinceSave =
        m_save && m_save->done && m_save->changeCount != m_clipboard.changeCount();
    if (!m_save || changedSinceSave) {
        if (changedSinceSave)
            saveLog().info("clipboard read again reason=changedSinceSaved");
        start(kPasteWait);
        m_save->atPaste = true;
    }
    m_save->waiting = std::move(then);
    m_save->waitingCharacters = characters;
    if (m_save->done) {
        deliver();
        return;
    }
    // An owner still answering when the wait ends is given up: its clipboard is unreadable. The
    // limit holds for the whole wait, a read started again after a copy included; delivering
    // cancels it.
    std::weak_ptr<int> alive = m_alive;
    m_save->waitLimit = m_mainQueue.postAfter(kPasteWait, [this, alive] {
        if (alive.expired() || !m_save || !m_save->waiting || m_save->done)
            return;
        m_save->waitLimit = {};
        m_save->unreadable = ClipboardUnreadable::noAnswer;
        deliver();
    });
}

} // namespace tavren
