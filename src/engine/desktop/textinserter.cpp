#include "engine/desktop/textinserter.h"

#include "core/text.h"
#include "engine/desktop/dictationspacing.h"
#include "engine/desktop/inserterlog.h"
#include "engine/desktop/programidentity.h"
#include "engine/desktop/userinputcounter.h"
#include "platform/clipboard.h"
#include "platform/insertioncontextsource.h"
#include "platform/keysynthesizer.h"
#include "platform/windowsystem.h"

#include <algorithm>
#include <utility>

namespace tavren {

TextInserter::TextInserter(Clipboard& clipboard, KeySynthesizer& keys, WindowSystem* windows,
                           Scheduler& mainQueue, InsertionContextSource* context,
                           const UserInputCounter* userInput, const Clock& clock)
    : m_clipboard(clipboard), m_keys(keys), m_windows(windows), m_mainQueue(mainQueue),
      m_context(context), m_userInput(userInput), m_clock(clock), m_save(clipboard, mainQueue),
      m_restore(clipboard, mainQueue, clock, [this] { finishIfIdle(); }),
      m_servesClipboard([](std::int64_t reader, std::int64_t target) {
          return servesClipboardFor(reader, target);
      }) {
    std::weak_ptr<int> alive = m_alive;
    m_readsVisible = m_clipboard.observeReads([this, alive](const SelectionRead& read) {
        if (!alive.expired())
            selectionRead(read);
    });
}

TextInserter::~TextInserter() {
    m_clipboard.observeReads({});
    // A read still to come must find the dictation, never the user's old clipboard. Ours: written
    // at once, with no answer to wait for.
    if (m_watch && !m_watch->readByTarget())
        m_restore.drop(m_watchedJob->restoreId, "quitting");
    m_watch.reset();
    m_finishLimit.cancel();
    m_restore.restore(true);
    // Then a secret goes with the inserter, wherever it is still left.
    takeSecretsOff(true);
}

double TextInserter::restoreDelay(std::int64_t characters, bool withTarget) {
    const double pasteDelay = withTarget ? kPasteDelayWithTarget : kPasteDelayWithoutTarget;
    return pasteDelay + std::clamp(static_cast<double>(characters) / 4500.0 + 0.7, 1.2, 5.0);
}

double TextInserter::readLimit(std::int64_t characters) {
    return PasteReadWatch::readLimit(characters);
}

double TextInserter::readGrace(std::int64_t characters) {
    return PasteReadWatch::readGrace(characters);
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

std::optional<WindowId> TextInserter::receivingWindow(const std::optional<AppInfo>& target) {
    if (target && target->window != 0)
        return target->window;
    const auto active = m_windows ? m_windows->activeWindow() : std::nullopt;
    return active && *active != 0 ? active : std::nullopt;
}

std::optional<std::int64_t> TextInserter::processOf(WindowId window) {
    if (const auto process = m_clipboard.processOfWindow(window))
        return process;
    const auto info = m_windows ? m_windows->windowInfo(window) : std::nullopt;
    return info ? info->pid : std::nullopt;
}

std::optional<std::string> TextInserter::rememberedBefore(std::optional<WindowId> window) {
    // Any key or click since may have moved the cursor, typed or switched the window's content.
    if (!m_lastInsertion || !m_userInput || !window || *window != m_lastInsertion->window ||
        m_userInput->count() != m_lastInsertion->inputCount)
        return std::nullopt;
    // The same window id, but another program's window: the earlier one has gone.
    const auto process = processOf(*window);
    if (process && m_lastInsertion->process && process != m_lastInsertion->process)
        return std::nullopt;
    return m_lastInsertion->ending;
}

void TextInserter::prepare() {
    m_save.prepare();
}

void TextInserter::releaseDeferred() {
    if (m_deferredInsertions.empty())
        return;
    // They follow once the earlier text has been pasted, not onto the clipboard before it.
    for (auto& insertion : m_deferredInsertions)
        m_afterPastes.push_back(std::move(insertion));
    m_deferredInsertions.clear();
    if (m_pastesPending == 0)
        pasteSettled();
}

void TextInserter::pasteSettled() {
    if (m_pastesPending > 0)
        --m_pastesPending;
    if (m_pastesPending > 0 || m_afterPastes.empty()) {
        finishIfIdle();
        return;
    }
    // The target reads the clipboard after it has received the chord.
    std::weak_ptr<int> alive = m_alive;
    ++m_insertionsQueued;
    m_mainQueue.postAfter(kOwnWindowPoll, [this, alive, next = std::move(m_afterPastes)]() mutable {
        if (alive.expired())
            return;
        --m_insertionsQueued;
        for (auto& insertion : next)
            insertion();
        finishIfIdle();
    });
    m_afterPastes.clear();
}

void TextInserter::insert(const std::string& text, const std::optional<AppInfo>& target,
                          bool restoreClipboard, PasteDone onPasteDone, bool addSpacing,
                          FieldKnown onField, bool fieldHidesText) {
    const auto window = receivingWindow(target);
    const bool readField = addSpacing || onField;
    const auto process = readField && m_context ? receivingProcess(target) : std::nullopt;
    if (!process) {
        if (onField)
            onField(FieldReading::plain);
        insertSpaced(text, target, restoreClipboard, std::move(onPasteDone), PasteField{}, window,
                     addSpacing, fieldHidesText);
        return;
    }
    const WindowId targetWindow = target ? target->window : 0;
    std::weak_ptr<int> alive = m_alive;
    readContext(target, *process,
                [this, alive, text, target, restoreClipboard, window, addSpacing, targetWindow,
                 fieldHidesText, process = *process, onPasteDone = std::move(onPasteDone),
                 onField = std::move(onField)](Result<InsertionContext> context,
                                               bool focusedWhenAsked) mutable {
                    if (alive.expired())
                        return;
                    const FieldReadout readout = focusedWhenAsked
                                                     ? fieldReadout(context, targetWindow)
                                                     : FieldReadout(FieldReading::noAnswer);
                    if (onField)
                        onField(readout);
                    PasteField field;
                    if (context.ok())
                        field.context = *context;
                    field.unanswered =
                        !context.ok() && context.error().code == InsertionContextSource::kNoAnswer;
                    // No answer, or the focus elsewhere meanwhile: the field the paste goes into
                    // may be a password entry the user clicked into during the hold, or one turned
                    // hidden.
                    field.unknown = readout.reading == FieldReading::noAnswer;
                    field.process = process;
                    insertSpaced(text, target, restoreClipboard, std::move(onPasteDone), field,
                                 window, addSpacing, fieldHidesText);
                });
}

void TextInserter::readField(const std::optional<AppInfo>& target, FieldKnown known) {
    const auto process = m_context ? receivingProcess(target) : std::nullopt;
    if (!process) {
        known(FieldReading::plain);
        return;
    }
    const WindowId window = target ? target->window : 0;
    if (!windowHasFocus(window)) {
        inserterLog().info("field not read reason=targetWindowNotFocused");
        known(FieldReading::noAnswer);
        return;
    }
    std::weak_ptr<int> alive = m_alive;
    m_context->readFocusedElement(
        *process, kSpacingContextCharacters, kFieldTimeout,
        [this, alive, window, known = std::move(known)](FocusedElementReading reading) {
            if (alive.expired())
                return;
            const FieldReading told = fieldReading(reading.context, window);
            // Another window's element, with the focus gone there meanwhile, is not the field.
            known({told, windowHasFocus(window) ? std::move(reading.element) : std::string()});
        });
}

std::optional<std::uint64_t> TextInserter::userInputCount() const {
    if (!m_userInput)
        return std::nullopt;
    return m_userInput->count();
}

FieldReadout TextInserter::fieldReadout(const Result<InsertionContext>& context, WindowId window) {
    const FieldReading told = fieldReading(context, window);
    return {told, context.ok() && windowHasFocus(window) ? context->element : std::string()};
}

FieldReading TextInserter::fieldReading(const Result<InsertionContext>& context, WindowId window) {
    // Focus moved away while it was read: the answer may be another window's, or nobody's.
    if (!windowHasFocus(window))
        return FieldReading::noAnswer;
    if (context.ok())
        return context->hidesText ? FieldReading::hidesText : FieldReading::plain;
    if (context.error().code == InsertionContextSource::kNoAnswer)
        return FieldReading::noAnswer;
    return FieldReading::plain; // the desktop answered: nothing there to read
}

WindowProgram TextInserter::programOf(std::optional<WindowId> window) {
    const auto info = window && m_windows ? m_windows->windowInfo(*window) : std::nullopt;
    return info ? windowProgramForClass(info->wmClassInstance, info->wmClassClass)
                : WindowProgram::other;
}

bool TextInserter::windowHasFocus(WindowId window) {
    if (window == 0 || !m_windows)
        return true;
    return m_windows->activeWindow() == std::optional<WindowId>(window);
}

void TextInserter::readContext(const std::optional<AppInfo>& target, std::int64_t process,
                               ContextRead done) {
    // The focus is elsewhere (a window of ours that the user clicked meanwhile): a program shows
    // its focused field only while its window is active, and the paste gives it the focus back
    // anyway. Read now, the field would seem unreadable and the words might run together.
    const WindowId window = target ? target->window : 0;
    const bool elsewhere = window != 0 && m_windows && m_windows->windowInfo(window) &&
                           m_windows->activeWindow() != window;
    if (elsewhere && m_windows->activate(window)) {
        inserterLog().info("insertion context waits reason=targetNotActive");
        readContextOnceActive(window, process, 0, std::move(done));
        return;
    }
    askContext(window, process, std::move(done));
}

void TextInserter::readContextOnceActive(WindowId window, std::int64_t process, double waited,
                                         ContextRead done) {
    const auto active = m_windows->activeWindow();
    if ((active && *active == window) || waited >= kContextTimeout - kFocusPoll / 2) {
        askContext(window, process, std::move(done));
        return;
    }
    std::weak_ptr<int> alive = m_alive;
    m_mainQueue.postAfter(
        kFocusPoll, [this, alive, window, process, waited, done = std::move(done)]() mutable {
            if (!alive.expired())
                readContextOnceActive(window, process, waited + kFocusPoll, std::move(done));
        });
}

void TextInserter::askContext(WindowId window, std::int64_t process, ContextRead done) {
    // Only the target's own window counts for the field: with the focus elsewhere when it is
    // asked, another window of the program (or none) would answer for it.
    const bool focused = windowHasFocus(window);
    m_context->readInsertionContext(
        process, kSpacingContextCharacters, kContextTimeout,
        [focused, done = std::move(done)](Result<InsertionContext> context) mutable {
            done(std::move(context), focused);
        });
}

void TextInserter::insertSpaced(const std::string& text, const std::optional<AppInfo>& target,
                                bool restoreClipboard, PasteDone onPasteDone,
                                const PasteField& field, std::optional<WindowId> window,
                                bool addSpacing, bool hiddenByCaller) {
    const auto& context = field.context;
    // A password goes in exactly as dictated, and its end never stands for the next field's
    // text; a field not known to be plain gets a password's copy too.
    const bool hidden = hiddenByCaller || (context && context->hidesText);
    const bool secret = hidden || field.unknown;
    Insertion insertion{text,    target, restoreClipboard, std::move(onPasteDone),
                        !secret, secret, hidden,           std::nullopt};
    if (context && !field.unknown && field.process && !context->element.empty())
        insertion.field = PastedField{*field.process, context->element, !context->hidesText};
    if (!addSpacing) {
        insertNow(std::move(insertion));
        return;
    }
    std::optional<std::string> before;
    std::optional<std::string> after;
    const char* source = hidden ? "hiddenText" : field.unanswered ? "noAnswer" : "none";
    bool readable = context && !hidden;
    if (readable) {
        before = context->before;
        after = context->after;
        if (programOf(window) == WindowProgram::konsole)
            before = konsoleTextBeforeCaret(context->before, context->after);
        // Only text that can be read tells: a rich editor's stand-in for a paragraph (an
        // embedded object) says nothing of the characters around the caret.
        readable = before && !holdsEmbeddedObjects(*before) && !holdsEmbeddedObjects(*after);
        source = readable ? "accessibility" : "unreadable";
    }
    if (!readable) {
        before.reset();
        after.reset();
    }
    if (!readable && !hidden) {
        // Nothing exposed, or no answer in time (a browser showing no page content, a busy
        // program): the previous insertion into the same window stands in, as in a terminal.
        before = rememberedBefore(window);
        if (before)
            source = "lastInsertion";
    }
    const bool leading = !hidden && needsLeadingSpace(before, text);
    const bool trailing = !hidden && needsTrailingSpace(text, after);
    inserterLog().info(concat("leading space decided readable=", readable, " added=", leading,
                              " trailing=", trailing, " source=", source));
    insertion.text = (leading ? " " : "") + text + (trailing ? " " : "");
    insertNow(std::move(insertion));
}

void TextInserter::insertNow(Insertion insertion) {
    if (m_save.waiting() || m_placing) {
        // An earlier insertion still waits for the user's clipboard, or for its text to be on
        // the clipboard: this one follows it, so that the texts arrive in order and the earlier
        // one's restore is known.
        m_deferredInsertions.push_back([this, insertion = std::move(insertion)]() mutable {
            insertNow(std::move(insertion));
        });
        return;
    }
    const std::int64_t characters = characterCount(insertion.text);
    m_lastInsertion.reset();
    ClipboardRestore::Handover earlier = m_restore.takeOver(insertion.restoreClipboard);
    if (!insertion.restoreClipboard || earlier.savedEarlier) {
        placeText(std::move(insertion), std::move(earlier.saved), earlier.over,
                  std::move(earlier.primary));
        return;
    }
    // An unreadable clipboard is no empty one: it would become a cleared clipboard at the
    // restore.
    std::weak_ptr<int> alive = m_alive;
    m_save.withUserClipboard(
        characters, [this, alive, insertion = std::move(insertion),
                     savedPrimary = std::move(earlier.primary)](SavedItems items) mutable {
            if (alive.expired())
                return;
            placeText(std::move(insertion), std::move(items), 0, std::move(savedPrimary));
            if (!m_placing)
                releaseDeferred();
        });
}

void TextInserter::placeText(Insertion insertion, SavedItems saved, std::uint64_t savedOver,
                             std::optional<SavedSelection> savedPrimary) {
    m_placing = true;
    std::weak_ptr<int> alive = m_alive;
    Clipboard& clipboard = m_clipboard;
    const std::string text = insertion.text;
    const ClipboardWriteOptions options{insertion.secret, 0};
    m_clipboard.setStringLater(
        ClipboardSelection::clipboard, text, options,
        [this, alive, &clipboard, insertion = std::move(insertion), saved = std::move(saved),
         savedOver, savedPrimary = std::move(savedPrimary)](ClipboardWriteResult result) mutable {
            if (alive.expired()) {
                // Landed after the inserter went (a quit before the paste): nothing pastes it
                // now, and nothing would give the user's clipboard back later.
                if (result.status == ClipboardWriteResult::Status::written && saved)
                    clipboard.writeItemsLater(ClipboardSelection::clipboard, std::move(*saved),
                                              {false, result.id}, {});
                return;
            }
            textPlaced(std::move(insertion), std::move(saved), savedOver, std::move(savedPrimary),
                       result);
        });
}

void TextInserter::textPlaced(Insertion insertion, SavedItems saved, std::uint64_t savedOver,
                              std::optional<SavedSelection> savedPrimary,
                              ClipboardWriteResult result) {
    m_placing = false;
    const std::int64_t characters = characterCount(insertion.text);
    // Taken from the write at once by another program (a clipboard manager that keeps an item of
    // its own): the paste takes it back before its chord, and does not paste what that program
    // keeps serving.
    const bool takenAtOnce = result.status == ClipboardWriteResult::Status::replaced;
    if (takenAtOnce)
        inserterLog().notice(concat("pasteboard set string taken over chars=", characters));
    if (result.status != ClipboardWriteResult::Status::written && !takenAtOnce) {
        inserterLog().error(concat("pasteboard set string failed chars=", characters));
        // The clipboard holds what it held: where that is the previous paste's text, the user's
        // items go back over it rather than be lost; the same for the primary selection.
        if (savedOver != 0 && saved)
            m_clipboard.writeItemsLater(ClipboardSelection::clipboard, std::move(*saved),
                                        {false, savedOver}, {});
        if (savedPrimary)
            m_clipboard.writeItemsLater(ClipboardSelection::primary, std::move(savedPrimary->items),
                                        {false, savedPrimary->write}, {});
        if (insertion.onPasteDone)
            insertion.onPasteDone(PasteFailure::clipboardRefused);
        releaseDeferred();
        finishIfIdle();
        return;
    }
    supersedeWatch();
    m_earlyReaders.clear();

    const auto& target = insertion.target;
    // A window is target enough: many X clients never set _NET_WM_PID.
    const bool withTarget = target.has_value() && (target->pid.has_value() || target->window != 0);
    const double pasteDelay = withTarget ? kPasteDelayWithTarget : kPasteDelayWithoutTarget;
    if (withTarget && target->window != 0 && m_windows &&
        m_windows->windowInfo(target->window).has_value()) {
        if (auto status = m_windows->activate(target->window); !status)
            inserterLog().error(
                concat("target activation failed reason=", status.error().analyticsReason()));
    }

    inserterLog().notice(concat("paste scheduled chars=", characters,
                                " restoreClipboard=", insertion.restoreClipboard,
                                " pasteDelayMs=", wholeMilliseconds(pasteDelay)));

    const std::uint64_t restoreId = ++m_nextRestoreId;
    const double delay = restoreDelay(characters, withTarget);
    auto job = std::make_shared<PasteJob>();
    job->text = insertion.text;
    job->target = target;
    job->characters = characters;
    job->restoreId = restoreId;
    job->restoreIn = delay - pasteDelay;
    job->remember = insertion.remember;
    job->withTarget = withTarget;
    job->onPasteDone = std::move(insertion.onPasteDone);
    job->secret = insertion.secret;
    job->hidden = insertion.hidden;
    job->write = result.id;
    job->field = std::move(insertion.field);
    job->targetProgram = std::make_shared<PasteTarget>(m_servesClipboard);
    if (withTarget && target->window != 0)
        job->targetProgram->addWindow(m_clipboard.clientOfWindow(target->window),
                                      m_clipboard.processOfWindow(target->window));
    m_latestJob = job;
    if (job->hidden)
        keepTrackOfSecret(job);
    std::weak_ptr<int> alive = m_alive;
    ++m_pastesPending;
    m_mainQueue.postAfter(pasteDelay, [this, alive, job] {
        if (!alive.expired())
            attemptPaste(job);
    });

    // The primary selection goes back whatever the setting says; it is saved only once a paste
    // takes it, unless the previous paste's is still waiting. The restore is timed once the
    // chord is posted.
    if (insertion.restoreClipboard || savedPrimary) {
        PendingRestore restore{restoreId, insertion.restoreClipboard, std::move(saved),
                               result.id, std::move(savedPrimary),    characters,
                               delay,     m_clock.uptime(),           false};
        restore.text = insertion.text;
        m_restore.plan(std::move(restore));
    }
    releaseDeferred();
}

} // namespace tavren
