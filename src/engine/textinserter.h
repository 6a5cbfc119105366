#pragma once

#include "core/appinfo.h"
#include "core/scheduler.h"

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
// that grows with the text. Main thread; the paste and the restore run later on the main queue.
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

    // A target counts when it is another running application (it has a process).
    void insert(const std::string& text, const std::optional<AppInfo>& target,
                bool restoreClipboard);

    // Seconds from the call to the restore, for a text of `characters` characters.
    static double restoreDelay(std::int64_t characters, bool withTarget);

private:
    void paste(std::int64_t characters);

    Clipboard& m_clipboard;
    KeySynthesizer& m_keys;
    WindowSystem* m_windows;
    Scheduler& m_mainQueue;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace tavren
