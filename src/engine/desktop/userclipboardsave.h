#pragma once

#include "core/scheduler.h"
#include "platform/clipboard.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavren {

// The user's clipboard, saved for a paste to give back. It is read off the main thread, best
// while the user still speaks (prepare()), under kDeadline for the whole read; at the paste the
// save is used while the clipboard has not changed since, else it is read again, and the paste
// waits kPasteWait at most for either. An owner that has not given its clipboard by then is no
// empty clipboard: the paste gets nothing to give back. Main thread.
class UserClipboardSave {
public:
    using SavedItems = std::optional<std::vector<ClipboardItem>>;

    // The deadline of the whole save prepare() starts: the user is speaking meanwhile, so a busy
    // owner has time to answer TARGETS and each format.
    static constexpr double kDeadline = 4.0;
    // The longest a paste waits for the user's clipboard: for a save still under way, or for a
    // read at the paste (none was prepared, or the clipboard changed since), whole.
    static constexpr double kPasteWait = 1.5;

    UserClipboardSave(Clipboard& clipboard, Scheduler& mainQueue);
    UserClipboardSave(const UserClipboardSave&) = delete;
    UserClipboardSave& operator=(const UserClipboardSave&) = delete;

    // Starts saving now for the next paste; nothing while a save is under way.
    void prepare();
    // Hands `then` the user's clipboard: the save when the clipboard has not changed since it
    // was read, else what a read gives within kPasteWait; nothing when it could not be read.
    // `characters` only names the paste in the log. May call `then` before it returns; one paste
    // waits at a time (see waiting()).
    void withUserClipboard(std::int64_t characters, std::function<void(SavedItems)> then);
    // Whether a paste waits for the save.
    [[nodiscard]] bool waiting() const { return m_save && m_save->waiting; }

private:
    struct Save {
        std::uint64_t id = 0;
        bool done = false;
        SavedItems items;
        ClipboardUnreadable unreadable = ClipboardUnreadable::noAnswer;
        std::uint64_t changeCount = 0; // the clipboard's when the read was asked for
        bool atPaste = false;          // read for a paste already waiting
        // The paste waiting for it, and how long it waits at most.
        std::function<void(SavedItems)> waiting;
        std::int64_t waitingCharacters = 0;
        TaskHandle waitLimit;
    };
    void start(double deadline);
    void finished(std::uint64_t saveId, ClipboardRead read);
    // Hands the finished save to the paste waiting for it.
    void deliver();

    std::optional<Save> m_save;
    std::uint64_t m_nextId = 0;
    Clipboard& m_clipboard;
    Scheduler& m_mainQueue;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace tavren
