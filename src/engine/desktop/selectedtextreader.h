#pragma once

#include "core/appinfo.h"
#include "core/clock.h"
#include "core/scheduler.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavren {

class KeySynthesizer;
class Clipboard;
struct ClipboardItem;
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
// none. Otherwise it reads the primary selection when the target's program owns it (before and
// after the read). Ctrl+C is posted only to a target that reported a selection whose text it
// could not give and that is no terminal: in any other window Ctrl+C may interrupt a program.
// The user's clipboard is saved first, and a clipboard that cannot be read is not risked on a
// copy. The clipboard is not emptied for the copy (a clipboard manager refills an empty
// clipboard at once, and its refill would pass for the copy): the copy is the clipboard's first
// new owner after the chord. The user's items go back only while that copy is still there, told
// by the clipboard's change count, never by its text: a copy made after it is the user's and
// stays; a clipboard nobody changed needs nothing back. Every read of another program's
// selection runs off the main thread under a deadline, so a busy or stopped owner holds up
// nothing but this answer. Main thread; the answer comes asynchronously, after the user's
// clipboard is back. A reader destroyed while the copy is under way puts the user's clipboard
// back at once when the copy has come (and the user's clipboard held something); a copy the
// target makes after that stays.
class SelectedTextReader {
public:
    static constexpr double kAccessibilityTimeout = 0.5;
    // How long after the chord the copy may take to reach the clipboard.
    static constexpr double kCopyWait = 0.28;
    // The whole read of the user's clipboard before a copy, made off the main thread.
    static constexpr double kClipboardSaveDeadline = 1.0;
    // The whole read of the copy, off the main thread, from when it reached the clipboard.
    static constexpr double kCopyReadDeadline = 1.0;
    // The whole read of the target's primary selection, off the main thread.
    static constexpr double kPrimarySelectionDeadline = 1.0;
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
    // After the primary selection (or without it): the copy chord where it is safe, else none.
    void fallbackWithoutPrimary(std::shared_ptr<Read> read, bool targetHasSelection);
    void fallbackDone(std::shared_ptr<Read> read, std::optional<std::string> text);
    bool targetOwnsPrimarySelection(const AppInfo& target);
    void copyFallback(std::shared_ptr<Read> read);
    // Waits for the clipboard's first new owner after the chord, up to kCopyWait.
    void waitForCopy(std::shared_ptr<Read> read);
    // Reads the copy off the main thread; again when a newer owner came meanwhile.
    void readCopy(std::shared_ptr<Read> read);
    void finishCopy(std::shared_ptr<Read> read, std::optional<std::string> text);
    // Puts back the clipboard items saved before the copy chord while the copy the reader saw
    // is still there; a clipboard nobody changed is left as it is. `then` runs once that is
    // settled (at once when nothing is written).
    void restoreClipboard(Read& read, std::function<void()> then);
    void writeBack(std::vector<ClipboardItem> items, std::uint64_t atChange,
                   std::function<void()> then);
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
