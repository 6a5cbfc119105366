// The paste's outcome: the target's own request for the selection a paste reads, after the
// chord, is the proof that it read the text, and the restore follows it.
#include "engine/desktop/textinserter.h"

#include "core/text.h"
#include "engine/desktop/inserterlog.h"
#include "engine/desktop/pastereadrule.h"
#include "platform/clipboard.h"
#include "platform/windowsystem.h"

#include <algorithm>

#include <unistd.h>

namespace tavren {
namespace {

bool contains(const std::vector<std::uint64_t>& clients, std::uint64_t client) {
    return std::find(clients.begin(), clients.end(), client) != clients.end();
}

} // namespace

bool TextInserter::watchRead(const std::shared_ptr<PasteJob>& job, bool primaryChord,
                             std::optional<WindowId> focused,
                             const std::optional<WindowInfo>& focusedInfo) {
    // No X11: no request is ever seen.
    if (!m_readsVisible)
        return false;
    const char* reason = nullptr;
    const auto selection =
        primaryChord ? ClipboardSelection::primary : ClipboardSelection::clipboard;
    if (focusedInfo && focusedInfo->pid == std::int64_t{::getpid()})
        reason = "ownProcess"; // a field of ours reads in-process: no request
    else if (!m_clipboard.holdsWrite(selection, primaryChord ? job->primaryWrite : job->write))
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
    for (const WindowId window :
         {job->target ? job->target->window : WindowId{0}, focused.value_or(WindowId{0})}) {
        if (const auto client = m_clipboard.clientOfWindow(window);
            client && !contains(watch.facts.targetClients, *client))
            watch.facts.targetClients.push_back(*client);
    }
    watch.facts.earlyReaders = m_earlyReaders;
    // Every request the server passes on after this mark was sent after the chord.
    watch.facts.mark = m_clipboard.markRequestOrder();
    watch.armedAt = m_clock.uptime();
    m_watch = std::move(watch);
    job->watched = true;
    return true;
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

void TextInserter::selectionRead(const SelectionRead& read) {
    const auto noteEarlyReader = [this, &read] {
        // A client that reads the text before the chord (a clipboard manager at the owner
        // change) is not reading it for the paste later either.
        if (read.kind == SelectionRequestKind::text && read.client &&
            !contains(m_earlyReaders, *read.client)) {
            m_earlyReaders.push_back(*read.client);
            if (m_watch)
                m_watch->facts.earlyReaders = m_earlyReaders;
        }
    };
    if (!m_watch) {
        noteEarlyReader();
        return;
    }
    const PasteRequestMeaning meaning = judgePasteRequest(m_watch->facts, read);
    using Kind = PasteRequestMeaning::Kind;
    if (meaning.kind == Kind::ignored) {
        if (read.marksBefore < m_watch->facts.mark)
            noteEarlyReader();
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
        else if (byTarget && m_watch->readByTarget && !m_watch->job->secret)
            watchedTextRead(read, true); // moves the restore on
        return;
    }
    watchedTextRead(read, byTarget);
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
        // Told from the main queue: this runs inside the event dispatch.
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
    m_watch->readByTarget = true;
    m_watch->grace.cancel();
    const std::uint64_t id = m_watch->id;
    std::weak_ptr<int> alive = m_alive;
    // A field that hides its text: the user's clipboard comes back right after the read, so
    // that other programs can take the secret from the clipboard for as short a time as can be.
    // Otherwise each further request (the text again, a piece of a large one) moves the restore
    // on.
    const double grace = job->secret ? kSecretReadGrace : readGrace(job->characters);
    m_watch->grace = m_mainQueue.postAfter(grace, [this, alive, id] {
        if (!alive.expired())
            endWatch(id);
    });
}

void TextInserter::readLimitReached(std::uint64_t watchId, const char* reason) {
    if (!m_watch || m_watch->id != watchId)
        return;
    if (m_watch->read) {
        endWatch(watchId); // read, and asked on and on: the limit ends the grace too
        return;
    }
    const auto job = m_watch->job;
    const bool selectionKept =
        m_clipboard.holdsWrite(ClipboardSelection::clipboard, job->write) ||
        (m_watch->facts.primary &&
         m_clipboard.holdsWrite(ClipboardSelection::primary, job->primaryWrite));
    if (!selectionKept) {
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
