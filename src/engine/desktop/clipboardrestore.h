#pragma once

#include "core/clock.h"
#include "core/scheduler.h"
#include "platform/clipboard.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavren {

// The user's content of a selection a paste took, and the inserter's write it holds instead.
struct SavedSelection {
    std::vector<ClipboardItem> items;
    std::uint64_t write = 0;
};

// What goes back once an insertion's paste is done with the selections.
struct PendingRestore {
    std::uint64_t id = 0; // the insertion's
    // Whether the clipboard goes back (the user's setting) and what was saved of it: nothing
    // when it could not be read, and then it is left alone.
    bool clipboard = false;
    std::optional<std::vector<ClipboardItem>> saved;
    std::uint64_t write = 0; // the inserter's write the clipboard holds
    // The primary selection, once a paste has taken it.
    std::optional<SavedSelection> primary;
    std::int64_t characters = 0;
    double delay = 0;    // from the insertion to the restore, as planned or as it came
    double placedAt = 0; // uptime when the text went on the clipboard
    bool timed = false;  // waits for its delay, not for a read
    // The text the paste put there, and the clipboard's change count when another program was
    // found serving exactly it (a clipboard manager's copy): the user's clipboard goes back over
    // that copy while the count is still the same.
    std::string text;
    std::optional<std::uint64_t> copyAt;
    // Whether another program than the target read the text (a clipboard manager copying it):
    // a copy of exactly the text found at the restore is then taken for its copy, not the
    // user's.
    bool readElsewhere = false;
};

// Whether `items` serve exactly `text`: their plain or UTF-8 text is it, and nothing else.
[[nodiscard]] bool servesExactly(const std::vector<ClipboardItem>& items, const std::string& text);

// Puts the user's clipboard and primary selection back after a paste, each only while it still
// holds the inserter's own write, as the X server has it: what the user copied or selected in
// the meantime is never overwritten. The one exception is a clipboard manager's copy of exactly
// the dictated text, where another program read the text or served it at the paste: that copy
// is the dictation's, and the user's clipboard goes back over it while the clipboard has not
// changed since it was read. What could not be saved is left as the paste left it, never
// cleared. A write that is refused is tried once more and, refused again, logged as
// failed. One restore waits at a time: a newer insertion takes the older one's saved items
// over. Main thread.
class ClipboardRestore {
public:
    using SavedItems = std::optional<std::vector<ClipboardItem>>;

    // How long a restore that finds another program's clipboard waits to read it.
    static constexpr double kCopyReadWait = 0.3;

    // `settled` runs whenever a restore has ended (written, skipped or failed).
    ClipboardRestore(Clipboard& clipboard, Scheduler& mainQueue, const Clock& clock,
                     std::function<void()> settled);
    ClipboardRestore(const ClipboardRestore&) = delete;
    ClipboardRestore& operator=(const ClipboardRestore&) = delete;

    // What a new insertion takes over from the restore still waiting (which then waits no
    // more): the user's items, while the selection holds the earlier text instead of them.
    struct Handover {
        SavedItems saved;          // with `restoreClipboard` only
        std::uint64_t over = 0;    // the earlier write the clipboard holds instead of them
        bool savedEarlier = false; // the user's clipboard is saved (or known unreadable) already
        std::optional<SavedSelection> primary;
    };
    [[nodiscard]] Handover takeOver(bool restoreClipboard);

    // From now on `restore` waits (for a read, or for its delay once timed).
    void plan(PendingRestore restore);
    // Whether a restore waits for insertion `id`, and whether it has the primary selection's.
    [[nodiscard]] bool waitsFor(std::uint64_t id) const { return pendingFor(id) != nullptr; }
    [[nodiscard]] bool primarySavedFor(std::uint64_t id) const;
    [[nodiscard]] bool waits() const { return m_pending.has_value(); }
    // What insertion `id`'s paste learnt since the restore was planned: the clipboard holds its
    // write `write` now (taken back from a clipboard manager); another program serves exactly
    // the text, as read at change count `changeCount`; another program than the target read
    // the text. Nothing when no restore waits for it.
    void rewritten(std::uint64_t id, std::uint64_t write);
    void servedByCopy(std::uint64_t id, std::uint64_t changeCount);
    void readElsewhere(std::uint64_t id);
    // Whether insertion `id` may save the primary selection: no restore waits, or its own does.
    [[nodiscard]] bool primaryIsFor(std::uint64_t id) const;
    // The primary selection holds insertion `id`'s write `write` now. `userItems`: what it held
    // before (nothing: not read in time, or saved earlier).
    void primaryTaken(std::uint64_t id, SavedItems userItems, std::uint64_t write,
                      std::int64_t characters, double delay);

    // Insertion `id`'s paste did not give the target the text: its restore is dropped, the text
    // stays where the user can paste it ("clipboard restore skipped reason=<reason>").
    void drop(std::uint64_t id, const char* reason);
    // Insertion `id`'s restore comes `delay` seconds from now: its read cannot be seen.
    void scheduleTimed(std::uint64_t id, double delay);
    // Insertion `id`'s target is done with the text: its restore runs now.
    void restoreNowFor(std::uint64_t id);
    // Runs the waiting restore; `now` (the inserter is going): written at once, with no later
    // answer to wait for.
    void restore(bool now = false);

    // Whether nothing waits for a delay, a read or a write's answer.
    [[nodiscard]] bool idle() const {
        return m_writesInFlight == 0 && !(m_pending && m_pending->timed);
    }
    [[nodiscard]] bool timedWaits() const { return m_pending && m_pending->timed; }

private:
    const PendingRestore* pendingFor(std::uint64_t id) const;
    PendingRestore* pendingFor(std::uint64_t id);
    // Writes the user's items back while `only` holds, once more when refused, and logs how it
    // went.
    void writeBack(ClipboardSelection selection, std::vector<ClipboardItem> items,
                   ClipboardWriteOptions only, std::int64_t characters, double delay, bool retried);
    // The clipboard is another program's since the paste: the user's clipboard goes back over
    // a copy of exactly the dictated text, else it is left.
    void restoreOverCopy(PendingRestore restore);
    void logDropped(std::int64_t characters);

    std::optional<PendingRestore> m_pending;
    int m_writesInFlight = 0;
    Clipboard& m_clipboard;
    Scheduler& m_mainQueue;
    const Clock& m_clock;
    std::function<void()> m_settled;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace tavren
