#include "engine/desktop/pastereadwatch.h"

#include "core/text.h"
#include "engine/desktop/clipboardrestore.h"
#include "engine/desktop/dictationspacing.h"
#include "engine/desktop/inserterlog.h"
#include "platform/insertioncontextsource.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace tavren {
namespace {

// What the limit keeps after a grace, so that it does not cut short the field's reading there.
constexpr double kLimitSlack = PasteReadWatch::kFieldReadTimeout + 0.05;

// The text without the white space at its end: a page may show a trailing space as another
// (a no-break space in an editable element) or not at all.
std::string_view withoutTrailingSpace(std::string_view text) {
    while (!text.empty()) {
        if (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
            text.back() == '\r') {
            text.remove_suffix(1);
        } else if (text.ends_with("\u00a0")) {
            text.remove_suffix(2);
        } else {
            break;
        }
    }
    return text;
}

} // namespace

double PasteReadWatch::readLimit(std::int64_t characters) {
    return std::max(kReadLimit,
                    std::clamp(static_cast<double>(characters) / 4500.0 + 0.7, 1.2, 5.0));
}

double PasteReadWatch::readGrace(std::int64_t characters) {
    return std::max(kReadGrace, static_cast<double>(characters) / 4500.0);
}

PasteReadWatch::PasteReadWatch(Clipboard& clipboard, Scheduler& mainQueue, const Clock& clock,
                               InsertionContextSource* context, Paste paste, Events events)
    : m_clipboard(clipboard), m_mainQueue(mainQueue), m_clock(clock), m_context(context),
      m_paste(std::move(paste)), m_events(std::move(events)) {
    // Every request the server passes on after this mark was sent after the chord.
    m_paste.facts.mark = m_clipboard.markRequestOrder();
    m_armedAt = m_clock.uptime();
    if (!m_context || !m_paste.field)
        return;
    // Until the limit could end at its furthest, and the grace after it.
    const double timeout = 2 * readLimit(m_paste.characters) + kChromiumReadGrace;
    m_changeWatch =
        m_context->watchTextChange(m_paste.field->process, m_paste.field->element, timeout,
                                   [this, alive = std::weak_ptr<int>(m_alive)](bool changed) {
                                       if (!alive.expired())
                                           fieldChangeReported(changed);
                                   });
    m_reports = true;
}

PasteReadWatch::~PasteReadWatch() {
    m_limit.cancel();
    m_grace.cancel();
    if (m_changeWatch && m_context)
        m_context->cancelWatch(*m_changeWatch);
}

void PasteReadWatch::posted() {
    if (m_ended)
        return;
    const double limit = readLimit(m_paste.characters);
    m_limitAt = m_clock.uptime() + limit;
    m_limit = m_mainQueue.postAfter(limit, whileAlive([this] { limitReached(); }));
}

void PasteReadWatch::requested(const SelectionRead& request) {
    if (m_ended)
        return;
    // A client that reads the text before the chord (a clipboard manager at the owner change)
    // is not reading it for the paste later either.
    auto& early = m_paste.facts.earlyReaders;
    if (request.kind == SelectionRequestKind::text && !request.sent && request.client &&
        request.marksBefore < m_paste.facts.mark &&
        std::find(early.begin(), early.end(), *request.client) == early.end())
        early.push_back(*request.client);
    const PasteRequestMeaning meaning = judgePasteRequest(m_paste.facts, request);
    if (meaning.processUnknown && !m_ruleTold) {
        // Told by the clients alone: no X-Resource, a remote client, a target of no process.
        m_ruleTold = true;
        inserterLog().info("paste read rule reason=processUnknown");
    }
    using Kind = PasteRequestMeaning::Kind;
    if (meaning.kind == Kind::ignored) {
        if (meaning.reason)
            inserterLog().info(concat("paste request ignored reason=", meaning.reason));
        return;
    }
    const bool byTarget = meaning.byTarget;
    if (meaning.kind == Kind::formats) {
        // The formats (or a format not offered): the text may follow, but nothing is read yet.
        inserterLog().info(
            concat("paste request kind=",
                   request.kind == SelectionRequestKind::formats ? "formats" : "other",
                   " client=", byTarget ? "target" : "other"));
        if (!m_read)
            extendLimit(kFormatsWait);
        else if (byTarget && m_readByTarget && !m_paste.secret && !m_paste.chromium)
            textRead(request, true); // moves the restore on
        return;
    }
    textRead(request, byTarget);
}

void PasteReadWatch::textRead(const SelectionRead& request, bool byTarget) {
    if (!m_read) {
        m_read = true;
        inserterLog().notice(
            concat("paste read chars=", m_paste.characters, " selection=",
                   request.selection == ClipboardSelection::primary ? "primary" : "clipboard",
                   " afterMs=", wholeMilliseconds(m_clock.uptime() - m_armedAt),
                   byTarget ? "" : " reader=otherClient"));
    }
    // Told from the main queue: this runs inside the event dispatch.
    if (!outcomeAwaitsField() || (byTarget && m_changed))
        m_mainQueue.post(whileAlive([this] { tell(std::nullopt); }));
    // Another client's read: the target's own may still come, and must not find the user's old
    // clipboard. The restore waits for it, or for the limit.
    if (!byTarget)
        return;
    if (m_targetTextReads++ == 0)
        m_firstReadAt = m_clock.uptime();
    m_readByTarget = true;
    armGiveBack();
}

void PasteReadWatch::fieldChangeReported(bool changed) {
    if (m_ended)
        return;
    m_changeWatch.reset();
    if (!changed) {
        // This field reports nothing (or not in time): the graces after the read decide.
        const bool awaited = awaitsReport();
        m_reports = false;
        if (awaited && m_readByTarget)
            armGiveBack();
        return;
    }
    m_changed = true;
    inserterLog().info(
        concat("paste field changed afterMs=", wholeMilliseconds(m_clock.uptime() - m_armedAt),
               m_readByTarget ? "" : " beforeRead"));
    // The field has the text now, but never before the target's program has read it: the
    // clipboard it reads from must still hold the text.
    if (!m_readByTarget)
        return;
    if (outcomeAwaitsField())
        tell(std::nullopt);
    armGiveBack();
}

bool PasteReadWatch::outcomeAwaitsField() const {
    // A Chromium page may drop the text its browser process read: whether it went in is told by
    // the field, where it shows its text or reports its change.
    return m_paste.chromium && m_context && m_paste.field &&
           (m_paste.field->showsText || awaitsReport());
}

bool PasteReadWatch::awaitsReport() const {
    return m_paste.chromium && m_paste.field && !m_paste.field->showsText && m_reports;
}

void PasteReadWatch::armGiveBack() {
    const bool secret = m_paste.secret;
    const std::int64_t characters = m_paste.characters;
    m_grace.cancel();
    // After the field's report: at once for a secret (other programs may take it from the
    // clipboard for as short a time as can be), after the grace otherwise (a large text may
    // follow in pieces, a toolkit may ask again). Without it: a Chromium page gets its longer
    // grace from the first read, or a moment after its own second read; a secret elsewhere a
    // moment, for a browser's page all the same. A Chromium field that hides its text and
    // reports its change gets nothing but the report: a page busy past any grace would drop the
    // text given back under it, and its field cannot be read to tell.
    double grace = secret ? kSecretReadGrace : readGrace(characters);
    if (m_changed) {
        grace = secret ? 0.0 : readGrace(characters);
    } else if (awaitsReport()) {
        extendLimit(kChromiumReadGrace + kLimitSlack);
        return;
    } else if (m_paste.chromium && m_targetTextReads >= 2 && !outcomeAwaitsField()) {
        grace = kChromiumPageGrace; // the page's own read: it has the text a moment later
    } else if (m_paste.chromium) {
        grace = std::max(0.0, m_firstReadAt + kChromiumReadGrace - m_clock.uptime());
    }
    // The limit does not cut the grace short, nor the field's reading after it.
    extendLimit(grace + kLimitSlack);
    m_grace = m_mainQueue.postAfter(grace, whileAlive([this] { giveBackDue(); }));
}

void PasteReadWatch::giveBackDue() {
    if (m_ended || m_checking)
        return;
    if (outcomeAwaitsField() && !m_changed) {
        if (!awaitsReport())
            checkDropped();
        return;
    }
    finish(End::taken);
}

void PasteReadWatch::checkDropped() {
    m_checking = true;
    const int characters = kDropCheckCharacters;
    m_context->readInsertionContext(
        m_paste.field->process, characters, kFieldReadTimeout,
        [this, alive = std::weak_ptr<int>(m_alive), characters](Result<InsertionContext> context) {
            if (alive.expired() || m_ended)
                return;
            m_checking = false;
            // Only the paste's own field tells, and only with text it can read: another element
            // (the focus moved) tells nothing, nor does a rich editor's stand-in for an embedded
            // object (its paragraphs).
            const bool readable =
                context.ok() && !context->hidesText &&
                (context->element.empty() || context->element == m_paste.field->element) &&
                !holdsEmbeddedObjects(context->before);
            const std::string pasted = lastCodePoints(m_paste.text, characters);
            std::string_view expected = withoutTrailingSpace(pasted);
            // A rich editor makes a paragraph of each line pasted, and its reading holds only the
            // caret's paragraph: the last line is what the field must end with.
            if (const auto lineBreak = expected.find_last_of("\r\n");
                lineBreak != std::string_view::npos)
                expected.remove_prefix(lineBreak + 1);
            if (!readable || expected.empty() ||
                withoutTrailingSpace(context->before).ends_with(expected)) {
                finish(End::taken);
                return;
            }
            // The page dropped it: the user finds the text on the clipboard, as after a target
            // that did not read it.
            notTaken("fieldUnchanged", PasteFailure::notRead, End::notTaken);
        });
}

void PasteReadWatch::extendLimit(double seconds) {
    const double now = m_clock.uptime();
    const double bound = m_armedAt + 2 * readLimit(m_paste.characters);
    const double until = std::min(bound, now + seconds);
    if (!m_limit.isValid() || until <= m_limitAt)
        return;
    m_limit.cancel();
    m_limitAt = until;
    m_limit = m_mainQueue.postAfter(until - now, whileAlive([this] { limitReached(); }));
}

void PasteReadWatch::limitReached() {
    if (m_ended)
        return;
    if (m_read) {
        // Read, and asked on and on: the limit ends the grace too. A Chromium field that hides
        // its text and has not reported the text by now did not get it.
        if (m_readByTarget && awaitsReport() && !m_changed) {
            notTaken("fieldUnchanged", PasteFailure::notRead, End::notTaken);
            return;
        }
        finish(End::taken);
        return;
    }
    if (!selectionKept()) {
        checkTakenOver();
        return;
    }
    // The target may still read it when it is done with whatever kept it busy: it gets the
    // dictation then, and until then the user finds it on the clipboard.
    notTaken(nullptr, PasteFailure::notRead, End::notTaken, true);
}

bool PasteReadWatch::selectionKept() {
    return m_clipboard.holdsWrite(ClipboardSelection::clipboard, m_paste.write) ||
           (m_paste.facts.primary &&
            m_clipboard.holdsWrite(ClipboardSelection::primary, m_paste.primaryWrite));
}

void PasteReadWatch::checkTakenOver() {
    // Another client took the selection over since the chord, before the target's program read
    // it: the target reads from that client now, out of sight.
    if (m_paste.facts.primary) {
        // A terminal pastes the primary selection, which holds the text no more either.
        inserterLog().info("paste read not watched reason=selectionTakenOver");
        tell(std::nullopt);
        finish(End::unseen);
        return;
    }
    m_checking = true;
    m_clipboard.readItemsLater(
        kTakenOverReadWait, [this, alive = std::weak_ptr<int>(m_alive)](ClipboardRead read) {
            if (alive.expired() || m_ended)
                return;
            m_checking = false;
            if (read.items && servesExactly(*read.items, m_paste.text)) {
                // A clipboard manager's copy of the text: the target pastes the dictation from it.
                inserterLog().info("paste read not watched reason=selectionTakenOver");
                tell(std::nullopt);
                finish(End::unseen);
                return;
            }
            // Something else (a manager that took its own item back, a host-to-guest sync): the
            // target pastes that, never the dictation, which is kept in History.
            notTaken("clipboardTakenOver", PasteFailure::clipboardTakenOver, End::notTaken);
        });
}

void PasteReadWatch::supersede() {
    if (m_ended)
        return;
    if (!m_read) {
        notTaken("replacedByNewerText", PasteFailure::notRead, End::superseded);
        return;
    }
    finish(End::superseded);
}

bool PasteReadWatch::endReadSecret() {
    if (m_ended || !m_readByTarget || !m_paste.secret)
        return false;
    finish(End::taken);
    return true;
}

void PasteReadWatch::endForQuit() {
    if (m_ended)
        return;
    if (m_readByTarget) {
        finish(End::taken); // the target has it: its restore
        return;
    }
    // Not read by the target's program yet: a read still to come (the program wakes up, a
    // clipboard manager is handed the clipboard at exit) must find the dictation, never the
    // user's old clipboard.
    if (m_read) {
        finish(End::quitting);
        return;
    }
    // Taken over before the target read it: no success, and no time left to read what the
    // clipboard serves now.
    if (!selectionKept()) {
        notTaken("clipboardTakenOver", PasteFailure::clipboardTakenOver, End::quitting);
        return;
    }
    notTaken("quitting", PasteFailure::notRead, End::notTaken, true);
}

void PasteReadWatch::notTaken(const char* reason, PasteFailure failure, End end, bool waited) {
    const std::string waitedFor =
        waited ? concat(" waitedMs=", wholeMilliseconds(m_clock.uptime() - m_armedAt)) : "";
    inserterLog().notice(concat("paste not read chars=", m_paste.characters, waitedFor,
                                reason ? " reason=" : "", reason ? reason : ""));
    tell(failure);
    finish(end);
}

void PasteReadWatch::tell(std::optional<PasteFailure> failure) {
    if (m_told)
        return;
    m_told = true;
    if (m_events.told)
        m_events.told(failure);
}

void PasteReadWatch::finish(End end) {
    if (m_ended)
        return;
    m_ended = true;
    m_limit.cancel();
    m_grace.cancel();
    if (m_changeWatch && m_context)
        m_context->cancelWatch(*m_changeWatch);
    m_changeWatch.reset();
    // Read, with the field's word still to come: whether the page took it cannot be told now.
    if (m_read)
        tell(std::nullopt);
    // The owner may let the watch go from here: nothing of it is touched after the call.
    const auto ended = std::move(m_events.ended);
    if (ended)
        ended(end);
}

} // namespace tavren
