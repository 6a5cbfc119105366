// The paste's outcome: the target's own request for the selection a paste reads, after the
// chord, is the proof that it read the text, and the restore follows it.
#include "engine/desktop/textinserter.h"

#include "core/diagnosticlog.h"
#include "core/text.h"
#include "platform/clipboard.h"
#include "platform/windowsystem.h"

#include <algorithm>
#include <cmath>

#include <unistd.h>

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
    else if (!m_clipboard.ownsSelection(selection))
        reason = "selectionTakenOver"; // a clipboard manager serves the read
    if (reason) {
        inserterLog().info(concat("paste read not watched reason=", reason));
        return false;
    }
    ReadWatch watch;
    watch.id = ++m_nextWatchId;
    watch.job = job;
    // xterm pastes its primary selection, or the clipboard when told to select to it.
    watch.clipboard = true;
    watch.primary = primaryChord;
    for (const WindowId window :
         {job->target ? job->target->window : WindowId{0}, focused.value_or(WindowId{0})}) {
        if (const auto client = m_clipboard.clientOfWindow(window);
            client &&
            std::find(watch.clients.begin(), watch.clients.end(), *client) == watch.clients.end())
            watch.clients.push_back(*client);
    }
    watch.armedAt = m_clock.uptime();
    m_watch = std::move(watch);
    job->watched = true;
    return true;
}

void TextInserter::awaitRead() {
    if (!m_watch)
        return;
    const std::uint64_t id = m_watch->id;
    std::weak_ptr<int> alive = m_alive;
    m_watch->limit = m_mainQueue.postAfter(readLimit(m_watch->job->characters), [this, alive, id] {
        if (!alive.expired())
            readLimitReached(id);
    });
}

void TextInserter::selectionRead(const SelectionRead& read) {
    // Reads before the chord are not the target's paste (a clipboard manager copying what we
    // put there): the watch is armed just before the chord, with no event handled in between.
    // A read of a selection the chord does not paste is not it either.
    if (!m_watch)
        return;
    const bool pasted =
        read.selection == ClipboardSelection::primary ? m_watch->primary : m_watch->clipboard;
    const char* selection = read.selection == ClipboardSelection::primary ? "primary" : "clipboard";
    if (!pasted)
        return;
    const auto& clients = m_watch->clients;
    if (read.client && !clients.empty() &&
        std::find(clients.begin(), clients.end(), *read.client) == clients.end()) {
        inserterLog().info(concat("paste read ignored reason=otherClient selection=", selection));
        return;
    }
    const auto job = m_watch->job;
    if (!m_watch->read) {
        m_watch->read = true;
        inserterLog().notice(
            concat("paste read chars=", job->characters, " selection=", selection,
                   " afterMs=", wholeMilliseconds(m_clock.uptime() - m_watch->armedAt)));
        // Told from the main queue: this runs inside the event dispatch.
        std::weak_ptr<int> alive = m_alive;
        m_mainQueue.post([alive, job] {
            if (!alive.expired())
                reportDone(*job, std::nullopt);
        });
    }
    // Each further request (the text after the list of formats) moves the restore on.
    m_watch->grace.cancel();
    const std::uint64_t id = m_watch->id;
    std::weak_ptr<int> alive = m_alive;
    m_watch->grace = m_mainQueue.postAfter(readGrace(job->characters), [this, alive, id] {
        if (!alive.expired())
            endWatch(id);
    });
}

void TextInserter::readLimitReached(std::uint64_t watchId) {
    if (!m_watch || m_watch->id != watchId)
        return;
    if (m_watch->read) {
        endWatch(watchId); // read, and asked on and on: the limit ends the grace too
        return;
    }
    const auto job = m_watch->job;
    const bool selectionKept =
        m_clipboard.ownsSelection(ClipboardSelection::clipboard) ||
        (m_watch->primary && m_clipboard.ownsSelection(ClipboardSelection::primary));
    if (!selectionKept) {
        // Another client (a clipboard manager) took the selection over since the chord: the
        // target's read went to it, out of sight. Whether it read cannot be told.
        inserterLog().info("paste read not watched reason=selectionTakenOver");
        reportDone(*job, std::nullopt);
        endWatch(watchId);
        return;
    }
    inserterLog().notice(concat("paste not read chars=", job->characters, " waitedMs=",
                                wholeMilliseconds(m_clock.uptime() - m_watch->armedAt)));
    // The target may still read it when it is done with whatever kept it busy: it gets the
    // dictation then, and until then the user finds it on the clipboard.
    if (m_pendingRestore && m_pendingRestore->id == job->restoreId) {
        m_pendingRestore.reset();
        inserterLog().notice(
            concat("clipboard restore skipped reason=pasteNotRead chars=", job->characters));
    }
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
    if (m_pendingRestore && m_pendingRestore->id == watch.job->restoreId) {
        m_pendingRestore->delay = m_clock.uptime() - m_pendingRestore->placedAt;
        restorePendingClipboard();
    }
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
