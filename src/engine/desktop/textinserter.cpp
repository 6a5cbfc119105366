#include "engine/desktop/textinserter.h"

#include "core/diagnosticlog.h"
#include "core/text.h"
#include "engine/desktop/dictationspacing.h"
#include "engine/desktop/terminalwindows.h"
#include "platform/clipboard.h"
#include "platform/insertioncontextsource.h"
#include "platform/keysynthesizer.h"
#include "platform/windowsystem.h"

#include <algorithm>
#include <cmath>

namespace tavren {
namespace {

const Logger& inserterLog() {
    static const Logger logger("Diagnostics.TextInserter");
    return logger;
}

long long wholeMilliseconds(double seconds) {
    return std::llround(seconds * 1000.0);
}

} // namespace

TextInserter::TextInserter(Clipboard& clipboard, KeySynthesizer& keys, WindowSystem* windows,
                           Scheduler& mainQueue, InsertionContextSource* context)
    : m_clipboard(clipboard), m_keys(keys), m_windows(windows), m_mainQueue(mainQueue),
      m_context(context) {}

TextInserter::~TextInserter() {
    restorePendingClipboard();
}

double TextInserter::restoreDelay(std::int64_t characters, bool withTarget) {
    const double pasteDelay = withTarget ? kPasteDelayWithTarget : kPasteDelayWithoutTarget;
    return pasteDelay + std::clamp(static_cast<double>(characters) / 4500.0 + 0.7, 1.2, 5.0);
}

std::optional<std::int64_t> TextInserter::receivingProcess(const std::optional<AppInfo>& target) {
    if (target && target->pid)
        return target->pid;
    // No other application: the paste goes to the focused window, ours included.
    if (!m_windows)
        return std::nullopt;
    const auto active = m_windows->activeWindow();
    const auto info = active ? m_windows->windowInfo(*active) : std::nullopt;
    return info ? info->pid : std::nullopt;
}

void TextInserter::insert(const std::string& text, const std::optional<AppInfo>& target,
                          bool restoreClipboard, PasteFailed onPasteFailed, bool addSpacing) {
    const auto process = addSpacing && m_context ? receivingProcess(target) : std::nullopt;
    if (!process) {
        insertNow(text, target, restoreClipboard, std::move(onPasteFailed));
        return;
    }
    std::weak_ptr<int> alive = m_alive;
    m_context->readTextBeforeInsertionPoint(
        *process, kSpacingContextCharacters, kContextTimeout,
        [this, alive, text, target, restoreClipboard,
         onPasteFailed = std::move(onPasteFailed)](Result<std::string> before) mutable {
            if (alive.expired())
                return;
            const bool space = needsLeadingSpace(
                before.ok() ? std::optional<std::string>(*before) : std::nullopt, text);
            inserterLog().info(
                concat("leading space decided readable=", before.ok(), " added=", space));
            insertNow(space ? " " + text : text, target, restoreClipboard,
                      std::move(onPasteFailed));
        });
}

void TextInserter::insertNow(const std::string& text, const std::optional<AppInfo>& target,
                             bool restoreClipboard, PasteFailed onPasteFailed) {
    const std::int64_t characters = characterCount(text);
    std::vector<ClipboardItem> saved;
    bool savedEarlier = false;
    std::optional<SavedSelection> savedPrimary;
    if (m_pendingRestore) {
        // The same for a primary selection the previous paste took.
        if (restoreClipboard && m_pendingRestore->primary &&
            m_clipboard.primarySelectionString() == m_pendingRestore->primary->text)
            savedPrimary = std::move(m_pendingRestore->primary);
        if (clipboardStillHolds(m_pendingRestore->text)) {
            // The clipboard holds the previous text, not the user's items: those are still saved.
            if (restoreClipboard)
                saved = std::move(m_pendingRestore->saved);
            savedEarlier = true;
        } else {
            logRestoreDropped(*m_pendingRestore);
        }
        m_pendingRestore.reset();
    }
    if (restoreClipboard && !savedEarlier)
        saved = m_clipboard.items();

    m_clipboard.clear();
    if (!m_clipboard.setString(text)) {
        inserterLog().error(concat("pasteboard set string failed chars=", characters));
        // The clipboard was already cleared: give the user's items back rather than lose them.
        if (!saved.empty())
            m_clipboard.writeItems(saved);
        return;
    }

    // A window is target enough: many X clients never set _NET_WM_PID.
    const bool withTarget = target.has_value() && (target->pid.has_value() || target->window != 0);
    const double pasteDelay = withTarget ? kPasteDelayWithTarget : kPasteDelayWithoutTarget;
    if (withTarget && target->window != 0 && m_windows &&
        m_windows->windowInfo(target->window).has_value()) {
        if (auto status = m_windows->activate(target->window); !status)
            inserterLog().error(
                concat("target activation failed reason=", status.error().analyticsReason()));
    }

    inserterLog().notice(concat("paste scheduled chars=", characters, " restoreClipboard=",
                                restoreClipboard, " pasteDelayMs=", wholeMilliseconds(pasteDelay)));

    std::weak_ptr<int> alive = m_alive;
    const std::uint64_t restoreId = restoreClipboard ? ++m_nextRestoreId : 0;
    m_mainQueue.postAfter(pasteDelay, [this, alive, text, characters, restoreId,
                                       onPasteFailed = std::move(onPasteFailed)] {
        if (alive.expired() || paste(text, characters, restoreId))
            return;
        // The text never reached the target: the clipboard is the only place the user has it.
        if (restoreId != 0 && m_pendingRestore && m_pendingRestore->id == restoreId) {
            m_pendingRestore.reset();
            inserterLog().notice(
                concat("clipboard restore skipped reason=pasteFailed chars=", characters));
        }
        if (onPasteFailed)
            onPasteFailed();
    });

    if (!restoreClipboard)
        return;
    const double delay = restoreDelay(characters, withTarget);
    m_pendingRestore = PendingRestore{
        restoreId, std::move(saved), text, std::move(savedPrimary), characters, delay};
    m_mainQueue.postAfter(delay, [this, alive, restoreId] {
        if (!alive.expired() && m_pendingRestore && m_pendingRestore->id == restoreId)
            restorePendingClipboard();
    });
}

void TextInserter::restorePendingClipboard() {
    if (!m_pendingRestore)
        return;
    const PendingRestore restore = std::move(*m_pendingRestore);
    m_pendingRestore.reset();
    if (restore.primary) {
        // The same rule for the primary selection: a selection made since is the user's.
        if (m_clipboard.primarySelectionString() == restore.primary->text) {
            m_clipboard.writePrimarySelectionItems(restore.primary->items);
            inserterLog().notice(
                concat("primary selection restored chars=", restore.characters,
                       " previousItems=", static_cast<long long>(restore.primary->items.size())));
        } else {
            inserterLog().notice(
                concat("primary selection restore skipped reason=changedSinceInsertion chars=",
                       restore.characters));
        }
    }
    // Whatever was copied since the paste is the user's latest: it wins over the saved items.
    if (!clipboardStillHolds(restore.text)) {
        logRestoreDropped(restore);
        return;
    }
    m_clipboard.clear();
    if (!restore.saved.empty())
        m_clipboard.writeItems(restore.saved);
    inserterLog().notice(concat("clipboard restored chars=", restore.characters,
                                " delayMs=", wholeMilliseconds(restore.delay),
                                " previousItems=", static_cast<long long>(restore.saved.size())));
}

bool TextInserter::clipboardStillHolds(const std::string& text) {
    // Compared by content, not by owner: a clipboard manager may have taken our text over, and
    // a copy inside this process (a text field of ours) leaves us the owner of something else.
    return m_clipboard.string() == text;
}

void TextInserter::logRestoreDropped(const PendingRestore& restore) {
    inserterLog().notice(concat("clipboard restore skipped reason=changedSinceInsertion chars=",
                                restore.characters));
}

bool TextInserter::paste(const std::string& text, std::int64_t characters,
                         std::uint64_t restoreId) {
    // The paste lands wherever the focus is now; a terminal there needs its own chord.
    PasteChord kind = PasteChord::ordinary;
    if (m_windows) {
        if (auto active = m_windows->activeWindow()) {
            if (auto info = m_windows->windowInfo(*active))
                kind = pasteChordForWindowClass(info->wmClassInstance, info->wmClassClass);
        }
    }
    // Terminals get the text in the primary selection too: xterm and rxvt paste only that.
    if (kind != PasteChord::ordinary && !offerAsPrimarySelection(text, characters, restoreId) &&
        kind == PasteChord::primarySelection) {
        // Shift+Insert would paste whatever else is selected.
        inserterLog().error(
            concat("paste shortcut failed chars=", characters, " reason=primarySelectionRefused"));
        return false;
    }
    const KeyChord chord = kind == PasteChord::primarySelection ? KeyChord::primaryPaste
                           : kind == PasteChord::terminal       ? KeyChord::terminalPaste
                                                                : KeyChord::paste;
    if (auto status = m_keys.post(chord); !status) {
        // Reported, not hidden: the text is on the clipboard for the user to paste by hand.
        inserterLog().error(
            concat("paste shortcut failed chars=", characters, " reason=", status.error().code));
        return false;
    }
    inserterLog().notice(concat("paste shortcut posted chars=", characters));
    return true;
}

bool TextInserter::offerAsPrimarySelection(const std::string& text, std::int64_t characters,
                                           std::uint64_t restoreId) {
    PendingRestore* restore =
        restoreId != 0 && m_pendingRestore && m_pendingRestore->id == restoreId ? &*m_pendingRestore
                                                                                : nullptr;
    std::optional<SavedSelection> saved;
    if (restore && !restore->primary)
        saved = SavedSelection{m_clipboard.primarySelectionItems(), text};
    if (!m_clipboard.setPrimarySelectionString(text)) {
        inserterLog().error(concat("primary selection set string failed chars=", characters));
        return false;
    }
    if (restore) {
        if (restore->primary)
            restore->primary->text = text; // the user's selection is saved already
        else
            restore->primary = std::move(saved);
    }
    return true;
}

} // namespace tavren
