// The paste's outcome: the target program's own request for the selection a paste reads, after
// the chord, is the proof that it read the text, and the restore follows once it has the text.
#include "engine/desktop/textinserter.h"

#include "core/text.h"
#include "engine/desktop/dictationspacing.h"
#include "engine/desktop/inserterlog.h"
#include "engine/desktop/pastereadrule.h"
#include "platform/clipboard.h"
#include "platform/insertioncontextsource.h"
#include "platform/windowsystem.h"

#include <algorithm>

#include <unistd.h>

namespace tavren {
namespace {

template <typename T> bool contains(const std::vector<T>& values, T value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

template <typename T> void addOnce(std::vector<T>& values, std::optional<T> value) {
    if (value && !contains(values, *value))
        values.push_back(*value);
}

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

bool TextInserter::watchRead(const std::shared_ptr<PasteJob>& job, const PasteMethod& method,
                             WindowProgram program, std::optional<WindowId> focused,
                             const std::optional<WindowInfo>& focusedInfo) {
    // No X11: no request is ever seen.
    if (!m_readsVisible)
        return false;
    const char* reason = nullptr;
    const bool primaryChord = method.selection == ClipboardSelection::primary;
    if (focusedInfo && focusedInfo->pid == std::int64_t{::getpid()})
        reason = "ownProcess"; // a field of ours reads in-process: no request
    else if (!m_clipboard.holdsWrite(method.selection,
                                     primaryChord ? job->primaryWrite : job->write))
        reason = "selectionTakenOver"; // a clipboard manager serves the read
    if (reason) {
        inserterLog().info(concat("paste read not watched reason=", reason));
        return false;
    }
    ReadWatch watch;
    watch.id = ++m_nextWatchId;
    watch.job = job;
    // xterm pastes its primary selection, or the clipboard when told to select to it.
    watch.facts.clipboard = true;
    watch.facts.primary = primaryChord;
    // The chord goes to the focused window, which is the target's unless the focus moved.
    if (focused && *focused != 0) {
        addOnce(job->targetClients, m_clipboard.clientOfWindow(*focused));
        addOnce(job->targetProcesses, m_clipboard.processOfWindow(*focused));
    }
    watch.facts.targetClients = job->targetClients;
    watch.facts.targetProcesses = job->targetProcesses;
    watch.facts.earlyReaders = m_earlyReaders;
    watch.chromium = program == WindowProgram::chromium;
    // Every request the server passes on after this mark was sent after the chord.
    watch.facts.mark = m_clipboard.markRequestOrder();
    watch.armedAt = m_clock.uptime();
    m_watch = std::move(watch);
    job->watched = true;
    return true;
}

void TextInserter::watchFieldChange() {
    const auto& field = m_watch->job->field;
    if (!m_context || !field)
        return;
    // Until the limit could end at its furthest, and the grace after it.
    const double timeout = 2 * readLimit(m_watch->job->characters) + kChromiumReadGrace;
    const std::uint64_t id = m_watch->id;
    std::weak_ptr<int> alive = m_alive;
    m_watch->changeWatch = m_context->watchTextChange(field->process, field->element, timeout,
                                                      [this, alive, id](bool changed) {
                                                          if (!alive.expired())
                                                              fieldChangeReported(id, changed);
                                                      });
}

void TextInserter::fieldChangeReported(std::uint64_t watchId, bool changed) {
    if (!m_watch || m_watch->id != watchId)
        return;
    m_watch->changeWatch.reset();
    if (!changed)
        return; // no report: the grace after the read decides
    m_watch->changed = true;
    inserterLog().info(concat(
        "paste field changed afterMs=", wholeMilliseconds(m_clock.uptime() - m_watch->armedAt),
        m_watch->readByTarget ? "" : " beforeRead"));
    // The field has the text now, but never before the target's program has read it: the
    // clipboard it reads from must still hold the text.
    if (!m_watch->readByTarget)
        return;
    if (outcomeAwaitsField())
        reportDone(*m_watch->job, std::nullopt);
    armGiveBack();
}

void TextInserter::awaitRead() {
    if (!m_watch)
        return;
    const std::uint64_t id = m_watch->id;
    const double limit = readLimit(m_watch->job->characters);
    m_watch->limitAt = m_clock.uptime() + limit;
    std::weak_ptr<int> alive = m_alive;
    m_watch->limit = m_mainQueue.postAfter(limit, [this, alive, id] {
        if (!alive.expired())
            readLimitReached(id);
    });
}

void TextInserter::extendReadLimit(double seconds) {
    const double now = m_clock.uptime();
    const double bound = m_watch->armedAt + 2 * readLimit(m_watch->job->characters);
    const double until = std::min(bound, now + seconds);
    if (!m_watch->limit.isValid() || until <= m_watch->limitAt)
        return;
    m_watch->limit.cancel();
    m_watch->limitAt = until;
    const std::uint64_t id = m_watch->id;
    std::weak_ptr<int> alive = m_alive;
    m_watch->limit = m_mainQueue.postAfter(until - now, [this, alive, id] {
        if (!alive.expired())
            readLimitReached(id);
    });
}

void TextInserter::noteReader(const SelectionRead& read) {
    if (read.kind != SelectionRequestKind::text)
        return;
    // A client that reads the text before the chord (a clipboard manager at the owner change)
    // is not reading it for the paste later either.
    const bool beforeChord = !m_watch || read.marksBefore < m_watch->facts.mark;
    if (beforeChord && read.client && !contains(m_earlyReaders, *read.client)) {
        m_earlyReaders.push_back(*read.client);
        if (m_watch)
            m_watch->facts.earlyReaders = m_earlyReaders;
    }
    // Another program than the target that got the text may keep a copy of it and take the
    // clipboard over with it: a copy the restore may then put the user's clipboard back over.
    const auto job = m_latestJob.lock();
    if (!job || !read.answered || read.selection != ClipboardSelection::clipboard ||
        job->targetClients.empty())
        return;
    const bool target = (read.client && contains(job->targetClients, *read.client)) ||
                        (read.process && contains(job->targetProcesses, *read.process));
    if (!target)
        job->readElsewhere = true;
}

void TextInserter::countSameProgram(const SelectionRead& read) {
    const auto job = m_latestJob.lock();
    if (!read.process || !job || job->targetProcesses.empty() ||
        contains(job->targetProcesses, *read.process) || !m_sameProgram)
        return;
    const bool same =
        std::any_of(job->targetProcesses.begin(), job->targetProcesses.end(),
                    [&](std::int64_t target) { return m_sameProgram(*read.process, target); });
    if (!same)
        return;
    job->targetProcesses.push_back(*read.process);
    if (m_watch && m_watch->job == job)
        m_watch->facts.targetProcesses = job->targetProcesses;
    inserterLog().info("paste reader is the target's program reason=sameExecutable");
}

void TextInserter::selectionRead(const SelectionRead& read) {
    countSameProgram(read);
    noteReader(read);
    if (!m_watch)
        return;
    const PasteRequestMeaning meaning = judgePasteRequest(m_watch->facts, read);
    if (meaning.processUnknown && !m_watch->ruleTold) {
        // Told by the clients alone: no X-Resource, a remote client, a target of no process.
        m_watch->ruleTold = true;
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
        inserterLog().info(concat(
            "paste request kind=", read.kind == SelectionRequestKind::formats ? "formats" : "other",
            " client=", byTarget ? "target" : "other"));
        if (!m_watch->read)
            extendReadLimit(kFormatsWait);
        else if (byTarget && m_watch->readByTarget && !m_watch->job->secret && !m_watch->chromium)
            watchedTextRead(read, true); // moves the restore on
        return;
    }
    watchedTextRead(read, byTarget);
}

bool TextInserter::outcomeAwaitsField() const {
    // A Chromium page may drop the text its browser process read: whether it went in is told by
    // the field, where it shows its text.
    return m_watch->chromium && m_context && m_watch->job->field && m_watch->job->field->showsText;
}

void TextInserter::watchedTextRead(const SelectionRead& read, bool byTarget) {
    const auto job = m_watch->job;
    if (!m_watch->read) {
        m_watch->read = true;
        inserterLog().notice(concat(
            "paste read chars=", job->characters,
            " selection=", read.selection == ClipboardSelection::primary ? "primary" : "clipboard",
            " afterMs=", wholeMilliseconds(m_clock.uptime() - m_watch->armedAt),
            byTarget ? "" : " reader=otherClient"));
    }
    // Told from the main queue: this runs inside the event dispatch.
    const bool told = !outcomeAwaitsField() || (byTarget && m_watch->changed);
    if (told) {
        std::weak_ptr<int> alive = m_alive;
        m_mainQueue.post([alive, job] {
            if (!alive.expired())
                reportDone(*job, std::nullopt);
        });
    }
    // Another client's read: the target's own may still come, and must not find the user's old
    // clipboard. The restore waits for it, or for the limit.
    if (!byTarget)
        return;
    if (m_watch->targetTextReads++ == 0)
        m_watch->firstReadAt = m_clock.uptime();
    m_watch->readByTarget = true;
    armGiveBack();
}

void TextInserter::armGiveBack() {
    const PasteJob& job = *m_watch->job;
    // After the field's report: at once for a secret (other programs may take it from the
    // clipboard for as short a time as can be), after the grace otherwise (a large text may
    // follow in pieces, a toolkit may ask again). Without it: a Chromium page gets its longer
    // grace from the first read, or a moment after its own second read; a secret elsewhere a
    // moment, for a browser's page all the same.
    double grace = job.secret ? kSecretReadGrace : readGrace(job.characters);
    if (m_watch->changed)
        grace = job.secret ? 0.0 : readGrace(job.characters);
    else if (m_watch->chromium && m_watch->targetTextReads >= 2 && !outcomeAwaitsField())
        grace = kChromiumPageGrace; // the page's own read: it has the text a moment later
    else if (m_watch->chromium)
        grace = std::max(0.0, m_watch->firstReadAt + kChromiumReadGrace - m_clock.uptime());
    m_watch->grace.cancel();
    // The limit does not cut the grace short, nor the field's reading after it.
    extendReadLimit(grace + kContextTimeout + kOwnWindowPoll);
    const std::uint64_t id = m_watch->id;
    std::weak_ptr<int> alive = m_alive;
    m_watch->grace = m_mainQueue.postAfter(grace, [this, alive, id] {
        if (!alive.expired())
            giveBackDue(id);
    });
}

void TextInserter::giveBackDue(std::uint64_t watchId) {
    if (!m_watch || m_watch->id != watchId || m_watch->checking)
        return;
    if (outcomeAwaitsField() && !m_watch->changed) {
        checkDropped();
        return;
    }
    endWatch(watchId);
}

void TextInserter::checkDropped() {
    m_watch->checking = true;
    const auto job = m_watch->job;
    const std::uint64_t id = m_watch->id;
    const int characters = kDropCheckCharacters;
    std::weak_ptr<int> alive = m_alive;
    m_context->readInsertionContext(
        job->field->process, characters, kContextTimeout,
        [this, alive, job, id, characters](Result<InsertionContext> context) {
            if (alive.expired() || !m_watch || m_watch->id != id)
                return;
            // Only the paste's own field tells: another element (the focus moved) tells nothing.
            const bool readable =
                context.ok() && !context->hidesText &&
                (context->element.empty() || context->element == job->field->element);
            const std::string pasted = lastCodePoints(job->text, characters);
            const std::string_view expected = withoutTrailingSpace(pasted);
            if (!readable || expected.empty() ||
                withoutTrailingSpace(context->before).ends_with(expected)) {
                endWatch(id);
                return;
            }
            // The page dropped it: the user finds the text on the clipboard, as after a target
            // that did not read it.
            inserterLog().notice(
                concat("paste not read chars=", job->characters, " reason=fieldUnchanged"));
            m_restore.drop(job->restoreId, "pasteNotRead");
            m_lastInsertion.reset();
            reportDone(*job, PasteFailure::notRead);
            endWatch(id);
        });
}

bool TextInserter::watchedSelectionKept() {
    const PasteJob& job = *m_watch->job;
    return m_clipboard.holdsWrite(ClipboardSelection::clipboard, job.write) ||
           (m_watch->facts.primary &&
            m_clipboard.holdsWrite(ClipboardSelection::primary, job.primaryWrite));
}

void TextInserter::readLimitReached(std::uint64_t watchId, const char* reason) {
    if (!m_watch || m_watch->id != watchId)
        return;
    if (m_watch->read) {
        endWatch(watchId); // read, and asked on and on: the limit ends the grace too
        return;
    }
    const auto job = m_watch->job;
    if (!watchedSelectionKept()) {
        // Another client (a clipboard manager) took the selection over since the chord: the
        // target's read went to it, out of sight. Whether it read cannot be told.
        inserterLog().info("paste read not watched reason=selectionTakenOver");
        reportDone(*job, std::nullopt);
        endWatch(watchId);
        return;
    }
    inserterLog().notice(concat("paste not read chars=", job->characters, " waitedMs=",
                                wholeMilliseconds(m_clock.uptime() - m_watch->armedAt),
                                reason ? " reason=" : "", reason ? reason : ""));
    // The target may still read it when it is done with whatever kept it busy: it gets the
    // dictation then, and until then the user finds it on the clipboard.
    m_restore.drop(job->restoreId, "pasteNotRead");
    m_lastInsertion.reset();
    // A quit's own end takes the secret off itself; one already waiting does it now.
    if (job->secret && !reason) {
        if (m_finished)
            removeSecret(*job);
        else
            m_secretLeft = job;
    }
    reportDone(*job, PasteFailure::notRead);
    endWatch(watchId);
}

void TextInserter::endWatch(std::uint64_t watchId) {
    if (!m_watch || m_watch->id != watchId)
        return;
    ReadWatch watch = std::move(*m_watch);
    m_watch.reset();
    watch.limit.cancel();
    watch.grace.cancel();
    if (watch.changeWatch && m_context)
        m_context->cancelWatch(*watch.changeWatch);
    // Read, with the field's word still to come: whether the page took it cannot be told now.
    if (watch.read)
        reportDone(*watch.job, std::nullopt);
    m_restore.restoreNowFor(watch.job->restoreId);
    pasteSettled();
}

void TextInserter::supersedeWatch() {
    if (!m_watch)
        return;
    const auto job = m_watch->job;
    if (!m_watch->read) {
        inserterLog().notice(
            concat("paste not read chars=", job->characters, " reason=replacedByNewerText"));
        reportDone(*job, PasteFailure::notRead);
    }
    // Its restore, if any, has been handed to the newer text already.
    endWatch(m_watch->id);
}

} // namespace tavren
