// The paste's read: who asks for the text, and the watch (pastereadwatch.h) that tells from the
// target's own read how the paste ended and when the user's clipboard may come back.
#include "engine/desktop/textinserter.h"

#include "core/text.h"
#include "engine/desktop/inserterlog.h"
#include "platform/clipboard.h"
#include "platform/windowsystem.h"

#include <algorithm>

#include <unistd.h>

namespace tavren {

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
    // The chord goes to the focused window, which is the target's unless the focus moved.
    if (focused && *focused != 0)
        job->targetProgram->addWindow(m_clipboard.clientOfWindow(*focused),
                                      m_clipboard.processOfWindow(*focused));
    PasteReadWatch::Paste paste;
    paste.text = job->text;
    paste.characters = job->characters;
    paste.secret = job->secret;
    paste.field = job->field;
    paste.chromium = program == WindowProgram::chromium;
    paste.write = job->write;
    paste.primaryWrite = job->primaryWrite;
    // xterm pastes its primary selection, or the clipboard when told to select to it.
    paste.facts.clipboard = true;
    paste.facts.primary = primaryChord;
    paste.facts.target = job->targetProgram;
    paste.facts.earlyReaders = m_earlyReaders;
    std::weak_ptr<int> alive = m_alive;
    PasteReadWatch::Events events;
    events.told = [job](std::optional<PasteFailure> failure) { reportDone(*job, failure); };
    events.ended = [this, alive, job](PasteReadWatch::End end) {
        if (!alive.expired())
            watchEnded(job, end);
    };
    m_watchedJob = job;
    m_watch = std::make_unique<PasteReadWatch>(m_clipboard, m_mainQueue, m_clock, m_context,
                                               std::move(paste), std::move(events));
    job->watched = true;
    return true;
}

void TextInserter::watchEnded(const std::shared_ptr<PasteJob>& job, PasteReadWatch::End end) {
    using End = PasteReadWatch::End;
    switch (end) {
    case End::taken:
        m_restore.restoreNowFor(job->restoreId);
        break;
    case End::notTaken:
        // The target may still read it when it is done with whatever kept it busy (or the user
        // pastes it by hand): the text stays, and stands for no next insertion's context.
        m_restore.drop(job->restoreId, "pasteNotRead");
        m_lastInsertion.reset();
        break;
    case End::unseen:
        // The target reads another program's copy of the text: whether it has read it yet
        // cannot be told, and the user's clipboard must not be there when it does.
        m_restore.drop(job->restoreId, "readNotSeen");
        break;
    case End::quitting:
        m_restore.drop(job->restoreId, "quitting");
        break;
    case End::superseded:
        break; // its restore, if any, has been handed to the newer text already
    }
    // Let go last: the watch is still on the stack.
    auto watch = std::move(m_watch);
    m_watchedJob.reset();
    pasteSettled();
}

void TextInserter::noteReader(const SelectionRead& read) {
    // A sent request tells nothing of who asks.
    if (read.kind != SelectionRequestKind::text || read.sent)
        return;
    // A client that reads the text before the chord (a clipboard manager at the owner change)
    // is not reading it for the paste later either. Once the chord is out, the watch tells by
    // its mark.
    if (!m_watch && read.client &&
        std::find(m_earlyReaders.begin(), m_earlyReaders.end(), *read.client) ==
            m_earlyReaders.end())
        m_earlyReaders.push_back(*read.client);
    // Another program than the target that got the text may keep a copy of it and take the
    // clipboard over with it: a copy the restore may then put the user's clipboard back over.
    const auto job = m_latestJob.lock();
    if (!job || !read.answered || read.selection != ClipboardSelection::clipboard ||
        job->targetProgram->clients().empty())
        return;
    using Reader = PasteTarget::Reader;
    const Reader reader = job->targetProgram->readerOf(read.client, read.process);
    if (reader != Reader::client && reader != Reader::program)
        m_restore.readElsewhere(job->restoreId);
}

void TextInserter::selectionRead(const SelectionRead& read) {
    noteReader(read);
    if (m_watch)
        m_watch->requested(read);
}

void TextInserter::supersedeWatch() {
    if (m_watch)
        m_watch->supersede();
}

} // namespace tavren
