#include "engine/desktop/textinserter.h"

#include "core/diagnosticlog.h"
#include "core/text.h"
#include "engine/desktop/terminalwindows.h"
#include "platform/clipboard.h"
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
                           Scheduler& mainQueue)
    : m_clipboard(clipboard), m_keys(keys), m_windows(windows), m_mainQueue(mainQueue) {}

TextInserter::~TextInserter() = default;

double TextInserter::restoreDelay(std::int64_t characters, bool withTarget) {
    const double pasteDelay = withTarget ? kPasteDelayWithTarget : kPasteDelayWithoutTarget;
    return pasteDelay + std::clamp(static_cast<double>(characters) / 4500.0 + 0.7, 1.2, 5.0);
}

void TextInserter::insert(const std::string& text, const std::optional<AppInfo>& target,
                          bool restoreClipboard, PasteFailed onPasteFailed) {
    const std::int64_t characters = characterCount(text);
    std::vector<ClipboardItem> saved;
    if (restoreClipboard)
        saved = m_clipboard.items();

    m_clipboard.clear();
    if (!m_clipboard.setString(text)) {
        inserterLog().error(concat("pasteboard set string failed chars=", characters));
        // The clipboard was already cleared: give the user's items back rather than lose them.
        if (!saved.empty())
            m_clipboard.writeItems(saved);
        return;
    }

    const bool withTarget = target.has_value() && target->pid.has_value();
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
    auto pasteFailed = std::make_shared<bool>(false);
    m_mainQueue.postAfter(pasteDelay, [this, alive, characters, pasteFailed,
                                       onPasteFailed = std::move(onPasteFailed)] {
        if (alive.expired() || paste(characters))
            return;
        *pasteFailed = true;
        if (onPasteFailed)
            onPasteFailed();
    });

    if (!restoreClipboard)
        return;
    const double delay = restoreDelay(characters, withTarget);
    m_mainQueue.postAfter(
        delay, [this, alive, characters, delay, pasteFailed, saved = std::move(saved)] {
            if (alive.expired())
                return;
            // The text never reached the target: the clipboard is the only place the user has it.
            if (*pasteFailed) {
                inserterLog().notice(
                    concat("clipboard restore skipped reason=pasteFailed chars=", characters));
                return;
            }
            m_clipboard.clear();
            if (!saved.empty())
                m_clipboard.writeItems(saved);
            inserterLog().notice(concat("clipboard restored chars=", characters,
                                        " delayMs=", wholeMilliseconds(delay),
                                        " previousItems=", static_cast<long long>(saved.size())));
        });
}

bool TextInserter::paste(std::int64_t characters) {
    // The paste lands wherever the focus is now; a terminal there needs its own chord.
    KeyChord chord = KeyChord::paste;
    if (m_windows) {
        if (auto active = m_windows->activeWindow()) {
            if (auto info = m_windows->windowInfo(*active);
                info && isTerminalWindowClass(info->wmClassInstance, info->wmClassClass))
                chord = KeyChord::terminalPaste;
        }
    }
    if (auto status = m_keys.post(chord); !status) {
        // Reported, not hidden: the text is on the clipboard for the user to paste by hand.
        inserterLog().error(
            concat("paste shortcut failed chars=", characters, " reason=", status.error().code));
        return false;
    }
    inserterLog().notice(concat("paste shortcut posted chars=", characters));
    return true;
}

} // namespace tavren
