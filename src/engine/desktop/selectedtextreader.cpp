#include "engine/desktop/selectedtextreader.h"

#include "core/diagnosticlog.h"
#include "core/error.h"
#include "core/text.h"
#include "engine/desktop/terminalwindows.h"
#include "platform/clipboard.h"
#include "platform/keysynthesizer.h"
#include "platform/selectedtextsource.h"
#include "platform/windowsystem.h"

namespace tavren {
namespace {

const Logger& selectedTextLog() {
    static const Logger logger("SelectedText");
    return logger;
}

bool isBlank(const std::string& text) {
    return trimmed(text).empty();
}

} // namespace

struct SelectedTextReader::Read {
    AppInfo target;
    Completion completion;
    std::vector<ClipboardItem> saved;
    // The target's copy as read from the clipboard; with it or with nothing there (as the chord
    // left it), the clipboard is still the reader's to put back.
    std::optional<std::string> copied;
    std::uint64_t changeCount = 0;
    double deadline = 0;
};

SelectedTextReader::SelectedTextReader(SelectedTextSource& accessibility, Clipboard& clipboard,
                                       KeySynthesizer& keys, WindowSystem* windows,
                                       Scheduler& mainQueue, Clock& clock,
                                       TargetLookup targetLookup)
    : m_accessibility(accessibility), m_clipboard(clipboard), m_keys(keys), m_windows(windows),
      m_mainQueue(mainQueue), m_clock(clock), m_targetLookup(std::move(targetLookup)) {}

SelectedTextReader::~SelectedTextReader() {
    // A copy still waited for when the reader goes (the process is ending) would leave the
    // clipboard cleared, or holding the target's copy, instead of the user's own items.
    if (m_copying)
        restoreClipboard(*m_copying);
}

void SelectedTextReader::readFocusedSelection(const std::optional<std::string>& excluding,
                                              Completion completion) {
    auto read = std::make_shared<Read>();
    read->target = m_targetLookup ? m_targetLookup(excluding) : AppInfo::placeholder();
    read->completion = std::move(completion);

    std::weak_ptr<int> alive = m_alive;
    m_accessibility.readFocusedSelection(
        read->target.pid, kAccessibilityTimeout,
        [this, alive, read](Result<FocusedSelection> result) {
            if (alive.expired())
                return;
            if (!result) {
                selectedTextLog().info(
                    "selected text read continuing reason=accessibility_unavailable");
                fallback(read, false);
                return;
            }
            const auto& candidates = result->candidates;
            for (const auto& candidate : candidates) {
                for (const auto& text : candidate.selectedTexts) {
                    if (!isBlank(text)) {
                        succeed(read, text, "accessibility");
                        return;
                    }
                }
            }
            bool rangeWithoutText = false;
            for (const auto& candidate : candidates)
                rangeWithoutText = rangeWithoutText || candidate.hasNonEmptySelectionRange;
            selectedTextLog().info(
                concat("selected text read continuing reason=",
                       rangeWithoutText ? "range_detected_without_text" : "accessibility_no_text",
                       " candidates=", static_cast<long long>(candidates.size())));
            // The target answered and has nothing selected: copying could only find stale text
            // or, where Ctrl+C means something else, disturb the program.
            if (rangeWithoutText)
                fallback(read, true);
            else
                fallbackDone(read, std::nullopt);
        });
}

bool SelectedTextReader::targetIsTerminal(const AppInfo& target) {
    if (!m_windows || target.window == 0)
        return false;
    auto info = m_windows->windowInfo(target.window);
    return info && isTerminalWindowClass(info->wmClassInstance, info->wmClassClass);
}

std::optional<std::string> SelectedTextReader::targetPrimarySelection(const AppInfo& target) {
    // The primary selection is whatever was selected last, anywhere: it counts only while the
    // target's own program owns it, checked on both sides of the read.
    if (!m_windows || target.window == 0 || !m_windows->ownsPrimarySelection(target.window))
        return std::nullopt;
    auto text = m_clipboard.primarySelectionString();
    if (!text || isBlank(*text) || !m_windows->ownsPrimarySelection(target.window))
        return std::nullopt;
    return text;
}

void SelectedTextReader::fallback(std::shared_ptr<Read> read, bool targetHasSelection) {
    // X11 programs own the primary selection while text is selected in them: reading it needs
    // no keys. A copy chord is posted only where it cannot mean anything else: the target
    // reported a selection, and it is no terminal (where Ctrl+C interrupts the running program).
    if (auto primary = targetPrimarySelection(read->target)) {
        fallbackDone(read, std::move(primary));
        return;
    }
    if (targetHasSelection && read->target.window != 0 && !targetIsTerminal(read->target)) {
        copyFallback(std::move(read));
        return;
    }
    fallbackDone(read, std::nullopt);
}

void SelectedTextReader::fallbackDone(std::shared_ptr<Read> read, std::optional<std::string> text) {
    std::weak_ptr<int> alive = m_alive;
    m_mainQueue.post([this, alive, read, text = std::move(text)]() mutable {
        if (alive.expired())
            return;
        if (text)
            succeed(read, std::move(*text), "clipboard_fallback");
        else
            miss(read);
    });
}

void SelectedTextReader::copyFallback(std::shared_ptr<Read> read) {
    // Read off the main thread: a busy owner must not freeze the HUD while the user waits.
    std::weak_ptr<int> alive = m_alive;
    m_clipboard.readItemsLater(kClipboardSaveDeadline, [this, alive, read](ClipboardRead saved) {
        if (alive.expired())
            return;
        // A clipboard that cannot be read could not be put back after the copy: it is not
        // taken.
        if (!saved.items) {
            selectedTextLog().info("selected text copy skipped reason=clipboard_unreadable");
            fallbackDone(read, std::nullopt);
            return;
        }
        // Copied by the user while it was read: what was read is older, and putting it back
        // after our copy would lose their newer one.
        if (saved.changeCount != m_clipboard.changeCount()) {
            selectedTextLog().info("selected text copy skipped reason=clipboard_changed");
            fallbackDone(read, std::nullopt);
            return;
        }
        m_copying = read;
        read->saved = std::move(*saved.items);
        m_clipboard.clear();
        read->changeCount = m_clipboard.changeCount();
        // Without synthetic input the clipboard cannot change; the wait then simply runs out,
        // as it does for an application that copies nothing.
        (void)m_keys.post(KeyChord::copy);
        read->deadline = m_clock.uptime() + kCopyWait;
        pollCopy(read);
    });
}

void SelectedTextReader::pollCopy(std::shared_ptr<Read> read) {
    std::weak_ptr<int> alive = m_alive;
    const double wait = std::min(kCopyPollInterval, read->deadline - m_clock.uptime());
    m_mainQueue.postAfter(wait, [this, alive, read] {
        if (alive.expired())
            return;
        if (m_clipboard.changeCount() != read->changeCount) {
            read->changeCount = m_clipboard.changeCount();
            // A change that leaves no text at all is not the copy: on X11 our own clearing
            // comes back as a change of owner. Keep waiting for the copy.
            if (auto text = m_clipboard.string()) {
                read->copied = text;
                if (isBlank(*text))
                    text.reset();
                finishCopy(read, std::move(text));
                return;
            }
        }
        if (m_clock.uptime() >= read->deadline) {
            finishCopy(read, std::nullopt);
            return;
        }
        pollCopy(read);
    });
}

void SelectedTextReader::restoreClipboard(Read& read) {
    // Anything else there was copied by the user while we waited: theirs is the newer.
    // A clipboard that cannot be read is not known to be ours: its owner may be a program
    // still answering slowly with something copied since.
    const auto now = m_clipboard.readItems(Clipboard::kOwnerTimeout);
    const bool stillOurs =
        now && ((read.copied && m_clipboard.string() == read.copied) || now->empty());
    if (!stillOurs) {
        selectedTextLog().info("clipboard restore skipped reason=changedSinceCopy");
        read.saved.clear();
        return;
    }
    m_clipboard.clear();
    if (!read.saved.empty())
        m_clipboard.writeItems(read.saved);
    read.saved.clear();
}

void SelectedTextReader::finishCopy(std::shared_ptr<Read> read, std::optional<std::string> text) {
    if (m_copying == read)
        m_copying.reset();
    restoreClipboard(*read);
    if (text)
        succeed(read, std::move(*text), "clipboard_fallback");
    else
        miss(read);
}

void SelectedTextReader::succeed(std::shared_ptr<Read> read, std::string text, const char* source) {
    const auto line = concat("selected text read succeeded source=", source,
                             " chars=", characterCount(text), " target=", read->target.name);
    selectedTextLog().info(line);
    DiagnosticLog::ai().notice(line);
    if (read->completion)
        read->completion(SelectedTextInput{std::move(text), read->target});
}

void SelectedTextReader::miss(std::shared_ptr<Read> read) {
    selectedTextLog().info("selected text read skipped reason=clipboard_fallback_empty");
    DiagnosticLog::ai().notice(concat(
        "selected text read skipped reason=clipboard_fallback_empty target=", read->target.name));
    if (read->completion)
        read->completion(std::nullopt);
}

} // namespace tavren
