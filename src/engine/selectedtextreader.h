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
// It asks the accessibility bus first (bounded: a hung application cannot hold us up), then
// falls back to copying: Ctrl+C, a short wait for the clipboard to change, and the user's
// clipboard put back. In a terminal, where Ctrl+C would interrupt the running program, the
// fallback reads the primary selection instead. Main thread; the answer comes asynchronously.
class SelectedTextReader {
public:
    static constexpr double kAccessibilityTimeout = 0.5;
    static constexpr double kCopyWait = 0.28;
    static constexpr double kCopyPollInterval = 0.015;

    using TargetLookup = std::function<AppInfo(const std::optional<std::string>& excluding)>;
    using Completion = std::function<void(std::optional<SelectedTextInput>)>;

    // `windows` may be null (no display): then no target is recognised as a terminal.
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
    void fallback(std::shared_ptr<Read> read);
    void copyFallback(std::shared_ptr<Read> read);
    void pollCopy(std::shared_ptr<Read> read);
    void finishCopy(std::shared_ptr<Read> read, std::optional<std::string> text);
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
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace tavren
