#include "engine/desktop/selectedtextreader.h"

#include "core/diagnosticlog.h"
#include "core/error.h"
#include "core/text.h"
#include "engine/desktop/windowprograms.h"
#include "platform/clipboard.h"
#include "platform/keysynthesizer.h"
#include "platform/selectedtextsource.h"
#include "platform/windowsystem.h"

#include <algorithm>

namespace tavren {
namespace {

const Logger& selectedTextLog() {
    static const Logger logger("SelectedText");
    return logger;
}

bool isBlank(const std::string& text) {
    return trimmed(text).empty();
}

// The plain text among a selection's formats, as UTF-8 where it says so.
std::optional<std::string> textOf(const std::optional<std::vector<ClipboardItem>>& items) {
    if (!items)
        return std::nullopt;
    for (const char* type : {"text/plain;charset=utf-8", "text/plain"}) {
        for (const auto& item : *items) {
            for (const auto& entry : item.entries) {
                if (entry.type == type)
                    return entry.data;
            }
        }
    }
    return std::nullopt;
}

} // namespace

struct SelectedTextReader::Read {
    AppInfo target;
    Completion completion;
    std::vector<ClipboardItem> saved;
    // The clipboard's change count just before the copy chord, and, once a new owner has come,
    // the count the copy was read at (the latest read's).
    std::uint64_t chordCount = 0;
    std::optional<std::uint64_t> copyCount;
    double deadline = 0;  // for the copy to come (uptime)
    double readUntil = 0; // for the copy's read (uptime)
};

SelectedTextReader::SelectedTextReader(SelectedTextSource& accessibility, Clipboard& clipboard,
                                       KeySynthesizer& keys, WindowSystem* windows,
                                       Scheduler& mainQueue, Clock& clock,
                                       TargetLookup targetLookup)
    : m_accessibility(accessibility), m_clipboard(clipboard), m_keys(keys), m_windows(windows),
      m_mainQueue(mainQueue), m_clock(clock), m_targetLookup(std::move(targetLookup)) {}

SelectedTextReader::~SelectedTextReader() {
    // The process is ending while the copy is under way: no later answer comes. The clipboard
    // has not changed yet (the user's items are still there), or its new owner is the copy,
    // whose owner change has given this process a current time to take it back with. An empty
    // clipboard of the user's is not emptied again: that would ask the copy's owner first.
    if (!m_copying)
        return;
    const Read& read = *m_copying;
    const std::uint64_t count = m_clipboard.changeCount();
    if (count == read.chordCount || (read.copyCount && count != *read.copyCount))
        return;
    if (!read.saved.empty())
        m_clipboard.writeItems(read.saved);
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

bool SelectedTextReader::targetOwnsPrimarySelection(const AppInfo& target) {
    return m_windows && target.window != 0 && m_windows->ownsPrimarySelection(target.window);
}

void SelectedTextReader::fallback(std::shared_ptr<Read> read, bool targetHasSelection) {
    // X11 programs own the primary selection while text is selected in them: reading it needs
    // no keys. It is whatever was selected last, anywhere: it counts only while the target's
    // own program owns it, before and after the read.
    if (!targetOwnsPrimarySelection(read->target)) {
        fallbackWithoutPrimary(std::move(read), targetHasSelection);
        return;
    }
    std::weak_ptr<int> alive = m_alive;
    m_clipboard.readPrimarySelectionItemsLater(
        kPrimarySelectionDeadline, [this, alive, read, targetHasSelection](ClipboardRead primary) {
            if (alive.expired())
                return;
            auto text = textOf(primary.items);
            if (text && !isBlank(*text) && targetOwnsPrimarySelection(read->target)) {
                fallbackDone(read, std::move(text));
                return;
            }
            fallbackWithoutPrimary(read, targetHasSelection);
        });
}

void SelectedTextReader::fallbackWithoutPrimary(std::shared_ptr<Read> read,
                                                bool targetHasSelection) {
    // A copy chord is posted only where it cannot mean anything else: the target reported a
    // selection, and it is no terminal (where Ctrl+C interrupts the running program).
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
        // Not emptied first: a clipboard manager refills an empty clipboard within milliseconds,
        // and its refill (the user's old clipboard, as like as not) would pass for the copy.
        read->chordCount = m_clipboard.changeCount();
        // Without synthetic input the clipboard cannot change; the wait then simply runs out,
        // as it does for an application that copies nothing.
        (void)m_keys.post(KeyChord::copy);
        read->deadline = m_clock.uptime() + kCopyWait;
        waitForCopy(read);
    });
}

void SelectedTextReader::waitForCopy(std::shared_ptr<Read> read) {
    std::weak_ptr<int> alive = m_alive;
    const double wait = std::clamp(read->deadline - m_clock.uptime(), 0.0, kCopyPollInterval);
    m_mainQueue.postAfter(wait, [this, alive, read] {
        if (alive.expired())
            return;
        // Every new owner counts, the target's own included: a program that owned the
        // clipboard already takes it again when it copies.
        if (m_clipboard.changeCount() != read->chordCount) {
            read->readUntil = m_clock.uptime() + kCopyReadDeadline;
            readCopy(read);
            return;
        }
        if (m_clock.uptime() >= read->deadline) {
            finishCopy(read, std::nullopt);
            return;
        }
        waitForCopy(read);
    });
}

void SelectedTextReader::readCopy(std::shared_ptr<Read> read) {
    read->copyCount = m_clipboard.changeCount();
    std::weak_ptr<int> alive = m_alive;
    const double deadline = std::max(read->readUntil - m_clock.uptime(), 0.0);
    m_clipboard.readItemsLater(deadline, [this, alive, read](ClipboardRead copy) {
        if (alive.expired())
            return;
        // A newer owner came while it was read (a clipboard manager taking the copy over, say):
        // what the clipboard holds now is the copy's latest owner, read while time remains.
        // Without the time the copy is not known: neither read nor put back.
        if (m_clipboard.changeCount() != copy.changeCount) {
            if (m_clock.uptime() < read->readUntil)
                readCopy(read);
            else
                finishCopy(read, std::nullopt);
            return;
        }
        auto text = textOf(copy.items);
        if (text && isBlank(*text))
            text.reset();
        finishCopy(read, std::move(text));
    });
}

void SelectedTextReader::restoreClipboard(Read& read, std::function<void()> then) {
    std::vector<ClipboardItem> saved = std::move(read.saved);
    read.saved.clear();
    const std::uint64_t count = m_clipboard.changeCount();
    // No copy came: the user's items are still there.
    if (count == read.chordCount) {
        then();
        return;
    }
    // Anything newer than the copy was copied by the user meanwhile: theirs is the newest.
    if (!read.copyCount || count != *read.copyCount) {
        selectedTextLog().info("clipboard restore skipped reason=changedSinceCopy");
        then();
        return;
    }
    // An empty list leaves the clipboard empty again, as it was.
    writeBack(std::move(saved), count, std::move(then));
}

void SelectedTextReader::writeBack(std::vector<ClipboardItem> items, std::uint64_t atChange,
                                   std::function<void()> then) {
    std::weak_ptr<int> alive = m_alive;
    m_clipboard.writeItemsLater(
        ClipboardSelection::clipboard, std::move(items), {false, 0, atChange},
        [alive, then = std::move(then)](ClipboardWriteResult result) {
            if (alive.expired())
                return;
            switch (result.status) {
            case ClipboardWriteResult::Status::written:
                break;
            case ClipboardWriteResult::Status::replaced:
                // Taken by another client between the decision and the write.
                selectedTextLog().info("clipboard restore skipped reason=changedSinceCopy");
                break;
            case ClipboardWriteResult::Status::refused:
                // Made with a current time, a write is refused only when another client has
                // taken the clipboard since: that is not tried again. Told, as the user's
                // items did not come back.
                selectedTextLog().error("clipboard restore failed reason=refused");
                break;
            }
            then();
        });
}

void SelectedTextReader::finishCopy(std::shared_ptr<Read> read, std::optional<std::string> text) {
    if (m_copying == read)
        m_copying.reset();
    // Answered once the user's clipboard is back: what follows (a paste of the result, which
    // saves the user's clipboard first) finds it there.
    restoreClipboard(*read, [this, read, text = std::move(text)]() mutable {
        if (text)
            succeed(read, std::move(*text), "clipboard_fallback");
        else
            miss(read);
    });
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
