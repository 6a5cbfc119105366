#pragma once

#include "core/appinfo.h"
#include "core/clock.h"
#include "core/scheduler.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavren {

class KeySynthesizer;
class Clipboard;
class SelectedTextSource;
class WindowSystem;

// The focused application's selection and the application it came from.
struct SelectedTextInput {
    std::string text; // exactly as read, surrounding white space included
    AppInfo targetApp;

    bool operator==(const SelectedTextInput&) const = default;
};

// Answers "does the user have text selected, and where?" before a translate or style action.
// Only the target's own selection counts. It asks the target through the accessibility bus first
// (bounded: a hung application cannot hold us up); a target that answers with no selection has
// none. Otherwise it reads the primary selection when the target's program owns it. Ctrl+C (with
// a short wait for the clipboard to change and the user's clipboard put back) is posted only to
// a target that reported a selection whose text it could not give and that is no terminal: in
// any other window Ctrl+C may interrupt a program. The user's clipboard is put back only while
// it holds nothing or the target's copy: something copied meanwhile is kept, and so is a
// clipboard that cannot be read; a user's clipboard that cannot be read before the copy is not
// risked on one. Main thread; the
// answer comes asynchronously. A reader destroyed while it waits for a copy puts the user's
// clipboard back at once.
class SelectedTextReader {
public:
    static constexpr double kAccessibilityTimeout = 0.5;
    static constexpr double kCopyWait = 0.28;
    // The whole read of the user's clipboard before a copy, made off the main thread.
    static constexpr double kClipboardSaveDeadline = 1.0;
    static constexpr double kCopyPollInterval = 0.015;

    using TargetLookup = std::function<AppInfo(const std::optional<std::string>& excluding)>;
    using Completion = std::function<void(std::optional<SelectedTextInput>)>;

    // `windows` may be null (no display): then no primary selection is the target's and no
    // target is recognised as a terminal.
    SelectedTextReader(SelectedTextSource& accessibility, Clipboard& clipboard,
                       KeySynthesizer& keys, WindowSystem* windows, Scheduler& mainQueue,
                       Clock& clock, TargetLookup targetLookup);
    ~SelectedTextReader();
    SelectedTextReader(const SelectedTextReader&) = delete;
    SelectedTextReader& operator=(const SelectedTextReader&) = delete;

    // `completion` runs once on the main thread, never inside this call: the non-blank
    // selection with its target, or nothing.
    void readFocusedSelection(const std::optional<std::string>& excluding, Completion completion);

private:
    struct Read;
    void fallback(std::shared_ptr<Read> read, bool targetHasSelection);
    void fallbackDone(std::shared_ptr<Read> read, std::optional<std::string> text);
    std::optional<std::string> targetPrimarySelection(const AppInfo& target);
    void copyFallback(std::shared_ptr<Read> read);
    void pollCopy(std::shared_ptr<Read> read);
    void finishCopy(std::shared_ptr<Read> read, std::optional<std::string> text);
    // Puts back the clipboard items saved before the copy chord, unless another copy replaced
    // what the chord left there.
    void restoreClipboard(Read& read);
    void succeed(std::shared_ptr<Read> read, std::string text, const char* source);
    void miss(std::shared_ptr<Read> read);
    bool targetIsTerminal(const AppInfo& target);

    SelectedTextSource& m_accessibility;
    Clipboard& m_clipboard;
    KeySynthesizer& m_keys;
    WindowSystem* m_windows;
    Scheduler& m_mainQueue;
    Clock& m_clock;
    TargetLookup m_targetLookup;
    // The read whose copy chord is posted and whose saved clipboard is not yet put back.
    std::shared_ptr<Read> m_copying;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace tavren
