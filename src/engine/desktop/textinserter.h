#pragma once

#include "core/appinfo.h"
#include "core/scheduler.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavren {

class KeySynthesizer;
class Clipboard;
class WindowSystem;

// Types a finished text into another application: puts it on the clipboard, brings the target
// to the front and, a moment later, posts the paste chord (Ctrl+V; Ctrl+Shift+V when a terminal
// has the focus). When asked, the user's clipboard is saved first and put back after a delay
// that grows with the text. A paste that cannot be posted is never passed off as done: the text
// is left on the clipboard and the caller is told. Main thread; the paste and the restore run
// later on the main queue.
class TextInserter {
public:
    static constexpr double kPasteDelayWithTarget = 0.16;
    static constexpr double kPasteDelayWithoutTarget = 0.04;

    // `windows` may be null (no display): nothing is activated, and the paste is the plain one.
    TextInserter(Clipboard& clipboard, KeySynthesizer& keys, WindowSystem* windows,
                 Scheduler& mainQueue);
    ~TextInserter();
    TextInserter(const TextInserter&) = delete;
    TextInserter& operator=(const TextInserter&) = delete;

    // Runs on the main thread when the paste chord could not be posted.
    using PasteFailed = std::function<void()>;

    // A target counts when it is another running application (it has a process). When the paste
    // chord cannot be posted, the text stays on the clipboard for the user to paste (the restore
    // is skipped) and `onPasteFailed` runs.
    void insert(const std::string& text, const std::optional<AppInfo>& target,
                bool restoreClipboard, PasteFailed onPasteFailed = {});

    // Seconds from the call to the restore, for a text of `characters` characters.
    static double restoreDelay(std::int64_t characters, bool withTarget);

private:
    // False when the chord could not be posted.
    bool paste(std::int64_t characters);

    Clipboard& m_clipboard;
    KeySynthesizer& m_keys;
    WindowSystem* m_windows;
    Scheduler& m_mainQueue;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace tavren
