#pragma once

#include "core/appinfo.h"
#include "core/scheduler.h"
#include "platform/clipboard.h"

#include <cstdint>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavren {

class InsertionContextSource;
class KeySynthesizer;
class WindowSystem;

// Types a finished text into another application: puts it on the clipboard, brings the target
// to the front and, a moment later, posts the paste chord. A terminal with the focus also gets
// the text in the primary selection and the chord its family pastes with (terminalwindows.h):
// Shift+Insert in xterm and rxvt, Ctrl+Shift+V in the others. When asked, the user's clipboard
// (and a primary selection a terminal's paste took) is saved first and put back after a delay
// that grows with the text, each only while it still holds the inserted text: what the user
// copied or selected in the meantime is never overwritten. A paste that cannot be posted is
// never passed off as done: the text is left on the clipboard and the caller is told. Main
// thread; the paste and the restore run later on the main queue. A restore still waiting when
// the inserter goes (the process is ending) runs at once, so a quit never leaves the user's
// clipboard holding the dictated text instead of their own.
class TextInserter {
public:
    static constexpr double kPasteDelayWithTarget = 0.16;
    static constexpr double kPasteDelayWithoutTarget = 0.04;
    // How long an insertion waits to learn what stands before the insertion point.
    static constexpr double kContextTimeout = 0.3;

    // `windows` may be null (no display): nothing is activated, and the paste is the plain one.
    // `context` may be null: no leading space is ever added.
    TextInserter(Clipboard& clipboard, KeySynthesizer& keys, WindowSystem* windows,
                 Scheduler& mainQueue, InsertionContextSource* context = nullptr);
    ~TextInserter();
    TextInserter(const TextInserter&) = delete;
    TextInserter& operator=(const TextInserter&) = delete;

    // Runs on the main thread when the paste chord could not be posted.
    using PasteFailed = std::function<void()>;

    // A target counts when it is another running application (it has a process or a window).
    // When the paste chord cannot be posted, the text stays on the clipboard for the user to
    // paste (the restore is skipped) and `onPasteFailed` runs. With `addSpacing`, the text
    // before the insertion point is read first (for at most kContextTimeout) and a space is put
    // in front when the text would otherwise run into the word there (dictationspacing.h);
    // when it cannot be read, the text goes in as it is.
    void insert(const std::string& text, const std::optional<AppInfo>& target,
                bool restoreClipboard, PasteFailed onPasteFailed = {}, bool addSpacing = false);

    // Seconds from the call to the restore, for a text of `characters` characters.
    static double restoreDelay(std::int64_t characters, bool withTarget);

    // Puts the user's clipboard back now when a restore is still waiting and the clipboard still
    // holds the inserted text; nothing otherwise.
    void restorePendingClipboard();

private:
    void insertNow(const std::string& text, const std::optional<AppInfo>& target,
                   bool restoreClipboard, PasteFailed onPasteFailed);
    // The process whose focused element receives the paste: the target's, else the focused
    // window's.
    std::optional<std::int64_t> receivingProcess(const std::optional<AppInfo>& target);
    // False when the chord could not be posted.
    bool paste(const std::string& text, std::int64_t characters, std::uint64_t restoreId);
    // Makes the text the primary selection, saving the user's for the restore; false when the
    // selection refused it.
    bool offerAsPrimarySelection(const std::string& text, std::int64_t characters,
                                 std::uint64_t restoreId);

    struct SavedSelection {
        std::vector<ClipboardItem> items; // the user's
        std::string text;                 // what the inserter put there
    };
    struct PendingRestore {
        std::uint64_t id = 0;
        std::vector<ClipboardItem> saved;
        std::string text; // what the inserter put on the clipboard
        // The primary selection, once a terminal's paste has taken it.
        std::optional<SavedSelection> primary;
        std::int64_t characters = 0;
        double delay = 0;
    };
    bool clipboardStillHolds(const std::string& text);
    void logRestoreDropped(const PendingRestore& restore);

    std::optional<PendingRestore> m_pendingRestore;
    std::uint64_t m_nextRestoreId = 0;

    Clipboard& m_clipboard;
    KeySynthesizer& m_keys;
    WindowSystem* m_windows;
    Scheduler& m_mainQueue;
    InsertionContextSource* m_context;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace tavren
